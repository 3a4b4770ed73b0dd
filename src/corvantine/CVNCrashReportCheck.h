#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Asks the crash-log helper whether the application crashed since the last report it offered.
// The helper runs as a child process spoken to over pipes, so only this process gets the logs;
// it is killed when it does not answer within the time-out, and the launch never waits longer.
class CVNCrashReportCheck final {
public:
    static inline const QString HelperName = QStringLiteral("crashlet");
    // A longer answer is none of the helper's.
    static constexpr qint64 MaximumReplySize = 32 * 1024 * 1024;

    struct Configuration {
        // The helper; empty: the first of candidateHelperPaths() that exists.
        QString helperPath;
        std::chrono::milliseconds timeout{5000};
    };

    explicit CVNCrashReportCheck(Configuration configuration);

    // Beside the application's executable, then the installed "libexec/nivolo/".
    static QStringList candidateHelperPaths();

    // The framed crash logs, nothing when there is none, or why the helper could not answer.
    [[nodiscard]] nvl::Result<std::optional<QString>> check(const QString& appName, double lastReportInterval) const;

private:
    Configuration m_configuration;
};
