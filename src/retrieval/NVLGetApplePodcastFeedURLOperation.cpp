/*
 * Turns the address of a podcast page into the address of its feed with one web request. main
 * takes the identifier from the page address, asks the lookup endpoint about it and hands the JSON
 * body to feedURLFromLookupAnswer. Each way out of main passes through finishWithFeedURL, which
 * stores the outcome and calls the completion block. The mutex guards the outcome and the block;
 * the session and the endpoint have no lock and so must be set before the start.
 */
#include "retrieval/NVLGetApplePodcastFeedURLOperation.h"

#include "retrieval/RetrievalSession.h"

#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// The text is looked up at run time in the "Localizable" translation context, so the literals
// passed in are its keys.
nvl::Error lookupError(int code, const char* text)
{
    return nvl::Error(NVLGetApplePodcastFeedErrorDomain, code, QCoreApplication::translate("Localizable", text));
}

} // namespace

QUrl NVLGetApplePodcastFeedURLOperation::defaultLookupEndpoint()
{
    return QUrl(QStringLiteral("https://itunes.apple.com"));
}

std::shared_ptr<NVLGetApplePodcastFeedURLOperation>
NVLGetApplePodcastFeedURLOperation::getApplePodcastFeedURLOperationForURL(const QUrl& url)
{
    return std::make_shared<NVLGetApplePodcastFeedURLOperation>(url);
}

NVLGetApplePodcastFeedURLOperation::NVLGetApplePodcastFeedURLOperation(QUrl applePodcastsURL)
    : m_applePodcastsURL(std::move(applePodcastsURL)), m_lookupEndpoint(defaultLookupEndpoint())
{
    setSessionConfiguration(RetrievalSession::configuration(RetrievalSession::MaximumLookupSize));
}

QUrl NVLGetApplePodcastFeedURLOperation::feedURL() const
{
    std::lock_guard lock(m_mutex);
    return m_feedURL;
}

std::optional<nvl::Error> NVLGetApplePodcastFeedURLOperation::operationError() const
{
    std::lock_guard lock(m_mutex);
    return m_operationError;
}

void NVLGetApplePodcastFeedURLOperation::setGetURLCompletionBlock(CompletionBlock block)
{
    std::lock_guard lock(m_mutex);
    m_completionBlock = std::move(block);
}

void NVLGetApplePodcastFeedURLOperation::setSessionConfiguration(const nvl::HTTPSessionConfiguration& configuration)
{
    m_session = std::make_unique<nvl::HTTPSession>(configuration);
}

void NVLGetApplePodcastFeedURLOperation::cancel()
{
    Operation::cancel();
    m_session->cancel();
}

QString NVLGetApplePodcastFeedURLOperation::podcastIdentifierFromURL(const QUrl& url)
{
    // Only the path counts, so a query is ignored: "/us/podcast/name/id123?i=5" gives "id123",
    // then "123". A path ending in "/" gives an empty string, which main reports as
    // InvalidApplePodcastsURL.
    QString identifier = url.path().section(QLatin1Char('/'), -1);
    if (identifier.startsWith(QLatin1StringView("id"))) {
        identifier.remove(0, 2);
    }
    return identifier;
}

nvl::Result<QUrl> NVLGetApplePodcastFeedURLOperation::feedURLFromLookupAnswer(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        nvl::Error error = lookupError(NVLGetApplePodcastFeedError::CannotLookUp, "Cannot lookup feed URL.");
        error.setUnderlyingError(nvl::Error(QStringLiteral("NSCocoaErrorDomain"),
                                            nvl::CocoaError::PropertyListReadCorrupt, parseError.errorString()));
        return nvl::Unexpected(error);
    }
    const QJsonObject root = answer.object();
    // A root that is not an object, or a missing count, reads as 0 and ends here too, as does an
    // answer with several results.
    if (root.value(QStringLiteral("resultCount")).toInteger() != 1) {
        return nvl::Unexpected(lookupError(NVLGetApplePodcastFeedError::CannotLookUp, "Cannot lookup feed URL."));
    }
    // A missing step yields an undefined value or an empty container instead of failing, so an
    // empty "results" ends as NoFeedURL.
    const QJsonValue feedURL =
        root.value(QStringLiteral("results")).toArray().at(0).toObject().value(QStringLiteral("feedUrl"));
    if (!feedURL.isString()) {
        return nvl::Unexpected(lookupError(NVLGetApplePodcastFeedError::NoFeedURL, "No feed URL found."));
    }
    const QUrl url(feedURL.toString(), QUrl::StrictMode);
    // A relative address such as "feeds/a.xml" is valid to QUrl, hence the separate test for a
    // scheme.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return nvl::Unexpected(lookupError(NVLGetApplePodcastFeedError::InvalidFeedURL, "Invalid feed URL."));
    }
    return url;
}

void NVLGetApplePodcastFeedURLOperation::main()
{
    const QString identifier = podcastIdentifierFromURL(m_applePodcastsURL);
    if (identifier.isEmpty()) {
        finishWithFeedURL(nvl::Unexpected(
            lookupError(NVLGetApplePodcastFeedError::InvalidApplePodcastsURL, "Invalid Apple Podcasts URL")));
        return;
    }
    QUrl request = m_lookupEndpoint;
    // A path in the endpoint is kept: "/a" becomes "/a/lookup", while "/a/" would give a double
    // slash.
    request.setPath(request.path() + QStringLiteral("/lookup"));
    // Whatever the page's path held goes into the query as one encoded value.
    request.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(identifier)));

    QByteArray data;
    // The status is not looked at: the body tells.
    if (auto response = m_session->dataForRequest(nvl::HTTPRequest(request), data); !response) {
        nvl::Error error = lookupError(NVLGetApplePodcastFeedError::CannotLookUp, "Cannot lookup feed URL.");
        error.setUnderlyingError(response.error());
        finishWithFeedURL(nvl::Unexpected(error));
        return;
    }
    finishWithFeedURL(feedURLFromLookupAnswer(data));
}

void NVLGetApplePodcastFeedURLOperation::finishWithFeedURL(nvl::Result<QUrl> result)
{
    CompletionBlock block;
    {
        std::lock_guard lock(m_mutex);
        m_feedURL = result ? *result : QUrl();
        m_operationError = result ? std::nullopt : std::optional<nvl::Error>(result.error());
        // Taken out under the lock, so a block runs at most once, and called after the lock is
        // released, because it may call feedURL() or operationError(), which take the same mutex.
        block = std::exchange(m_completionBlock, {});
    }
    if (block) {
        // The wait keeps block and result alive while the main queue uses them by reference.
        nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(
            [&block, &result] { block(result); });
    }
}
