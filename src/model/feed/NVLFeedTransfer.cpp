// How a feed leaves the library whole and comes back: the self-contained document, the
// pasteboard, drags and the copied feed address.
#include "model/NVLLibraryServices.h"
#include "model/NVLPasteboard.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedDocument.h"
#include "model/feed/NVLFeedPasteboardWriter.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "text/StringExtensions.h"

#include <QMimeData>

// Carries a feed out of the library and back, as a document, a pasteboard reference, a promised
// file or a plain address. The work is mostly handed on: NVLFeedDocument reads and writes the
// self-contained file, NVLPasteboard handles references, and the library's document writer fills
// promised files. Only the choice of the address to copy is made here.
nvl::Result<void> NVLFeed::writeSelfContainedFeedToURL(const QUrl& url) const
{
    return NVLFeedDocument::write(*this, url);
}

nvl::Result<NVLFeed*> NVLFeed::feedFromSelfContainedFileAtURL(const QUrl& url, nvl::ManagedObjectContext* context)
{
    return NVLFeedDocument::read(url, context);
}

QStringList NVLFeed::writableTypesForPasteboard() const
{
    return {NVLPasteboard::FeedType};
}

void NVLFeed::writeToPasteboard(QMimeData& mimeData) const
{
    NVLPasteboard::writeObject(mimeData, NVLPasteboard::FeedType, *this);
}

std::unique_ptr<QMimeData> NVLFeed::pasteboardWriter()
{
    // Each call gives a new writer, owned by the caller, that offers a file promise besides the
    // reference.
    return std::make_unique<NVLFeedPasteboardWriter>(this);
}

QStringList NVLFeed::readableTypesForPasteboard(const QMimeData& mimeData)
{
    return NVLPasteboard::availableTypes(mimeData, {NVLPasteboard::FeedType});
}

NVLFeed* NVLFeed::fromPasteboardPropertyList(const QString& propertyList, const QString& type,
                                             nvl::ManagedObjectContext* context)
{
    if (type != NVLPasteboard::FeedType) {
        return nullptr;
    }
    // A reference that resolves to no feed gives null, just like a foreign type.
    return dynamic_cast<NVLFeed*>(NVLPasteboard::objectForPropertyList(propertyList, context, entityName()));
}

QString NVLFeed::promiseFileName() const
{
    // Only the name is sanitized; the extension is added afterwards.
    return StringExtensions::stringSanitizedForFileName(name()) + QStringLiteral(".xml");
}

nvl::Result<void> NVLFeed::writePromiseToURL(const QUrl& url)
{
    return NVLLibraryServices::forObject(this)->documentWriter().writeFeedDocument(*this, url);
}

// Returns false without touching the pasteboard data when the feed has no address at all.
bool NVLFeed::copyFeedURLToPasteboard(QMimeData& mimeData) const
{
    const NVLFeedPublishingSettings* publishing = publishingSettings();
    const NVLFeedSettings* feedSettings = settings();
    const QUrl sourceURL = feedSettings ? feedSettings->sourceURL() : QUrl();
    QUrl url;
    if (publishing && publishing->updateFeedURL()) {
        // Publishing keeps the source URL equal to the published one.
        url = sourceURL;
    } else {
        // The published address comes first and the source URL is the fallback, also for a feed
        // without publishing settings.
        url = publishing ? publishing->feedURL() : QUrl();
        if (url.isEmpty()) {
            url = sourceURL;
        }
    }
    if (url.isEmpty()) {
        return false;
    }
    // Clearing waits until an address is found, and drops formats left from earlier content.
    mimeData.clear();
    mimeData.setUrls({url});
    // The same address as text, for targets that do not take URLs.
    mimeData.setText(url.toString(QUrl::FullyEncoded));
    return true;
}
