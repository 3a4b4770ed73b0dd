#include "model/NVLFeedPasteboardWriter.h"

#include "model/NVLFeed.h"
#include "model/NVLPasteboard.h"

NVLFeedPasteboardWriter::NVLFeedPasteboardWriter(NVLFeed* feed, const QString& stagingDirectory)
    : NVLFilePromiseProvider(feed, stagingDirectory), m_feed(feed)
{
    // The feed type is the feed's own, whatever else the feed writes.
    if (!hasFormat(NVLPasteboard::FeedType)) {
        NVLPasteboard::writeObject(*this, NVLPasteboard::FeedType, *feed);
    }
}
