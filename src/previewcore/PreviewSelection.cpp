/*
 * Turns the feed, the selection and the search flag into the child the preview pane shows, and
 * turns a choice in its pop-up into a stored setting. state() is worked out first and its result
 * feeds previewTypeEntries(); choosePreviewType() asks preferredPreviewTypeToStore() and writes
 * the answer through the first item's feed. Nothing is kept between calls, so a shown state goes
 * stale until it is computed again; the dependency lists name the key paths that call for this.
 */
#include "previewcore/PreviewSelection.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/PodcastPreviewValues.h"

#include <QCoreApplication>

namespace PreviewSelection {

State state(const NVLFeed* feed, const QList<NVLFeedItem*>& selectedItems, bool showingSearchResults)
{
    State result;
    // Set before the branches, so it holds for several items too: with two selected, the type is
    // the first one's while the child is MultipleSelection.
    if (!selectedItems.isEmpty()) {
        result.currentPreviewType = selectedItems.first()->effectivePreviewType();
    }
    if (selectedItems.size() == 1) {
        const NVLFeedItem* item = selectedItems.first();
        const QList<qint64> types = item->availablePreviewTypes();
        result.showPreviewTypeView = types.size() > 1;
        result.showPodcastOption = types.contains(PodcastPreview::PodcastEpisodePreview);
        result.showAppcastOption = types.contains(PodcastPreview::AppcastPreview);
        switch (result.currentPreviewType) {
        case PodcastPreview::PodcastEpisodePreview:
            result.child = Child::Podcast;
            break;
        case PodcastPreview::AppcastPreview:
            result.child = Child::Appcast;
            break;
        // A type that is neither podcast nor appcast gets the standard child, so the switch leaves
        // no value unhandled.
        default:
            result.child = Child::Standard;
        }
        return result;
    }
    if (selectedItems.size() > 1) {
        result.child = Child::MultipleSelection;
        return result;
    }
    // Reached only with nothing selected. A null feed falls through to NoSelection, and an empty
    // feed without settings counts as a plain one.
    if (feed && !feed->hasItems()) {
        const NVLFeedSettings* settings = feed->settings();
        result.child = settings && settings->usePodcastsExtension() ? Child::EmptyPodcast : Child::EmptyFeed;
        return result;
    }
    result.child = Child::NoSelection;
    // An empty feed has returned by now, so searching it shows the empty child and not this
    // message.
    if (showingSearchResults) {
        result.noSelectionMessage = QCoreApplication::translate("PreviewSelection", "No Items Found");
    }
    return result;
}

QList<PreviewTypeEntry> previewTypeEntries(const State& state)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("PreviewSelection", text); };
    QList<PreviewTypeEntry> entries{{PodcastPreview::StandardPreview, tr("Standard Preview")}};
    if (state.showPodcastOption) {
        entries.append({PodcastPreview::PodcastEpisodePreview, tr("Podcast Preview")});
    }
    if (state.showAppcastOption) {
        entries.append({PodcastPreview::AppcastPreview, tr("Appcast Preview")});
    }
    return entries;
}

std::optional<qint64> preferredPreviewTypeToStore(const QList<NVLFeedItem*>& selectedItems, qint64 chosenType)
{
    // These checks cover the pointers that choosePreviewType() follows without testing them again.
    if (selectedItems.isEmpty() || !selectedItems.first()->feed() || !selectedItems.first()->feed()->settings()) {
        return std::nullopt;
    }
    if (selectedItems.first()->effectivePreviewType() == chosenType) {
        return std::nullopt;
    }
    return chosenType;
}

bool choosePreviewType(const QList<NVLFeedItem*>& selectedItems, qint64 chosenType)
{
    // A value here also proves that the first item, its feed and the settings exist.
    const std::optional<qint64> stored = preferredPreviewTypeToStore(selectedItems, chosenType);
    if (!stored) {
        return false;
    }
    // The feed's observation shows the new type.
    (void)selectedItems.first()->feed()->settings()->setValue(QStringLiteral("preferredPreviewType"), *stored);
    return true;
}

QStringList previewTypeViewDependencies()
{
    return {QStringLiteral("feed"), QStringLiteral("selectedItems")};
}

QStringList appcastOptionDependencies()
{
    return {QStringLiteral("feed"), QStringLiteral("selectedItems"),
            QStringLiteral("feed.settings.preferredPreviewType"), QStringLiteral("feed.settings.useSparkleExtension")};
}

QStringList podcastOptionDependencies()
{
    return {QStringLiteral("feed.settings.preferredPreviewType"), QStringLiteral("feed.settings.usePodcastsExtension"),
            QStringLiteral("selectedItems")};
}

QStringList currentPreviewTypeDependencies()
{
    return {QStringLiteral("feed.settings.preferredPreviewType"), QStringLiteral("selectedItems")};
}

} // namespace PreviewSelection
