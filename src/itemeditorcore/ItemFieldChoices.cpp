/*
 * Supplies the pop-ups' titles with the values they stand for, finds the item that shows a stored
 * value, and converts durations between seconds, three parts and field text. A typed part goes
 * through durationPartFromText, then joinDuration; a stored count goes through splitDuration, then
 * durationPartText. Nothing is kept between calls.
 */
#include "itemeditorcore/ItemFieldChoices.h"

#include <QCoreApplication>

namespace ItemFieldChoices {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ItemEditView", text);
}

// An empty string counts as no value too, so a field stored as empty text selects the same item as
// one never set.
bool isNoValue(const QVariant& value)
{
    return !value.isValid() || value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

} // namespace

QList<Choice> advisoryChoices()
{
    return {
        {tr("None"), QVariant()}, {tr("Explicit"), QStringLiteral("explicit")}, {tr("Clean"), QStringLiteral("clean")}};
}

QList<Choice> episodeTypeChoices()
{
    return {{tr("Full"), QStringLiteral("full")},
            {tr("Trailer"), QStringLiteral("trailer")},
            {tr("Bonus"), QStringLiteral("bonus")}};
}

QList<Choice> installationTypeChoices()
{
    return {{tr("Not Specified"), QVariant()},
            {tr("Application"), QStringLiteral("application")},
            {tr("Package"), QStringLiteral("package")}};
}

bool offersBelowVersionType(qint64 generation)
{
    return generation > 2;
}

QList<Choice> informationalUpdateChoices(qint64 generation)
{
    QList<Choice> choices{{tr("Not Informational"), qint64(0)},
                          {tr("Informational for All Versions"), qint64(1)},
                          {tr("Informational for Listed Versions"), qint64(2)}};
    if (offersBelowVersionType(generation)) {
        choices.append({tr("Informational Below Version"), qint64(3)});
    }
    return choices;
}

int indexOfStoredValue(const QList<Choice>& choices, const QVariant& value)
{
    for (int index = 0; index < choices.size(); ++index) {
        const QVariant& represented = choices.at(index).value;
        // A choice without a value matches just a missing one, and a real value is compared only
        // with real ones. In the advisory list "clean" gives 2 and an empty string gives 0.
        if (isNoValue(represented) ? isNoValue(value) : (!isNoValue(value) && represented == value)) {
            return index;
        }
    }
    return 0;
}

DurationParts splitDuration(qint64 duration)
{
    const qint64 total = std::max<qint64>(duration, 0);
    DurationParts parts;
    parts.hours = total / 3600;
    parts.minutes = (total % 3600) / 60;
    // For 3725 the remainder after the hour is 125, and 125 less 60 * 2 leaves 5.
    parts.seconds = (total % 3600) - 60 * parts.minutes;
    return parts;
}

qint64 joinDuration(const DurationParts& parts)
{
    // Parts may exceed their usual range: 0, 75, 0 gives 4500, which splitDuration shows as 1, 15,
    // 0.
    return std::max<qint64>(parts.hours * 3600 + parts.minutes * 60 + parts.seconds, 0);
}

std::optional<qint64> durationPartFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return 0;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Text such as "1.5", or a number too large for 64 bits, fails the conversion; "-5" converts
    // but is refused as negative.
    if (!ok || value < 0) {
        return std::nullopt;
    }
    return value;
}

QString durationPartText(qint64 value, bool twoDigits)
{
    // Two is a minimum width: 5 becomes "05" and 125 stays "125".
    return twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
}

} // namespace ItemFieldChoices
