#pragma once

#include <QString>

namespace nvl::feedsettings {

// What the Feed tab's section commands know of the selected feed.
struct ChannelSectionState {
    bool hasFeed = false;
    bool hasImage = false;
    bool hasCloud = false;
    bool showAdditionalInfo = false;
    QString managingEditor;
    QString webMaster;
    qint64 ttl = 0;
    bool showSkipHoursDays = false;
    QString skipDays;
    QString skipHours;
    bool showCategories = false;
    qsizetype categoryCount = 0;
    bool showStylesheets = false;
    qsizetype stylesheetCount = 0;
    // The podcast extensions and their optional sections.
    bool usesPodcastsExtension = false;
    bool usesPodcastIndexExtension = false;
    bool showPodcastsLegacy = false;
    // Whether the legacy keywords, subtitle or summary hold text.
    bool podcastLegacyHasValues = false;
    bool showPodcastIndexFunding = false;
    qsizetype fundingCount = 0;
    bool showPodcastIndexTextEntries = false;
    qsizetype textEntryCount = 0;
    // Whether the flows that add a feed image (the open-image-URL sheet and the artwork accessory)
    // are there to run.
    bool canAddFeedImage = false;
};

enum class FeedSectionCommand {
    AddFeedImage,
    ToggleFeedImage,
    ShowFeedCategories,
    ToggleFeedCategories,
    ShowSkipHoursDays,
    ToggleSkipHoursDays,
    AddFeedCloud,
    ToggleFeedCloud,
    ShowStylesheets,
    ToggleStylesheets,
    ShowFeedAdditionalInfo,
    ToggleFeedAdditionalInfo,
    ShowPodcastLegacy,
    TogglePodcastLegacy,
    ShowPodcastIndexFunding,
    TogglePodcastIndexFunding,
    ShowPodcastIndexTextEntries,
    TogglePodcastIndexTextEntries
};

struct FeedSectionCommandState {
    bool enabled = false;
    // The title to show; empty leaves the command's own title.
    QString title;
};

// Whether the additional-info section holds anything a removal would delete.
bool additionalInfoHasData(const ChannelSectionState& state);

// The enabled state and title of a section command. Without a feed every command is disabled:
// none may create or show anything.
FeedSectionCommandState validateFeedSectionCommand(FeedSectionCommand command, const ChannelSectionState& state);

// Whether removing the section asks first: the image and the cloud always (their object is
// deleted), the others only while they hold something a removal would delete. The titles that
// begin with "Remove" are exactly these cases.
bool removeFeedImageAsks(const ChannelSectionState& state);
bool removeCloudAsks(const ChannelSectionState& state);
bool removeAdditionalInfoAsks(const ChannelSectionState& state);
bool removeSkipHoursDaysAsks(const ChannelSectionState& state);
bool removeCategoriesAsks(const ChannelSectionState& state);
bool removeStylesheetsAsks(const ChannelSectionState& state);
bool removePodcastLegacyAsks(const ChannelSectionState& state);
bool removePodcastIndexFundingAsks(const ChannelSectionState& state);
bool removePodcastIndexTextEntriesAsks(const ChannelSectionState& state);

// Whether the optional section a toggle stands for shows now: a toggle removes a shown section and
// shows (or adds) a hidden one.
bool sectionShown(FeedSectionCommand toggle, const ChannelSectionState& state);

// Which pane takes the image commands that only image panes implement: the Standard RSS image pane
// while the channel has an image, else the podcast overview pane while the feed uses the Apple
// Podcasts extension, else none.
enum class FeedImageTarget { None, StandardImagePane, PodcastOverviewPane };
FeedImageTarget currentImageTarget(const ChannelSectionState& state);

} // namespace nvl::feedsettings
