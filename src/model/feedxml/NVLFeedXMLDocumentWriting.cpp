/*
 * Passes feed and target URL to NVLFeedXMLWriter and returns its result unchanged.
 */
#include "model/feedxml/NVLFeedXMLDocumentWriting.h"

#include "model/feedxml/NVLFeedXMLWriter.h"

nvl::Result<void> NVLFeedXMLDocumentWriting::writeFeedDocument(NVLFeed& feed, const QUrl& fileURL) const
{
    return NVLFeedXMLWriter::writeToURL(feed, fileURL);
}
