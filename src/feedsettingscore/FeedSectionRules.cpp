/*
 * Derives what the section commands show and do from one snapshot of the channel's state, without
 * touching the feed itself. A toggle's title reads "Remove …" under the same condition as the
 * matching Asks function returns true, so the title promises a question exactly when one is put.
 * Change the two together, or a menu item and its effect drift apart.
 */
#include "feedsettingscore/FeedSectionRules.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

namespace {

// The context name is part of the key under which a translation is found, so changing it loses the
// translations. A text without a translation comes back as it is.
QString tr(const char* text)
{
    return QCoreApplication::translate("NVLFeedController", text);
}

// A toggle's title: "Show …" while hidden, "Remove …" while shown with data, "Hide …" otherwise.
QString toggleTitle(bool shown, bool hasData, const char* show, const char* remove, const char* hide)
{
    // Being hidden outweighs having data. With three categories the title is "Show Feed
    // Categories" while hidden and "Remove All Feed Categories…" while shown; shown with none, it
    // is "Hide Feed Categories".
    return !shown ? tr(show) : hasData ? tr(remove) : tr(hide);
}

} // namespace

bool additionalInfoHasData(const ChannelSectionState& state)
{
    // A ttl of 0 counts as not set. A ttl of 60 alone is enough to make this true, with both texts
    // empty.
    return !state.managingEditor.isEmpty() || !state.webMaster.isEmpty() || state.ttl != 0;
}

// The Add and Show commands work one way: they are disabled once their section is there, and they
// set no title, so the result keeps its default one. The Toggle commands work both ways and set a
// title to say which way comes next. No command is enabled without a feed.
FeedSectionCommandState validateFeedSectionCommand(FeedSectionCommand command, const ChannelSectionState& state)
{
    FeedSectionCommandState result;
    const bool feed = state.hasFeed;
    switch (command) {
    case FeedSectionCommand::AddFeedImage:
        result.enabled = feed && !state.hasImage && state.canAddFeedImage;
        break;
    case FeedSectionCommand::ToggleFeedImage:
        // Adding runs only where its sheets are; removing always can.
        result.enabled = feed && (state.hasImage || state.canAddFeedImage);
        // With no image and no way to add one, the item still gets the "Add" title, but disabled.
        result.title = state.hasImage ? tr("Remove Feed Image…") : tr("Add Feed Image…");
        break;
    case FeedSectionCommand::ShowFeedCategories:
        result.enabled = feed && !state.showCategories;
        break;
    case FeedSectionCommand::ToggleFeedCategories:
        result.enabled = feed;
        result.title = toggleTitle(state.showCategories, state.categoryCount > 0, "Show Feed Categories",
                                   "Remove All Feed Categories…", "Hide Feed Categories");
        break;
    case FeedSectionCommand::ShowSkipHoursDays:
        result.enabled = feed && !state.showSkipHoursDays;
        break;
    case FeedSectionCommand::ToggleSkipHoursDays:
        result.enabled = feed;
        // The question's own condition serves as the data test. Its check that the section is
        // shown changes nothing here, since toggleTitle has dealt with the hidden case before it
        // looks at the data.
        result.title = toggleTitle(state.showSkipHoursDays, removeSkipHoursDaysAsks(state), "Show Skip Hours & Days",
                                   "Remove Skip Hours & Days…", "Hide Skip Hours & Days");
        break;
    case FeedSectionCommand::AddFeedCloud:
        result.enabled = feed && !state.hasCloud;
        break;
    case FeedSectionCommand::ToggleFeedCloud:
        result.enabled = feed;
        // The cloud has no show flag of its own: its section is there exactly when the cloud is,
        // so there is no "Hide" title.
        result.title = state.hasCloud ? tr("Remove Feed Cloud…") : tr("Show Feed Cloud");
        break;
    case FeedSectionCommand::ShowStylesheets:
        result.enabled = feed && !state.showStylesheets;
        break;
    case FeedSectionCommand::ToggleStylesheets:
        result.enabled = feed;
        result.title = toggleTitle(state.showStylesheets, state.stylesheetCount > 0, "Show XML Stylesheets",
                                   "Remove XML Stylesheets…", "Hide XML Stylesheets");
        break;
    case FeedSectionCommand::ShowFeedAdditionalInfo:
        result.enabled = feed && !state.showAdditionalInfo;
        break;
    case FeedSectionCommand::ToggleFeedAdditionalInfo:
        result.enabled = feed;
        result.title = toggleTitle(state.showAdditionalInfo, additionalInfoHasData(state), "Show Additional Info",
                                   "Remove Additional Info…", "Hide Additional Info");
        break;
    case FeedSectionCommand::ShowPodcastLegacy:
        result.enabled = feed && state.usesPodcastsExtension && !state.showPodcastsLegacy;
        break;
    case FeedSectionCommand::TogglePodcastLegacy:
        // Needs the podcasts extension in both directions, so that legacy values cannot be removed
        // through this command while the extension is off.
        result.enabled = feed && state.usesPodcastsExtension;
        result.title = toggleTitle(state.showPodcastsLegacy, state.podcastLegacyHasValues, "Show Podcast Legacy",
                                   "Remove Podcast Legacy Info…", "Hide Podcast Legacy");
        break;
    case FeedSectionCommand::ShowPodcastIndexFunding:
        result.enabled = feed && state.usesPodcastIndexExtension && !state.showPodcastIndexFunding;
        break;
    case FeedSectionCommand::TogglePodcastIndexFunding:
        result.enabled = feed;
        result.title = toggleTitle(state.showPodcastIndexFunding, state.fundingCount > 0, "Show Podcast Funding",
                                   "Remove Podcast Funding…", "Hide Podcast Funding");
        break;
    case FeedSectionCommand::ShowPodcastIndexTextEntries:
        result.enabled = feed && state.usesPodcastIndexExtension && !state.showPodcastIndexTextEntries;
        break;
    case FeedSectionCommand::TogglePodcastIndexTextEntries:
        result.enabled = feed;
        result.title =
            toggleTitle(state.showPodcastIndexTextEntries, state.textEntryCount > 0, "Show Podcast Text Entries",
                        "Remove Podcast Text Entries…", "Hide Podcast Text Entries");
        break;
    }
    return result;
}

bool removeFeedImageAsks(const ChannelSectionState& state)
{
    // The image has no separate show flag, so its presence alone decides.
    return state.hasImage;
}

bool removeCloudAsks(const ChannelSectionState& state)
{
    return state.hasCloud;
}

bool removeAdditionalInfoAsks(const ChannelSectionState& state)
{
    // A hidden section with data does not ask, because the toggle then shows it and removes
    // nothing.
    return state.showAdditionalInfo && additionalInfoHasData(state);
}

bool removeSkipHoursDaysAsks(const ChannelSectionState& state)
{
    // Either list is enough: one skipped hour and no skipped days asks, as long as the section is
    // shown.
    return state.showSkipHoursDays && (!state.skipDays.isEmpty() || !state.skipHours.isEmpty());
}

bool removeCategoriesAsks(const ChannelSectionState& state)
{
    // Two categories in a shown section ask; a shown section with none can be hidden without a
    // question, as nothing is lost.
    return state.showCategories && state.categoryCount > 0;
}

bool removeStylesheetsAsks(const ChannelSectionState& state)
{
    return state.showStylesheets && state.stylesheetCount > 0;
}

bool removePodcastLegacyAsks(const ChannelSectionState& state)
{
    // Whether there are legacy values is worked out by whoever fills the state. The extension flag
    // is not looked at here; validateFeedSectionCommand checks it.
    return state.showPodcastsLegacy && state.podcastLegacyHasValues;
}

bool removePodcastIndexFundingAsks(const ChannelSectionState& state)
{
    return state.showPodcastIndexFunding && state.fundingCount > 0;
}

bool removePodcastIndexTextEntriesAsks(const ChannelSectionState& state)
{
    // The count matters just while the section is shown: four entries in a hidden section give
    // false, and the toggle's title is then "Show Podcast Text Entries".
    return state.showPodcastIndexTextEntries && state.textEntryCount > 0;
}

// Both commands of a pair give the same answer, so a caller may pass either one. For the image and
// the cloud the answer is whether the object exists; for the other sections it is the show flag.
bool sectionShown(FeedSectionCommand toggle, const ChannelSectionState& state)
{
    switch (toggle) {
    case FeedSectionCommand::AddFeedImage:
    case FeedSectionCommand::ToggleFeedImage:
        return state.hasImage;
    case FeedSectionCommand::ShowFeedCategories:
    case FeedSectionCommand::ToggleFeedCategories:
        return state.showCategories;
    case FeedSectionCommand::ShowSkipHoursDays:
    case FeedSectionCommand::ToggleSkipHoursDays:
        return state.showSkipHoursDays;
    case FeedSectionCommand::AddFeedCloud:
    case FeedSectionCommand::ToggleFeedCloud:
        return state.hasCloud;
    case FeedSectionCommand::ShowStylesheets:
    case FeedSectionCommand::ToggleStylesheets:
        return state.showStylesheets;
    case FeedSectionCommand::ShowFeedAdditionalInfo:
    case FeedSectionCommand::ToggleFeedAdditionalInfo:
        return state.showAdditionalInfo;
    case FeedSectionCommand::ShowPodcastLegacy:
    case FeedSectionCommand::TogglePodcastLegacy:
        return state.showPodcastsLegacy;
    case FeedSectionCommand::ShowPodcastIndexFunding:
    case FeedSectionCommand::TogglePodcastIndexFunding:
        return state.showPodcastIndexFunding;
    case FeedSectionCommand::ShowPodcastIndexTextEntries:
    case FeedSectionCommand::TogglePodcastIndexTextEntries:
        return state.showPodcastIndexTextEntries;
    }
    // Reached just for a value outside the enumerators listed. The switch has no default, so a
    // compiler can warn when a new command is left out.
    return false;
}

// The standard image comes first: with an image and the podcasts extension both present, the
// target is the standard image pane. The podcast overview pane is the fallback when there is no
// image, and without the extension there is no target.
FeedImageTarget currentImageTarget(const ChannelSectionState& state)
{
    if (state.hasImage) {
        return FeedImageTarget::StandardImagePane;
    }
    return state.usesPodcastsExtension ? FeedImageTarget::PodcastOverviewPane : FeedImageTarget::None;
}

} // namespace nvl::feedsettings
