#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// secret-tool search's report of the session keyring's items with these attributes (empty when
// there are none), secrets included.
inline QString secretToolSearch(const QStringList& attributes)
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes);
    if (!process.waitForFinished(30000)) {
        return QStringLiteral("<secret-tool did not end>");
    }
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}
