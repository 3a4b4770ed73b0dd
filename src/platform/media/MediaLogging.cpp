/*
 * Defines the log category that logging rules address as "nivolo.media".
 */
#include "platform/media/MediaLogging.h"

Q_LOGGING_CATEGORY(lcMedia, "nivolo.media")
