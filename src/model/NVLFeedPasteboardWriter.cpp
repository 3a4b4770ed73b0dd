#include "model/NVLFeedPasteboardWriter.h"

#include "model/NVLFeed.h"
#include "model/NVLPasteboard.h"

NVLFeedPasteboardWriter::NVLFeedPasteboardWriter(NVLFeed* feed) : m_feed(feed)
{
    NVLPasteboard::writeObject(*this, NVLPasteboard::FeedType, *feed);
}
