/*
 * Defines the Qt logging category behind the foundation code's messages.
 */
#include "platform/foundation/FoundationLogging.h"

namespace nvl {
Q_LOGGING_CATEGORY(foundationLog, "nivolo.foundation")
} // namespace nvl
