/*
 * Defines the logging category for network messages, filtered by the name "nivolo.net".
 */
#include "platform/net/NetLogging.h"

Q_LOGGING_CATEGORY(lcNet, "nivolo.net")
