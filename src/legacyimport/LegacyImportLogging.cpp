/*
 * Defines the logging category for messages of the older library's import.
 */
#include "legacyimport/LegacyImportLogging.h"

Q_LOGGING_CATEGORY(legacyImportLog, "nivolo.legacyimport")
