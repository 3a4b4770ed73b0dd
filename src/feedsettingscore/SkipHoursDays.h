#pragma once

#include <QString>
#include <QStringList>

namespace nvl::feedsettings {

// The days as the channel stores them, Sunday first; English whatever the user's language.
const QStringList& skipDayNames();

// Whether the stored list (pieces joined by ",") holds the day at that index (0 Sunday to 6
// Saturday) or the hour (0 to 23), as an exact piece.
bool skipDayIsOn(const QString& skipDays, int dayIndex);
bool skipHourIsOn(const QString& skipHours, int hour);

// The stored list after one toggle: rebuilt in week order (hours ascending, without leading
// zeros) from the known days (hours) the old list held, with the toggled one on or off; pieces
// that name no day (hour) are dropped. Empty when none is chosen.
QString toggledSkipDays(const QString& skipDays, int dayIndex, bool on);
QString toggledSkipHours(const QString& skipHours, int hour, bool on);

} // namespace nvl::feedsettings
