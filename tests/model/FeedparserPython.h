#pragma once

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// The interpreter the feedparser tests run their view scripts with.
namespace FeedparserPython {

// Generous: the machine may be busy, and the interpreter starts anew for each document.
constexpr int ScriptTimeoutMilliseconds = 60000;

// Debian installs feedparser for its own interpreter, which need not be the first on the path.
// Empty when no interpreter imports feedparser.
inline QString interpreter()
{
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    if (const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3")); !onPath.isEmpty()) {
        candidates.append(onPath);
    }
    for (const QString& candidate : candidates) {
        if (!QFileInfo(candidate).isExecutable()) {
            continue;
        }
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import feedparser")});
        if (probe.waitForFinished(ScriptTimeoutMilliseconds) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            return candidate;
        }
    }
    return {};
}

// What the view script prints as JSON for the document at the path; an empty object when the
// script failed (its error output is logged).
inline QJsonObject viewOfDocument(const QString& python, const QString& script, const QString& path)
{
    QProcess process;
    process.start(python, {script, path});
    if (!process.waitForFinished(ScriptTimeoutMilliseconds) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << "feedparser failed on" << path << process.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

} // namespace FeedparserPython
