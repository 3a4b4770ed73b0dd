#include "model/feed/FeedShareState.h"

#include "platform/cloudkit/CloudTypes.h"

namespace FeedShareState {

bool isShared(const QByteArray& cloudShareData)
{
    return !cloudShareData.isEmpty() && nvl::cloud::Record::fromSystemFields(cloudShareData).has_value();
}

bool isLocalRecord(const QByteArray& cloudShareData)
{
    if (cloudShareData.isEmpty()) {
        return true;
    }
    const auto share = nvl::cloud::Record::fromSystemFields(cloudShareData);
    // Unreadable data are no share (the feed reads as unshared everywhere else too).
    return !share || share->recordID().zoneID.ownerName == nvl::cloud::CurrentUserDefaultName;
}

} // namespace FeedShareState
