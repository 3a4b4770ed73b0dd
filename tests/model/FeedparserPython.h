#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

// What the tests that hand our documents to python3-feedparser share: the interpreter that has it.
namespace FeedparserPython {

// Generous: the machine may be busy, and the interpreter starts anew for each document.
constexpr int ScriptTimeoutMilliseconds = 60000;

// Debian installs feedparser for its own interpreter, which need not be the first on the path;
// empty when no interpreter has it.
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

} // namespace FeedparserPython
