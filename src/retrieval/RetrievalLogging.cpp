/*
 * Defines the logging category under which retrieval messages are written.
 */
#include "retrieval/RetrievalLogging.h"

Q_LOGGING_CATEGORY(lcRetrieval, "nivolo.retrieval")
