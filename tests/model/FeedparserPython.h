#pragma once

#include <QFileInfo>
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
inline QString pythonWithFeedparser()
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

} // namespace FeedparserPython
