/*
 * Carries a shared feed's position to and from the cloud record and takes over its folder when the
 * feed is set. The position lives on the feed, not here, so both directions need a feed.
 */
#include "model/feed/NVLSharedFeedAttributes.h"

#include "model/feed/NVLFeed.h"

namespace {
const QString IndexField = QStringLiteral("index");
}

void NVLSharedFeedAttributes::setFeed(NVLFeed* feed)
{
    if (feed == this->feed()) {
        return;
    }
    NVLSharedFeedAttributesAccessors::setFeed(feed);
    // Detaching the feed with null also clears the folder.
    setParentFolder(feed ? feed->parentFolder() : nullptr);
}

void NVLSharedFeedAttributes::updateRecordWithCurrentValues(const NVLLibraryObjectCloudMapping& mapping,
                                                            nvl::cloud::Record& record) const
{
    NVLSharedFeedAttributesAccessors::updateRecordWithCurrentValues(mapping, record);
    if (const NVLFeed* shared = feed()) {
        record.setValue(IndexField, QVariant::fromValue(shared->index()));
    }
}

void NVLSharedFeedAttributes::updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping,
                                                    const nvl::cloud::Record& record)
{
    NVLSharedFeedAttributesAccessors::updateFromCloudRecord(mapping, record);
    // A record lacking the field leaves the current position untouched instead of resetting it to
    // 0.
    if (NVLFeed* shared = feed(); shared && record.contains(IndexField)) {
        shared->setIndex(record.value(IndexField).toLongLong());
    }
}
