/*
 * Defines the store's logging category, which the header only declares.
 */
#include "platform/store/StoreTypes.h"

namespace nvl {
Q_LOGGING_CATEGORY(lcStore, "nivolo.store")
} // namespace nvl
