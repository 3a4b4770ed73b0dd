#pragma once

#include <QLocale>
#include <QString>

namespace nvl {

// A duration written with the locale's short unit names ("45 sec", "1 hr 2 min"): seconds alone
// below 61 seconds, else hours and minutes (the seconds left over are dropped, units of zero
// left out). Commas between the units are removed. Empty for 0 seconds or less.
QString shortDurationString(qint64 seconds, const QLocale& locale = QLocale());
// The same units with the locale's full names ("45 seconds", "1 hour, 2 minutes").
QString fullDurationString(qint64 seconds, const QLocale& locale = QLocale());

} // namespace nvl
