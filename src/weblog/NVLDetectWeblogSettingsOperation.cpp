/*
 * Detects a weblog's settings in one sequence run by main: fetch the home page, find its discovery
 * link, fetch that document, choose an interface and write its values. The values are set on
 * m_weblog, which lives in a private child context, so a failed or cancelled run leaves them
 * unsaved. Both fetches go through get, and each way out of main goes through finishWithError,
 * which decides whether to save, what to report and when the operation ends.
 */
#include "weblog/NVLDetectWeblogSettingsOperation.h"

#include "model/weblog/NVLWeblog.h"
#include "retrieval/RetrievalSession.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>

namespace {

const QStringList AcceptedAPINames = {QStringLiteral("WordPress"), QStringLiteral("MovableType"),
                                      QStringLiteral("MetaWeblog")};

nvl::Error detectionError()
{
    return nvl::Error(NVLDetectWeblogSettingsOperationErrorDomain, NVLDetectWeblogSettingsOperationError::CannotDetect,
                      QCoreApplication::translate("Localizable", "Cannot auto-detect the weblog's settings."));
}

// Real discovery documents declare a default namespace: their elements are matched by local name.
QString localPath(const QStringList& names)
{
    QString path;
    for (const QString& name : names) {
        path += QStringLiteral("/*[local-name()='%1']").arg(name);
    }
    return path;
}

} // namespace

nvl::HTTPSessionConfiguration NVLDetectWeblogSettingsOperation::defaultConfiguration()
{
    nvl::HTTPSessionConfiguration configuration;
    // Limits a response body to 8 MiB (8,388,608 bytes); the discovery document has a tighter
    // limit of its own when it is parsed.
    configuration.maximumBodySize = 8 * 1024 * 1024;
    return configuration;
}

// The weblog must not be null: its ID and site address are read here, on the caller's thread, so
// that main works from these members and not from the caller's object.
NVLDetectWeblogSettingsOperation::NVLDetectWeblogSettingsOperation(NVLWeblog* weblog,
                                                                   nvl::HTTPSessionConfiguration configuration)
    : m_weblogID(weblog->objectID()), m_siteURL(weblog->siteURL()), m_session(std::move(configuration))
{
    m_privateContext =
        std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    m_privateContext->setParentContext(weblog->managedObjectContext());
    // The object is looked up on the private context's own queue. If it is not found or is not a
    // weblog, m_weblog stays null and main reports CannotDetect.
    m_privateContext->performAndWait([&] {
        auto object = m_privateContext->existingObjectWithID(m_weblogID);
        m_weblog = object ? dynamic_cast<NVLWeblog*>(*object) : nullptr;
    });
}

NVLDetectWeblogSettingsOperation::~NVLDetectWeblogSettingsOperation() = default;

// This block and the endpoint confirmation are stored without a lock and read while the operation
// runs, so both have to be set before it starts.
void NVLDetectWeblogSettingsOperation::setDetectionCompletionBlock(
    std::function<void(const std::optional<nvl::Error>&)> block)
{
    m_completion = std::move(block);
}

void NVLDetectWeblogSettingsOperation::setEndpointConfirmation(EndpointConfirmation confirmation)
{
    m_confirmation = std::move(confirmation);
}

void NVLDetectWeblogSettingsOperation::cancel()
{
    // main waits inside its requests and looks at isCancelled only between steps, so the session
    // has to be cancelled as well as the operation.
    m_session.cancel();
    nvl::Operation::cancel();
}

void NVLDetectWeblogSettingsOperation::main()
{
    // A cancelled operation ends without an error; a weblog that could not be loaded is an error.
    if (isCancelled() || !m_weblog) {
        finishWithError(isCancelled() ? std::nullopt : std::optional<nvl::Error>(detectionError()));
        return;
    }
    auto discovered = discoveryURLFromHomePage();
    if (!discovered) {
        finishWithError(discovered.error());
        return;
    }
    // A cancel that came during the first fetch stops here, before the second request goes out.
    if (isCancelled()) {
        finishWithError(std::nullopt);
        return;
    }
    auto detailed = fetchDetailsFromDiscoveredURL(*discovered);
    finishWithError(detailed ? std::nullopt : std::optional<nvl::Error>(detailed.error()));
}

// Returns the body, and gives the final address and the text encoding through the two references,
// which are written only on success.
nvl::Result<QByteArray> NVLDetectWeblogSettingsOperation::get(const QUrl& url, QUrl& finalURL, QString& encoding)
{
    QByteArray body;
    auto response = m_session.dataForRequest(nvl::HTTPRequest(url), body);
    if (!response) {
        return nvl::Unexpected(response.error());
    }
    // A request that fails outright keeps its own error, while an answer such as 404 becomes
    // CannotDetect.
    if (response->statusCode >= 400) {
        return nvl::Unexpected(detectionError());
    }
    // The response's own address is preferred to the one asked for, because the callers resolve
    // relative links against it.
    finalURL = response->url.isEmpty() ? url : response->url;
    encoding = response->textEncodingName();
    return body;
}

nvl::Result<QUrl> NVLDetectWeblogSettingsOperation::discoveryURLFromHomePage()
{
    QUrl pageURL;
    QString encoding;
    auto page = get(m_siteURL, pageURL, encoding);
    if (!page) {
        return nvl::Unexpected(page.error());
    }
    auto document = nvl::XMLDocument::fromHTMLData(RetrievalSession::pageAsUTF8(*page, encoding));
    if (!document) {
        return nvl::Unexpected(document.error());
    }
    const auto titles = document->nodesForXPath(QStringLiteral("/html/head/title"));
    const QString title = titles && !titles->isEmpty() ? titles->first().stringValue() : QString();
    // The object belongs to the private context, so it is changed on that context's queue. The
    // name stays unsaved if a later step fails.
    m_privateContext->performAndWait([&] { m_weblog->setName(title); });
    const auto links = document->nodesForXPath(QStringLiteral("/html/head/link"));
    if (links) {
        for (const nvl::XMLNode& node : *links) {
            const nvl::XMLElement link = node.toElement();
            // Both attributes must match exactly, case included, and the first such link in the
            // page wins. With a page at /blog/, the href "rsd.xml" leads to /blog/rsd.xml.
            if (link.attributeValue(QStringLiteral("type")) == QLatin1StringView("application/rsd+xml") &&
                link.attributeValue(QStringLiteral("rel")) == QLatin1StringView("EditURI")) {
                // A relative address is the page's own.
                return pageURL.resolved(QUrl(link.attributeValue(QStringLiteral("href")).trimmed()));
            }
        }
    }
    // Reached when the query for links fails as well as when no link matches.
    return nvl::Unexpected(detectionError());
}

nvl::Result<void> NVLDetectWeblogSettingsOperation::fetchDetailsFromDiscoveredURL(const QUrl& url)
{
    QUrl documentURL;
    QString encoding;
    auto data = get(url, documentURL, encoding);
    if (!data) {
        return nvl::Unexpected(data.error());
    }
    nvl::XMLParseOptions options;
    // The parser accepts at most 1 MiB (1,048,576 bytes).
    options.maximumSize = 1024 * 1024;
    auto document = nvl::XMLDocument::fromData(*data, options);
    if (!document) {
        return nvl::Unexpected(document.error());
    }
    auto apis = document->nodesForXPath(localPath({"rsd", "service", "apis", "api"}));
    nvl::XMLElement chosen;
    // A failed query counts as an empty list, which leaves chosen null and ends in CannotDetect
    // below.
    for (const nvl::XMLNode& node : apis ? *apis : QList<nvl::XMLNode>()) {
        const nvl::XMLElement api = node.toElement();
        // An interface needs both an accepted name and the preferred mark. If the preferred one
        // has another name, detection fails even when an accepted one is listed without the mark.
        if (AcceptedAPINames.contains(api.attributeValue(QStringLiteral("name"))) &&
            api.attributeValue(QStringLiteral("preferred")) == QLatin1StringView("true")) {
            chosen = api;
            break;
        }
    }
    if (chosen.isNull()) {
        return nvl::Unexpected(detectionError());
    }
    // XPath's string() takes the text of the first match and gives an empty string when there is
    // none, so a missing engine name is not an error.
    const auto engine =
        document->stringForXPath(QStringLiteral("string(%1)").arg(localPath({"rsd", "service", "engineName"})));
    const QString engineName = engine ? engine->trimmed() : QString();
    const QUrl endpoint = documentURL.resolved(QUrl(chosen.attributeValue(QStringLiteral("apiLink")).trimmed()));
    // The endpoint receives the password with every call: another host, or no TLS, only when the
    // user agrees.
    const bool sameHost = endpoint.host().compare(m_siteURL.host(), Qt::CaseInsensitive) == 0;
    const bool secure = endpoint.scheme().compare(QLatin1StringView("https"), Qt::CaseInsensitive) == 0;
    if ((!sameHost || !secure) && !(m_confirmation && m_confirmation(endpoint))) {
        return nvl::Unexpected(nvl::Error(
            NVLDetectWeblogSettingsOperationErrorDomain, NVLDetectWeblogSettingsOperationError::EndpointNotConfirmed,
            QCoreApplication::translate("Localizable",
                                        "The weblog’s API address “%1” is on another server or not secure, and was "
                                        "not used.")
                .arg(endpoint.toDisplayString(QUrl::RemoveUserInfo))));
    }
    m_privateContext->performAndWait([&] {
        // Zero means that no software was recognised. The engine name is tried first; if it is
        // missing or unknown, the interface's name, such as "MovableType", decides.
        qint64 software = engineName.isEmpty() ? 0 : NVLWeblog::weblogSoftwareForEngineName(engineName);
        if (software == 0) {
            software = NVLWeblog::weblogSoftwareForAPIName(chosen.attributeValue(QStringLiteral("name")));
        }
        m_weblog->setSoftware(software);
        m_weblog->setEndpointURL(endpoint);
        m_weblog->setBlogID(chosen.attributeValue(QStringLiteral("blogID")));
    });
    return nvl::ok();
}

void NVLDetectWeblogSettingsOperation::finishWithError(const std::optional<nvl::Error>& error)
{
    // Cancelling wins over both success and failure: nothing is saved and the completion is not
    // called.
    if (isCancelled()) {
        finish();
        return;
    }
    // Starts as the caller's error. After a successful detection, a failed save takes its place,
    // so the completion does not report success for settings that were not saved.
    std::optional<nvl::Error> reported = error;
    if (!error) {
        m_privateContext->performAndWait([&] {
            if (m_privateContext->hasChanges()) {
                if (auto saved = m_privateContext->save(); !saved) {
                    reported = saved.error();
                }
            }
        });
    }
    if (m_completion) {
        // The completion and the error are captured by value, so the block does not need this
        // operation to be alive when the main queue runs it.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock(
            [completion = m_completion, reported] { completion(reported); });
    }
    // An asynchronous operation ends only through finish(), so each path through this method has
    // to call it once.
    finish();
}
