#include "text/TextLogging.h"

namespace nvl {
Q_LOGGING_CATEGORY(textLog, "nivolo.text")
} // namespace nvl
