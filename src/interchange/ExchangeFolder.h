#pragma once

#include "platform/foundation/ContainerDirectory.h"

#include <QString>

// The folder of the container that the application and its helpers share: the library, the
// share tool's "Sharlet" and the import inbox "Imports" live in it.
namespace nvl::interchange::ExchangeFolder {

inline const QString FolderName = QStringLiteral("Nivolo");

// The folder's absolute path (the container follows NIVOLO_CONTAINER_DIR).
inline QString path()
{
    return containerDirectory() + u'/' + FolderName;
}

} // namespace nvl::interchange::ExchangeFolder
