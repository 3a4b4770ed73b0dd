#include "model/feed/NVLFeedPasteboardWriter.h"

#include "model/NVLPasteboard.h"
#include "model/feed/NVLFeed.h"

NVLFeedPasteboardWriter::NVLFeedPasteboardWriter(NVLFeed* feed, const QString& stagingDirectory)
    : NVLFilePromiseProvider(feed, stagingDirectory)
{
    // The feed type is the feed's own, whatever else the feed writes.
    if (!hasFormat(NVLPasteboard::FeedType)) {
        NVLPasteboard::writeObject(*this, NVLPasteboard::FeedType, *feed);
    }
}

NVLFeed* NVLFeedPasteboardWriter::feed() const
{
    return dynamic_cast<NVLFeed*>(item());
}
