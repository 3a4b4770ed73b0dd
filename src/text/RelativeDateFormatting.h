#pragma once

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace nvl {

// A date in the locale's long style, relative to `now` in `zone`: "Today, 3:15 PM", "Yesterday",
// "Tomorrow, 9:00 AM" (ICU's joining of day and time), "March 2, 2026". The short time follows
// when the date is today or not in the past; an earlier day shows no time. `now` is passed in, so
// a test fixes it.
QString relativeLongDateString(const QDateTime& date, const QDateTime& now, const QTimeZone& zone,
                               const QLocale& locale = QLocale());

} // namespace nvl
