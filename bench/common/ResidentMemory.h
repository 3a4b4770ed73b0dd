#pragma once

#include <QByteArray>
#include <QFile>

// A memory figure of this process from /proc/self/status in MiB, e.g. "VmHWM:" (peak) or "VmRSS:"
// (now); 0 when it cannot be read.
inline double residentMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}
