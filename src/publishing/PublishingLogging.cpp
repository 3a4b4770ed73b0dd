/*
 * Defines the Qt logging category that filter rules address as nivolo.publishing.
 */
#include "publishing/PublishingLogging.h"

Q_LOGGING_CATEGORY(lcPublishing, "nivolo.publishing")
