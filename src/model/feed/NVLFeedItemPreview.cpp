// The item's values for the preview pane: which previews it offers and what the podcast episode
// page shows of it.

#include "model/feed/NVLFeedItem.h"

#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/PodcastPreviewValues.h"
#include "model/publishing/NVLFileUpload.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "text/DurationFormatting.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextDocument>

namespace {

// Computes what the preview pane shows for an item, from the feed's switches, the podcast
// attributes and the enclosure. previewValueForKey() is the entry by key: it calls the matching
// method and turns an empty result into an invalid QVariant. The feed's settings can be missing,
// and each method that needs them then falls back to the standard preview or to no value. Notes
// and summaries are laid out in a temporary document and returned as fragments.
const NVLFeedSettings* settingsOf(const NVLFeedItem* item)
{
    const NVLFeed* owner = item->feed();
    return owner ? owner->settings() : nullptr;
}

bool usesPodcasts(const NVLFeedItem* item)
{
    const NVLFeedSettings* settings = settingsOf(item);
    return settings && settings->usePodcastsExtension();
}

bool isPlayableOrPDF(const QMimeType& type)
{
    if (!type.isValid()) {
        return false;
    }
    // The type is tried under its own name, its aliases and the types it derives from, so a
    // specific type passes when a more general one is accepted. For example, audio/x-vorbis+ogg is
    // also tried as audio/ogg.
    QStringList names = type.aliases();
    names.prepend(type.name());
    names += type.allAncestors();
    return std::any_of(names.cbegin(), names.cend(), PodcastPreview::isPlayableMIMEType);
}

} // namespace

// The standard preview is always offered and comes first. The two extensions are independent, so
// with both switches on the list has three entries.
QList<qint64> NVLFeedItem::availablePreviewTypes() const
{
    QList<qint64> types{PodcastPreview::StandardPreview};
    const NVLFeedSettings* settings = settingsOf(this);
    if (settings && settings->usePodcastsExtension()) {
        types.append(PodcastPreview::PodcastEpisodePreview);
    }
    if (settings && settings->useSparkleExtension()) {
        types.append(PodcastPreview::AppcastPreview);
    }
    return types;
}

qint64 NVLFeedItem::effectivePreviewType() const
{
    const NVLFeedSettings* settings = settingsOf(this);
    if (!settings) {
        return PodcastPreview::StandardPreview;
    }
    // A stored value of 0 stands for no choice, and the preview then follows the switches.
    // NVLFeedSettings::setPreferredPreviewType() stores that 0 itself when the chosen preview is
    // the one the switches give.
    if (settings->preferredPreviewType() != 0) {
        return settings->preferredPreviewType();
    }
    // Podcasts come before appcasts when both are on, the same order as in
    // NVLFeedSettings::defaultPreviewType().
    if (settings->usePodcastsExtension()) {
        return PodcastPreview::PodcastEpisodePreview;
    }
    return settings->useSparkleExtension() ? PodcastPreview::AppcastPreview : PodcastPreview::StandardPreview;
}

QTextDocumentFragment NVLFeedItem::episodeNoteForPreview() const
{
    QTextDocument document;
    PodcastPreview::fillEpisodeNote(document, descriptionText(),
                                    PodcastPreview::strictValidation(NVLLibraryServices::defaultsFor(this)));
    // The fragment holds its own copy of the content, so it outlives the local document.
    return QTextDocumentFragment(&document);
}

// The summary stands in for a missing episode note: if the note has any plain text, there is no
// summary to show. Nullopt also covers a feed without the podcast extension and a summary that
// fillSummary() reports as not filled.
std::optional<QTextDocumentFragment> NVLFeedItem::summaryForPreview() const
{
    const NVLPodcastItemAttributes* podcast = podcastAttributes();
    // The note is tested last because building it lays out the whole description, which the
    // cheaper checks often spare.
    if (!usesPodcasts(this) || !podcast || !episodeNoteForPreview().toPlainText().isEmpty()) {
        return std::nullopt;
    }
    QTextDocument document;
    if (!PodcastPreview::fillSummary(document, podcast->summary(),
                                     PodcastPreview::strictValidation(NVLLibraryServices::defaultsFor(this)))) {
        return std::nullopt;
    }
    return QTextDocumentFragment(&document);
}

QString NVLFeedItem::durationForPreview() const
{
    const NVLPodcastItemAttributes* podcast = podcastAttributes();
    if (!usesPodcasts(this) || !podcast) {
        return {};
    }
    return nvl::shortDurationString(podcast->duration());
}

// Prefers the local file waiting in the upload over the published address. An empty URL means
// there is nothing the pane can play or show.
QUrl NVLFeedItem::playablePodcastEnclosureURL() const
{
    const NVLItemEnclosure* itemEnclosure = enclosure();
    if (!itemEnclosure) {
        return {};
    }
    const NVLItemEnclosureUpload* upload = itemEnclosure->upload();
    const QUrl fileURL = upload ? upload->localFileURL() : QUrl();
    if (fileURL.isLocalFile() && NVLFileUpload::isFileReachable(fileURL)) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(fileURL.toLocalFile());
        // A reachable local file settles the matter by its own detected type. If that type is not
        // playable, the enclosure's declared type and URL are not tried.
        return isPlayableOrPDF(type) ? fileURL : QUrl();
    }
    // Without a reachable file only the declared type is left to judge by, so an enclosure with a
    // blank type gives no URL.
    const QString mimeType = itemEnclosure->type().trimmed();
    if (mimeType.isEmpty()) {
        return {};
    }
    // Parameters are cut off for the lookup: "audio/mpeg; codecs=mp3" is looked up as
    // "audio/mpeg". The second test gets the whole declared text, and so can accept a type the
    // MIME database does not know.
    return isPlayableOrPDF(QMimeDatabase().mimeTypeForName(mimeType.section(QLatin1Char(';'), 0, 0).trimmed())) ||
                   PodcastPreview::isPlayableMIMEType(mimeType)
               ? itemEnclosure->url()
               : QUrl();
}

QString NVLFeedItem::podcastAdvisoryForPreview() const
{
    const NVLPodcastItemAttributes* podcast = podcastAttributes();
    const QString advisory = podcast ? podcast->advisory() : QString();
    // The match is exact, so any other spelling or value shows no advisory.
    if (advisory == QLatin1String("clean")) {
        return QCoreApplication::translate("NVLFeedItem", "Clean");
    }
    if (advisory == QLatin1String("explicit")) {
        return QCoreApplication::translate("NVLFeedItem", "Explicit");
    }
    return {};
}

// There are three outcomes: nullopt for a key that is no preview key, an invalid QVariant for a
// known key with nothing to show, and otherwise the value. Callers must keep the first two apart.
std::optional<QVariant> NVLFeedItem::previewValueForKey(const QString& key) const
{
    if (key == PodcastPreview::AvailablePreviewTypesKey) {
        return QVariant::fromValue(availablePreviewTypes());
    }
    if (key == PodcastPreview::EffectivePreviewTypeKey) {
        return effectivePreviewType();
    }
    if (key == PodcastPreview::EpisodeNoteKey) {
        return QVariant::fromValue(episodeNoteForPreview());
    }
    if (key == PodcastPreview::SummaryKey) {
        const std::optional<QTextDocumentFragment> summary = summaryForPreview();
        return summary ? QVariant::fromValue(*summary) : QVariant();
    }
    if (key == PodcastPreview::DurationKey) {
        const QString duration = durationForPreview();
        return duration.isEmpty() ? QVariant() : QVariant(duration);
    }
    if (key == PodcastPreview::PlayableURLKey) {
        const QUrl url = playablePodcastEnclosureURL();
        return url.isEmpty() ? QVariant() : QVariant(url);
    }
    if (key == PodcastPreview::AdvisoryKey) {
        const QString advisory = podcastAdvisoryForPreview();
        return advisory.isEmpty() ? QVariant() : QVariant(advisory);
    }
    return std::nullopt;
}

QString NVLFeed::podcastTitleForPreview() const
{
    const NVLFeedSettings* feedSettings = settings();
    const NVLPodcastChannelAttributes* podcast = podcastAttributes();
    // The podcast's own title counts only with the extension on and when it is not empty;
    // otherwise the channel title is used, or an empty string without a channel.
    if (feedSettings && feedSettings->usePodcastsExtension() && podcast && !podcast->title().isEmpty()) {
        return podcast->title();
    }
    const NVLFeedChannelAttributes* feedChannel = channel();
    return feedChannel ? feedChannel->title() : QString();
}
