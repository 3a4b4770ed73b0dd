#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class NVLFeedItem;

// What the podcast episode page shows of an item besides its texts: the warnings that would keep
// the episode out of Apple Podcasts, and the facts of its grid.
namespace PodcastEpisodePage {

struct Warnings {
    // "This episode is blocked from appearing in Apple Podcasts."
    bool blocked = false;
    // "This item does not have an enclosure."
    bool noEnclosure = false;
    // "The URL or Type for this episode’s enclosure is not valid for Apple Podcasts." (an
    // enclosure without address counts as valid: only the one above shows for it)
    bool invalidEnclosure = false;
    // The transcripts warning; empty while every transcript is valid (or there are none).
    QString transcriptsMessage;

    bool operator==(const Warnings&) const = default;
};

QString blockedWarningText();
QString noEnclosureWarningText();
QString invalidEnclosureWarningText();

Warnings warnings(const NVLFeedItem* item);
// Every transcript of the item is of a type Apple Podcasts reads; true without transcripts.
bool isEveryTranscriptValidForApplePodcasts(const NVLFeedItem* item);
// For one transcript "The transcript is incompatible with Apple Podcasts."; for several, "None
// of the specified transcripts are compatible with Apple Podcasts." when all are invalid, else
// "Some transcripts are incompatible with Apple Podcasts.".
QString localizedTranscriptsWarningMessage(const NVLFeedItem* item);
// The item's key paths the first three warnings follow (the transcripts warning is decided each
// time the page is shown).
QStringList warningDependencies();

// Fact identifiers of the grid.
inline const QString ShowFact = QStringLiteral("Show");
inline const QString PublishedFact = QStringLiteral("Published");
inline const QString LengthFact = QStringLiteral("Length");
inline const QString RatingFact = QStringLiteral("Rating");

// "Show" always; "Published" with a publication date; "Length" with a duration over 0; "Rating"
// with an advisory.
QStringList visibleFactIdentifiers(const NVLFeedItem* item);
// The fact's name; empty for an unknown identifier.
QString factTitle(const QString& identifier);
// The show's title, the publication date in the long date and time style, the duration in full
// units (seconds alone up to a minute, else hours and minutes), the advisory's name.
QString factValue(const NVLFeedItem* item, const QString& identifier, const QLocale& locale = QLocale());
// The key paths of the item the fact list and the values follow.
QStringList factDependencies();

// The grid's height: as many columns as the narrower of the two item widths allows of the width
// (one at least), as many rows as the facts need (one at least), each as high as the highest item.
int factsGridHeight(double width, double minimumItemWidth, double maximumItemWidth, double maximumItemHeight,
                    qsizetype factCount);

} // namespace PodcastEpisodePage
