/*
 * Declares the logging category shared by the system services' sources.
 */
#pragma once

#include <QLoggingCategory>

namespace nvl {
Q_DECLARE_LOGGING_CATEGORY(systemLog)
} // namespace nvl
