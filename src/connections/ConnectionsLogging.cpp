/*
 * Defines the logging category nivolo.connections, which Qt's filter rules can switch.
 */
#include "connections/ConnectionsLogging.h"

Q_LOGGING_CATEGORY(lcConnections, "nivolo.connections")
