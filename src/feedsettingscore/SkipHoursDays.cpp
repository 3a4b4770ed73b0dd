/*
 * Reads and edits comma-separated lists of skipped days and hours. The tests and the toggles split
 * a list the same way and compare whole pieces, so "10" does not count as hour 1. An empty list
 * splits into one empty piece, which matches no day or hour.
 */
#include "feedsettingscore/SkipHoursDays.h"

namespace nvl::feedsettings {

namespace {

constexpr int HoursPerDay = 24;

QStringList pieces(const QString& list)
{
    return list.split(QLatin1Char(','));
}

} // namespace

const QStringList& skipDayNames()
{
    static const QStringList names{QStringLiteral("Sunday"),    QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                                   QStringLiteral("Wednesday"), QStringLiteral("Thursday"), QStringLiteral("Friday"),
                                   QStringLiteral("Saturday")};
    return names;
}

bool skipDayIsOn(const QString& skipDays, int dayIndex)
{
    return dayIndex >= 0 && dayIndex < skipDayNames().size() && pieces(skipDays).contains(skipDayNames().at(dayIndex));
}

bool skipHourIsOn(const QString& skipHours, int hour)
{
    return hour >= 0 && hour < HoursPerDay && pieces(skipHours).contains(QString::number(hour));
}

QString toggledSkipDays(const QString& skipDays, int dayIndex, bool on)
{
    const QStringList old = pieces(skipDays);
    QStringList chosen;
    for (int day = 0; day < skipDayNames().size(); ++day) {
        const QString& name = skipDayNames().at(day);
        // The toggled day follows `on`, the others the old list: "Friday,Monday" with day 0 turned
        // on gives "Sunday,Monday,Friday". An index outside 0 to 6 toggles nothing but still puts
        // the list in order.
        if (day == dayIndex ? on : old.contains(name)) {
            chosen.append(name);
        }
    }
    return chosen.join(QLatin1Char(','));
}

QString toggledSkipHours(const QString& skipHours, int hour, bool on)
{
    const QStringList old = pieces(skipHours);
    QStringList chosen;
    for (int each = 0; each < HoursPerDay; ++each) {
        const QString number = QString::number(each);
        // Turning hour 2 off in "10,07,2" leaves "10", because "07" is not the text "7".
        if (each == hour ? on : old.contains(number)) {
            chosen.append(number);
        }
    }
    return chosen.join(QLatin1Char(','));
}

} // namespace nvl::feedsettings
