#pragma once

#include <QString>

namespace nvl::feedsettings {

// What the Feed tab's section commands know of the selected feed's channel.
struct ChannelSectionState {
    bool hasFeed = false;
    bool hasCloud = false;
    bool showAdditionalInfo = false;
    QString managingEditor;
    QString webMaster;
    qint64 ttl = 0;
    bool showSkipHoursDays = false;
    QString skipDays;
    QString skipHours;
};

enum class FeedSectionCommand {
    ShowSkipHoursDays,
    ToggleSkipHoursDays,
    AddFeedCloud,
    ToggleFeedCloud,
    ShowFeedAdditionalInfo,
    ToggleFeedAdditionalInfo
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

// Whether removing the section asks first: the cloud always (its object is deleted), the
// additional info and the skip hours and days only while they hold a value.
bool removeCloudAsks(const ChannelSectionState& state);
bool removeAdditionalInfoAsks(const ChannelSectionState& state);
bool removeSkipHoursDaysAsks(const ChannelSectionState& state);

} // namespace nvl::feedsettings
