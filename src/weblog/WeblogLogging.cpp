/*
 * Defines the logging category that the weblog code writes its warnings to.
 */
#include "weblog/WeblogLogging.h"

Q_LOGGING_CATEGORY(lcWeblog, "nivolo.weblog")
