/*
 * Defines the logging category that the platform's system services write to.
 */
#include "platform/system/SystemLogging.h"

namespace nvl {
Q_LOGGING_CATEGORY(systemLog, "nivolo.system")
} // namespace nvl
