#include "feedsettingscore/FeedSectionRules.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("NVLFeedController", text);
}

} // namespace

bool additionalInfoHasData(const ChannelSectionState& state)
{
    return !state.managingEditor.isEmpty() || !state.webMaster.isEmpty() || state.ttl != 0;
}

FeedSectionCommandState validateFeedSectionCommand(FeedSectionCommand command, const ChannelSectionState& state)
{
    FeedSectionCommandState result;
    switch (command) {
    case FeedSectionCommand::ShowSkipHoursDays:
        result.enabled = state.hasFeed && !state.showSkipHoursDays;
        break;
    case FeedSectionCommand::ToggleSkipHoursDays:
        result.enabled = state.hasFeed;
        result.title = !state.showSkipHoursDays         ? tr("Show Skip Hours & Days")
                       : removeSkipHoursDaysAsks(state) ? tr("Remove Skip Hours & Days…")
                                                        : tr("Hide Skip Hours & Days");
        break;
    case FeedSectionCommand::AddFeedCloud:
        result.enabled = state.hasFeed && !state.hasCloud;
        break;
    case FeedSectionCommand::ToggleFeedCloud:
        result.enabled = state.hasFeed;
        result.title = state.hasCloud ? tr("Remove Feed Cloud…") : tr("Show Feed Cloud");
        break;
    case FeedSectionCommand::ShowFeedAdditionalInfo:
        result.enabled = state.hasFeed && !state.showAdditionalInfo;
        break;
    case FeedSectionCommand::ToggleFeedAdditionalInfo:
        result.enabled = state.hasFeed;
        result.title = !state.showAdditionalInfo      ? tr("Show Additional Info")
                       : additionalInfoHasData(state) ? tr("Remove Additional Info…")
                                                      : tr("Hide Additional Info");
        break;
    }
    return result;
}

bool removeCloudAsks(const ChannelSectionState& state)
{
    return state.hasCloud;
}

bool removeAdditionalInfoAsks(const ChannelSectionState& state)
{
    return state.showAdditionalInfo && additionalInfoHasData(state);
}

bool removeSkipHoursDaysAsks(const ChannelSectionState& state)
{
    return state.showSkipHoursDays && (!state.skipDays.isEmpty() || !state.skipHours.isEmpty());
}

} // namespace nvl::feedsettings
