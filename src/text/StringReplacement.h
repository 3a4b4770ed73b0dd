#pragma once

#include <QString>
#include <QStringView>

namespace nvl {

// One replace-all pass, left to right, never looking at inserted text again, in time linear in the text.
// QString::replace() moves the rest of the string for every batch of matches, which turns a megabyte full of
// matches into gigabytes of copying.
inline QString replacingOccurrences(const QString& text, QStringView before, QStringView after,
                                    Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
{
    if (before.isEmpty()) {
        return text;
    }
    qsizetype found = QStringView(text).indexOf(before, 0, sensitivity);
    if (found < 0) {
        return text;
    }
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    while (found >= 0) {
        result += QStringView(text).mid(copied, found - copied);
        result += after;
        copied = found + before.size();
        found = QStringView(text).indexOf(before, copied, sensitivity);
    }
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace nvl
