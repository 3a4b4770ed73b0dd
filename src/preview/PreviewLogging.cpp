/*
 * Defines the previews' logging category, whose name logging filter rules can match.
 */
#include "preview/PreviewLogging.h"

Q_LOGGING_CATEGORY(previewLog, "nivolo.preview")
