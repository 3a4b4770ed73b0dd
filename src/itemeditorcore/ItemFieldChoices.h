#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// What the item form's pop-ups, the duration row and the informational-update row decide, without
// a widget.
namespace ItemFieldChoices {

// One item of a pop-up: its title and the stored value it stands for (none: no value).
struct Choice {
    QString title;
    QVariant value;
};

// The episode advisory: None (no value), Explicit, Clean.
QList<Choice> advisoryChoices();
// The episode type: Full, Trailer, Bonus.
QList<Choice> episodeTypeChoices();
// The appcast installation type: none, "application", "package".
QList<Choice> installationTypeChoices();
// The informational-update types (values 0 to 3); the fourth, for versions below a limit, only for
// an appcast generation above 2.
QList<Choice> informationalUpdateChoices(qint64 generation);
bool offersBelowVersionType(qint64 generation);

// The item that shows a stored value: the first whose value equals it; the first item when none
// does (the stored value stays as it is until the person picks an item).
int indexOfStoredValue(const QList<Choice>& choices, const QVariant& value);

// A duration in seconds as the row shows it.
struct DurationParts {
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;

    bool operator==(const DurationParts&) const = default;
};
// 3725 → 1, 2, 5; a negative count shows as zero.
DurationParts splitDuration(qint64 duration);
// The seconds the three parts stand for; the model's change then shows normalised (60 seconds are
// one more minute).
qint64 joinDuration(const DurationParts& parts);
// A part as typed: an empty field is 0; what is not a number is none.
std::optional<qint64> durationPartFromText(const QString& text);
// The part as the field shows it: minutes and seconds with at least two digits.
QString durationPartText(qint64 value, bool twoDigits);

} // namespace ItemFieldChoices
