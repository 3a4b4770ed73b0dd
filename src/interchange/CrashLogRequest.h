#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the application and the crash-log helper say to each other. The application starts the
// helper as a child process, writes one request line to its standard input and reads the answer
// from its standard output: the framed text of the newest crash logs, or nothing when there is
// none. The helper ends with status 0 when it answered.
namespace nvl::interchange {

struct CrashLogRequest {
    QString appName;
    // The time of the last crash report the user was offered, in seconds since 2001-01-01 UTC.
    double lastReportInterval = 0;

    // One line of JSON: {"appName": …, "lastReportInterval": …} and a line feed.
    QByteArray encoded() const;
    // Nothing when the line is no such object.
    static std::optional<CrashLogRequest> decode(const QByteArray& line);
};

namespace CrashLogFolders {

// A request line is small; a longer one is refused.
constexpr qint64 MaximumRequestSize = 64 * 1024;

// The container's log folder and the two folders of crash logs inside it, searched in this order.
inline const QString LogFolderName = QStringLiteral("Logs");
inline const QString CrashReporterFolderName = QStringLiteral("CrashReporter");
inline const QString DiagnosticReportsFolderName = QStringLiteral("DiagnosticReports");

// "<container>/Logs".
QString logFolder();
// "<log folder>/CrashReporter", "<log folder>/DiagnosticReports".
QStringList crashLogFolders(const QString& logFolder);

} // namespace CrashLogFolders

} // namespace nvl::interchange
