#pragma once

#include "model/generated/NVLSharedFeedAttributesAccessors.h"

// Where a feed another user shares with this one sits in this user's own library: its folder and
// its position, kept in the user's own library zone while the feed's content stays in the owner's.
class NVLSharedFeedAttributes final : public NVLSharedFeedAttributesAccessors {
public:
    NVLSharedFeedAttributes() = default;

    // Also takes the feed's folder; nothing for the same feed.
    void setFeed(NVLFeed* feed) override;
    // The record carries the feed's position as "index".
    void updateRecordWithCurrentValues(const NVLLibraryObjectCloudMapping& mapping,
                                       nvl::cloud::Record& record) const override;
    void updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping, const nvl::cloud::Record& record) override;
};
