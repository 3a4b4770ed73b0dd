#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

// Whether the process holds a POSIX record lock on the file, as /proc/locks lists them (SQLite's
// locks on a database are such locks). Held locks only: a request still waiting ("->") is none.
inline bool processHoldsPosixLock(qint64 processIdentifier, const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray inode = ':' + QByteArray::number(qulonglong(info.st_ino));
    // "1: POSIX  ADVISORY  READ 1234 08:01:5678 1073741826 1073742335"
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "POSIX" && fields.at(4).toLongLong() == processIdentifier &&
            fields.at(5).endsWith(inode)) {
            return true;
        }
    }
    return false;
}

// What the sqlite3 command-line program prints for the statement on the database: a program of
// its own, as a backup tool or a viewer opens the file beside the application. Empty when it
// cannot be run; its errors follow "error:".
inline QString outsideSqlite3(const QString& databasePath, const QString& sql)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (program.isEmpty()) {
        return {};
    }
    QProcess sqlite3;
    sqlite3.start(program, {QStringLiteral("-batch"), databasePath, sql});
    if (!sqlite3.waitForFinished(30000)) {
        sqlite3.kill();
        sqlite3.waitForFinished();
        return {};
    }
    const QString errors = QString::fromUtf8(sqlite3.readAllStandardError()).trimmed();
    const QString output = QString::fromUtf8(sqlite3.readAllStandardOutput()).trimmed();
    return errors.isEmpty() ? output : QStringLiteral("error: ") + errors;
}
