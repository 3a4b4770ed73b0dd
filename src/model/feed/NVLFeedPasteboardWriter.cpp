#include "model/feed/NVLFeedPasteboardWriter.h"

#include "model/NVLPasteboard.h"
#include "model/feed/NVLFeed.h"

NVLFeedPasteboardWriter::NVLFeedPasteboardWriter(NVLFeed* feed, const QString& stagingDirectory)
    : NVLFilePromiseProvider(feed, stagingDirectory), m_feed(feed)
{
    // The feed type is the feed's own, whatever else the feed writes.
    if (!hasFormat(NVLPasteboard::FeedType)) {
        NVLPasteboard::writeObject(*this, NVLPasteboard::FeedType, *feed);
    }
}
