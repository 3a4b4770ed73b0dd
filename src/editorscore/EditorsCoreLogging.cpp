/*
 * Defines the Qt logging category by whose name messages can be filtered.
 */
#include "editorscore/EditorsCoreLogging.h"

Q_LOGGING_CATEGORY(editorsCoreLog, "nivolo.editorscore")
