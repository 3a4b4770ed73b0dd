#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Finds the crash logs of an application that are newer than the last report the user was
// offered: per log folder, the newest "<name>-…" file by modification date, strictly newer than
// the last report and, for an ".ips" log, of this build; each framed for display.
class Crashlet final {
public:
    // A log larger than this is read only this far.
    static constexpr qint64 MaximumLogSize = 8 * 1024 * 1024;

    // The folders in the order they are searched, and the build whose logs count.
    Crashlet(QStringList folders, QString buildVersion);

    QStringList applicationNames;
    // Seconds since 2001-01-01 UTC.
    double lastCrashReportInterval = 0;

    // Sets both from a request and answers it.
    std::optional<QString> checkForCrashReport(const QString& appName, double lastReportInterval);

    // The framed logs, or nothing.
    std::optional<QString> checkForCrashLog() const;
    // The newest log per name of every folder, in folder order.
    QStringList getLatestCrashLogs() const;
    QStringList getLatestCrashLogsFromPath(const QString& folder) const;

    // The text of a log: a byte-order mark decides its encoding, else UTF-8, else Latin-1.
    static QString decodeLog(const QByteArray& bytes);
    // The 80 asterisks that frame a log and separate the reports inside one.
    static QString separatorLine();

private:
    // Whether an ".ips" log's header names another build; a log without a header is kept.
    bool isOfAnotherBuild(const QString& text) const;

    QStringList m_folders;
    QString m_buildVersion;
};
