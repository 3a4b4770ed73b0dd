#pragma once

#include <QString>

namespace nvl {

// The application-group container shared by Nivolo and its helpers:
// $XDG_DATA_HOME/K3P9T2M5QZ.com.corvantine.Nivolo (XDG_DATA_HOME defaulting to ~/.local/share),
// or $NIVOLO_CONTAINER_DIR when set. Created when missing; answers an absolute path without a
// trailing slash.
QString containerDirectory();

} // namespace nvl
