#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// The application's log file and the folder that holds the log files. Standard error is redirected
// into the log file at launch, so that every line the application logs ends up there.
class CVNLogManager final {
public:
    static CVNLogManager& sharedManager();

    // "<container>/Logs"; created on first use.
    QString applicationLogDirectory() const;
    // "<log folder>/Nivolo.log".
    QString applicationLogFile() const;

    // Appends standard error (and so Qt's log lines) to the file at path, creating it if needed.
    [[nodiscard]] nvl::Result<void> redirectStandardErrorToFileAtPath(const QString& path);

private:
    CVNLogManager() = default;
};
