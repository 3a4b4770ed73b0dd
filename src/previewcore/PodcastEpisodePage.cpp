/*
 * Decides which warnings and facts the podcast episode page shows for an item, and supplies their
 * translated texts. The warnings are gathered in one value from the item's podcast attributes,
 * enclosure and transcripts. For the facts, visibleFactIdentifiers picks the identifiers, which
 * are then passed to factTitle and factValue one by one. Nothing is stored between calls, so the
 * page asks again when one of the listed key paths changes.
 */
#include "previewcore/PodcastEpisodePage.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "text/DurationFormatting.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace PodcastEpisodePage {

namespace {

QString tr(const char* text)
{
    // The context must match the one in the translation files, or the English text is shown.
    return QCoreApplication::translate("PodcastEpisodePage", text);
}

} // namespace

QString blockedWarningText()
{
    return tr("This episode is blocked from appearing in Apple Podcasts.");
}

QString noEnclosureWarningText()
{
    return tr("This item does not have an enclosure.");
}

QString invalidEnclosureWarningText()
{
    return tr("The URL or Type for this episode’s enclosure is not valid for Apple Podcasts.");
}

Warnings warnings(const NVLFeedItem* item)
{
    Warnings result;
    // Without an item there is nothing to warn about, so the value goes back with its defaults.
    if (item == nullptr) {
        return result;
    }
    const NVLPodcastItemAttributes* attributes = item->podcastAttributes();
    result.blocked = attributes != nullptr && attributes->block();
    const NVLItemEnclosure* enclosure = item->enclosure();
    // An enclosure without an address counts as missing, just like a null one.
    result.noEnclosure = enclosure == nullptr || enclosure->url().isEmpty();
    result.invalidEnclosure = enclosure != nullptr && !enclosure->isValidForApplePodcasts();
    // The message is asked for only once a transcript is known to be invalid, because the function
    // that words it takes that for granted.
    if (!isEveryTranscriptValidForApplePodcasts(item)) {
        result.transcriptsMessage = localizedTranscriptsWarningMessage(item);
    }
    return result;
}

bool isEveryTranscriptValidForApplePodcasts(const NVLFeedItem* item)
{
    const QList<NVLPodcastTranscript*> transcripts = item->podcastTranscripts();
    // all_of is true for an empty list, so an item without transcripts raises no warning. The item
    // itself must not be null; warnings tests that first.
    return std::all_of(transcripts.cbegin(), transcripts.cend(),
                       [](const NVLPodcastTranscript* transcript) { return transcript->isValidForApplePodcasts(); });
}

QString localizedTranscriptsWarningMessage(const NVLFeedItem* item)
{
    const QList<NVLPodcastTranscript*> transcripts = item->podcastTranscripts();
    // A single transcript is not tested again: the caller has already found an invalid one, and it
    // can only be this.
    if (transcripts.size() == 1) {
        return tr("The transcript is incompatible with Apple Podcasts.");
    }
    // Of three transcripts with one valid, the text says "Some"; with no valid one it says "None".
    // An empty list would also count as "None", so call this only after the check above has
    // failed.
    const bool noneValid = std::none_of(transcripts.cbegin(), transcripts.cend(),
                                        [](const NVLPodcastTranscript* t) { return t->isValidForApplePodcasts(); });
    return noneValid ? tr("None of the specified transcripts are compatible with Apple Podcasts.")
                     : tr("Some transcripts are incompatible with Apple Podcasts.");
}

QStringList warningDependencies()
{
    return {QStringLiteral("podcastAttributes.block"), QStringLiteral("enclosure.url"),
            QStringLiteral("enclosure.type")};
}

QStringList visibleFactIdentifiers(const NVLFeedItem* item)
{
    // The show comes first and is listed even without an item, when its value is empty. The others
    // follow in a fixed order.
    QStringList facts{ShowFact};
    if (item == nullptr) {
        return facts;
    }
    const NVLPodcastItemAttributes* attributes = item->podcastAttributes();
    if (item->pubDate().isValid()) {
        facts.append(PublishedFact);
    }
    // Attributes can be missing altogether, so they are tested before each use. A duration of 0
    // counts as not given.
    if (attributes != nullptr && attributes->duration() > 0) {
        facts.append(LengthFact);
    }
    if (attributes != nullptr && !attributes->advisory().isEmpty()) {
        facts.append(RatingFact);
    }
    return facts;
}

// Identifiers stay the same in every language and serve as keys; just the title returned here is
// translated.
QString factTitle(const QString& identifier)
{
    if (identifier == ShowFact) {
        return tr("Show");
    }
    if (identifier == PublishedFact) {
        return tr("Published");
    }
    if (identifier == LengthFact) {
        return tr("Length");
    }
    if (identifier == RatingFact) {
        return tr("Rating");
    }
    return {};
}

QString factValue(const NVLFeedItem* item, const QString& identifier, const QLocale& locale)
{
    if (item == nullptr) {
        return {};
    }
    const NVLPodcastItemAttributes* attributes = item->podcastAttributes();
    if (identifier == ShowFact) {
        return item->feed() != nullptr ? item->feed()->podcastTitleForPreview() : QString();
    }
    if (identifier == PublishedFact) {
        const QDateTime date = item->pubDate();
        // The date is converted to the computer's time zone before it is formatted, so the day
        // shown can differ from the one in the feed.
        return date.isValid() ? locale.toString(date.toLocalTime(), QLocale::LongFormat) : QString();
    }
    if (identifier == LengthFact) {
        // A duration of 0 is formatted here too; leaving it out is up to visibleFactIdentifiers.
        return attributes != nullptr ? nvl::fullDurationString(attributes->duration(), locale) : QString();
    }
    if (identifier == RatingFact) {
        return item->podcastAdvisoryForPreview();
    }
    return {};
}

QStringList factDependencies()
{
    return {QStringLiteral("pubDate"), QStringLiteral("podcastAttributes.duration"),
            QStringLiteral("podcastAttributes.advisory"), QStringLiteral("feed.podcastTitleForPreview")};
}

int factsGridHeight(double width, double minimumItemWidth, double maximumItemWidth, double maximumItemHeight,
                    qsizetype factCount)
{
    auto fit = [width](double itemWidth) {
        // An item width of zero or less fits no column, which avoids a division by zero; the lower
        // limit below then makes it one column.
        return itemWidth > 0 ? static_cast<qsizetype>(std::floor(width / itemWidth)) : 0;
    };
    // The smaller count wins, so the wider item width decides. For a width of 500 and item widths
    // of 120 and 200, four and two columns fit, and two are used.
    const qsizetype columns = std::max<qsizetype>(1, std::min(fit(minimumItemWidth), fit(maximumItemWidth)));
    // Adding columns - 1 rounds the division up: three facts in two columns give (3 + 1) / 2 = 2
    // rows. At a height of 40.5 each, the grid is 81 high.
    const qsizetype rows = std::max<qsizetype>(1, (factCount + columns - 1) / columns);
    return static_cast<int>(std::ceil(static_cast<double>(rows) * maximumItemHeight));
}

} // namespace PodcastEpisodePage
