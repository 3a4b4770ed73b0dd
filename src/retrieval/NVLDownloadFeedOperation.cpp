/*
 * Downloads a feed, stores it and hands it over in the main context. A response is either read as
 * a feed or, when it is HTML, searched for a feed link that goes back into the loading step, so
 * loading and discovery call each other until a feed or an error turns up. The requests and the
 * parsing run in the operation itself; between the private context and the main one only the
 * object's identifier passes. The mutex guards the results that other threads may ask for, and the
 * completion block is posted to the main queue.
 */
#include "retrieval/NVLDownloadFeedOperation.h"

#include "retrieval/RetrievalLogging.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/publishing/NVLFeedPublishingSettings.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPStatus.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error downloadError(int code, const char* text)
{
    return nvl::Error(NVLDownloadFeedOperationErrorDomain, code, translated(text));
}

} // namespace

// For example, a last component of podcast becomes podcast.xml, podcast.rss stays as it is, and an
// address ending in a slash gives an empty name.
QString NVLDownloadFeedOperation::serverFilenameForSourceURL(const QUrl& sourceURL)
{
    const QString name = sourceURL.fileName();
    if (name.isEmpty()) {
        return {};
    }
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".xml") : name;
}

std::shared_ptr<NVLDownloadFeedOperation>
NVLDownloadFeedOperation::downloadFeedOperationForURL(const QUrl& url, nvl::ManagedObjectContext* mainContext)
{
    return std::make_shared<NVLDownloadFeedOperation>(url, mainContext);
}

NVLDownloadFeedOperation::NVLDownloadFeedOperation(QUrl url, nvl::ManagedObjectContext* mainContext)
    : m_originalURL(std::move(url)), m_mainContext(mainContext)
{
    // The constructor sets up a session with the feed size limit, so m_session is never null, even
    // when cancel() comes before the start.
    setSessionConfiguration(RetrievalSession::configuration(RetrievalSession::MaximumFeedSize));
}

NVLDownloadFeedOperation::~NVLDownloadFeedOperation() = default;

QUrl NVLDownloadFeedOperation::sourceURL() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceURL;
}

QString NVLDownloadFeedOperation::sourceType() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceType;
}

NVLFeed* NVLDownloadFeedOperation::downloadedFeed() const
{
    std::lock_guard lock(m_mutex);
    return m_downloadedFeed;
}

void NVLDownloadFeedOperation::setDownloadCompletionBlock(CompletionBlock block)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

void NVLDownloadFeedOperation::setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
{
    // Replaces the whole session, so the delegate has to be set again; without it the new session
    // would not pass login challenges to the handler.
    m_session = std::make_unique<nvl::HTTPSession>(configuration);
    m_session->setDelegate(&m_challengeHandler);
}

void NVLDownloadFeedOperation::cancel()
{
    // Marked first, so that the failing request knows to stay silent.
    Operation::cancel();
    m_session->cancel();
}

void NVLDownloadFeedOperation::main()
{
    loadFeedOfType({}, m_originalURL);
}

QUrl NVLDownloadFeedOperation::urlWithFeedSchemeRewritten(const QUrl& url)
{
    for (const char* scheme : {"feed", "pcast", "itpc"}) {
        if (url.scheme() == QLatin1StringView(scheme)) {
            QUrl rewritten = url;
            rewritten.setScheme(QStringLiteral("http"));
            return rewritten;
        }
    }
    return url;
}

// Runs once for the original address, with an empty type, and again for each link that discovery
// follows. The type is what the link promised and holds until the response names its own.
void NVLDownloadFeedOperation::loadFeedOfType(const QString& type, const QUrl& requestedURL)
{
    if (isCancelled()) {
        return;
    }
    const QUrl url = urlWithFeedSchemeRewritten(requestedURL);
    {
        std::lock_guard lock(m_mutex);
        m_sourceType = type;
        m_sourceURL = url;
    }
    QByteArray data;
    auto response = m_session->dataForRequest(nvl::HTTPRequest(url), data);
    if (!response) {
        reportError(response.error());
        return;
    }
    // An HTTP error still arrives as a response with a body, so it has to be caught here before
    // the body is taken for a page or a feed.
    if (nvl::HTTPStatus::isError(response->statusCode)) {
        reportError(nvl::HTTPStatus::error(nvl::ErrorDomain::URL, response->statusCode, response->statusCode));
        return;
    }
    const QString mimeType = response->mimeType();
    {
        std::lock_guard lock(m_mutex);
        // The address after redirections is also what the feed gets as its source when it names
        // none itself.
        m_sourceURL = response->url; // after redirections
        m_sourceType = mimeType;
    }
    // Matching a part of the type catches both text/html and application/xhtml+xml. Everything
    // else goes to the feed reader, which reports what it cannot read.
    if (mimeType.contains(QLatin1StringView("html"))) {
        autoDiscoverFeedWithData(data, *response);
    } else {
        loadFeedFromData(data);
    }
}

nvl::Result<std::pair<QString, QUrl>>
NVLDownloadFeedOperation::discoverFeedLink(const QByteArray& data, const QString& textEncodingName, const QUrl& pageURL)
{
    // The page is converted with the encoding that the response names before the HTML parser sees
    // it.
    auto document = nvl::XMLDocument::fromHTMLData(RetrievalSession::pageAsUTF8(data, textEncodingName));
    if (!document) {
        return nvl::Unexpected(document.error());
    }
    auto links = document->nodesForXPath(QStringLiteral("html/head/link"));
    if (!links) {
        return nvl::Unexpected(links.error());
    }
    // Stays empty when no link matches; the caller takes the empty address as the sign that the
    // page offers no feed.
    std::pair<QString, QUrl> candidate;
    // A later type wins: a page offering both is read through its Atom link.
    for (const char* type : {"application/rss+xml", "application/atom+xml"}) {
        for (const nvl::XMLNode& node : *links) {
            const nvl::XMLElement link = node.toElement();
            if (link.attributeValue(QStringLiteral("rel")) == QLatin1StringView("alternate") &&
                link.attributeValue(QStringLiteral("type")) == QLatin1StringView(type)) {
                candidate = {QString::fromLatin1(type),
                             pageURL.resolved(QUrl(link.attributeValue(QStringLiteral("href"))))};
                // Ends the search for this type at its first link; the outer loop still goes on to
                // the next type.
                break;
            }
        }
    }
    return candidate;
}

void NVLDownloadFeedOperation::autoDiscoverFeedWithData(const QByteArray& data, const nvl::HTTPResponse& response)
{
    if (isCancelled()) {
        return;
    }
    auto link = discoverFeedLink(data, response.textEncodingName(), response.url);
    if (!link) {
        reportError(link.error());
        return;
    }
    if (link->second.isEmpty()) {
        reportError(downloadError(NVLDownloadFeedOperationError::NoFeedFound, "Couldn't find a feed to download."));
        return;
    }
    // Keeps pages that link to each other from being followed for ever. With a limit of 5, the
    // links of the first five pages are followed; a sixth HTML page ends the download with an
    // error.
    if (++m_discoverySteps > MaximumDiscoverySteps) {
        reportError(downloadError(NVLDownloadFeedOperationError::TooManyDiscoverySteps,
                                  "The feed links lead from page to page without reaching a feed."));
        return;
    }
    loadFeedOfType(link->first, link->second);
}

void NVLDownloadFeedOperation::loadFeedFromData(const QByteArray& data)
{
    // The private context shares the main context's store, which is how the saved feed can be
    // found from there later.
    std::unique_ptr<nvl::ManagedObjectContext> context =
        nvl::ManagedObjectContext::newBackgroundContext(m_mainContext->persistentStore());
    context->setMergePolicy(nvl::MergePolicy::ObjectTrump);
    const QUrl finalURL = sourceURL();
    // Starts as a failure; each way out of the block below replaces it with the error or with the
    // saved feed's identifier.
    nvl::Result<nvl::ManagedObjectID> saved = nvl::Unexpected(nvl::Error());
    // Waits for the block to finish, so the block may capture local variables by reference.
    context->performAndWait([&] {
        auto feed = NVLFeedXMLReader::feedWithData(data, context.get());
        if (!feed) {
            saved = nvl::Unexpected(feed.error());
            return;
        }
        NVLFeedSettings* settings = (*feed)->settings();
        // An address that the feed gives for itself is kept; the download address only fills a
        // gap.
        if (settings && settings->sourceURL().isEmpty()) {
            settings->setSourceURL(finalURL);
        }
        if (settings) {
            settings->setDateLastReloaded(QDateTime::currentDateTimeUtc());
            if (NVLFeedPublishingSettings* publishing = (*feed)->publishingSettings()) {
                // Has to follow the step above, since the name is derived from the source address
                // that was settled there.
                publishing->setServerFilename(serverFilenameForSourceURL(settings->sourceURL()));
            }
        }
        if (auto stored = context->save(); !stored) {
            saved = nvl::Unexpected(stored.error());
            return;
        }
        // Taken after the save has succeeded, because the main context looks the feed up by this
        // identifier.
        saved = (*feed)->objectID();
    });
    if (!saved) {
        reportError(saved.error());
        return;
    }
    NVLFeed* mainFeed = nullptr;
    // The operation waits here for the main context, so the main context's thread must not be
    // waiting for the operation in turn.
    m_mainContext->performAndWait([&] {
        auto object = m_mainContext->existingObjectWithID(*saved);
        mainFeed = object ? dynamic_cast<NVLFeed*>(*object) : nullptr;
    });
    // The lookup may fail or give an object of another type; both are reported as an error instead
    // of handing over null.
    if (!mainFeed) {
        reportError(nvl::Error(NVLDownloadFeedOperationErrorDomain, NVLDownloadFeedOperationError::NoFeedFound,
                               translated("The downloaded feed could not be found in the library.")));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Set before the completion is posted, so the block can already ask for downloadedFeed().
        m_downloadedFeed = mainFeed;
    }
    callCompletion(mainFeed);
}

// The single way out for failures. After a cancel it neither logs nor calls the block, since the
// request that fails then was stopped on purpose.
void NVLDownloadFeedOperation::reportError(const nvl::Error& error)
{
    if (isCancelled()) {
        return;
    }
    // The user name and password that an address may carry are left out of the log.
    qCInfo(lcRetrieval).noquote() << "Feed download from" << m_originalURL.toString(QUrl::RemoveUserInfo)
                                  << "failed:" << error.debugDescription();
    callCompletion(nvl::Unexpected(error));
}

void NVLDownloadFeedOperation::callCompletion(nvl::Result<NVLFeed*> result)
{
    CompletionBlock block;
    {
        std::lock_guard lock(m_mutex);
        // Taking the block out under the lock leaves an empty one behind, so a second call finds
        // nothing and the block is called at most once.
        block = std::exchange(m_completionBlock, {});
    }
    if (block) {
        // The block is queued after the lock is released and owns its copy of the result, so it
        // does not depend on the operation still being alive.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock(
            [block = std::move(block), result = std::move(result)] { block(result); });
    }
}
