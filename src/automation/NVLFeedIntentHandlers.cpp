/*
 * Carries out the intents that search the library and export, trim, publish or reload feeds,
 * turning parsed parameters into fetches and operations and answering through a completion. Each
 * handle() first asks library() whether work is possible and answers Failure if it is not. Feeds
 * and items are looked up by identifier in the main context, while a reload looks its feed up in a
 * child context. Replies carry converted values instead of model objects. A reload from the
 * network answers after handle() has returned, from a block run by an operation on the handler's
 * own queue; the other paths answer before it returns.
 */
#include "automation/NVLFeedIntentHandlers.h"

#include "automation/IntentConversions.h"

#include "model/NVLFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feedxml/NVLFeedXMLReloader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "retrieval/NVLReloadFeedOperation.h"
#include "retrieval/RetrievalSession.h"
#include "text/StringExtensions.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/PublishOperations.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

using namespace IntentConversions;
using nvl::Predicate;

namespace {

// Text criteria ignore case and accents: "cafe" finds "Café".
constexpr int TextOptions = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;

// Runs one fetch and keeps the objects of type T in the order the fetch gave them. A failed fetch
// is logged and gives an empty list, so a caller sees the same result as for a search without
// matches.
template <class T>
QList<T*> fetchAll(nvl::ManagedObjectContext* context, const QString& entity, const Predicate& predicate)
{
    nvl::FetchRequest request(entity);
    request.setPredicate(predicate);
    const auto fetched = context->fetch(request);
    QList<T*> result;
    if (!fetched) {
        qWarning("Cannot search the library: %s", qUtf8Printable(fetched.error().localizedDescription()));
        return result;
    }
    for (nvl::ManagedObject* object : *fetched) {
        // An object of another class gives null here and is left out, so callers need not test the
        // pointers in the list.
        if (auto* typed = dynamic_cast<T*>(object)) {
            result.append(typed);
        }
    }
    return result;
}

// The context is part of the key by which a translation is found: texts used here must be listed
// under NVLIntentHandler, or they appear untranslated.
QString tr(const char* text)
{
    return QCoreApplication::translate("NVLIntentHandler", text);
}

} // namespace

// FindFeeds

void NVLFindFeedsIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    // Tested before any parameter is read, because the lookups below need the library's main
    // context.
    if (!library()) {
        completion(NVLFindFeedsIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    // The criteria are joined with AND, so each one added narrows the search.
    QList<Predicate> criteria;
    // Adds a criterion only for a text that is not empty. An absent key also reads as an empty
    // text, so absent and empty parameters alike leave the search as it is.
    auto contains = [&](const char* key, const char* keyPath) {
        const QString text = intent.text(QLatin1String(key));
        if (!text.isEmpty()) {
            criteria.append(
                Predicate::compare(QLatin1String(keyPath), Predicate::Operator::Contains, text, TextOptions));
        }
    };
    // A feed's name is its stored name or, where none is stored (most feeds), its channel title:
    // compared as NVLFeed::name() answers it and the reply shows it.
    const QString name = intent.text(QStringLiteral("name"));
    if (!name.isEmpty()) {
        // A missing name may be stored as null or as an empty text; both count as no stored name.
        const Predicate noStoredName =
            Predicate::equal(QStringLiteral("name"), QVariant()) || Predicate::equal(QStringLiteral("name"), QString());
        // Searching for "news" does not find a feed stored as "Work" whose channel title is
        // "News", since the stored name takes the title's place. A feed with that title and no
        // stored name is found.
        criteria.append(Predicate::compare(QStringLiteral("name"), Predicate::Operator::Contains, name, TextOptions) ||
                        (noStoredName && Predicate::compare(QStringLiteral("channel.title"),
                                                            Predicate::Operator::Contains, name, TextOptions)));
    }
    // Unlike the name above, this looks at the channel title whether or not a name is stored:
    // "news" finds the feed called "Work" here.
    contains("title", "channel.title");
    contains("descriptionText", "channel.descriptionText");
    if (intent.has(QStringLiteral("link"))) {
        // Addresses are compared whole, not by a part of them as the texts are.
        criteria.append(Predicate::equal(QStringLiteral("channel.link"), intent.url(QStringLiteral("link"))));
    }
    if (intent.has(QStringLiteral("folder"))) {
        NVLFolder* folder = folderWithIdentifier(intent.identifier(QStringLiteral("folder")), mainContext());
        // Objects are compared by their object ID, and a null value stands for no parent. An
        // identifier that finds no folder therefore asks for the feeds that lie in no folder.
        criteria.append(folder
                            ? Predicate::equal(QStringLiteral("parentFolder"), QVariant::fromValue(folder->objectID()))
                            : Predicate::equal(QStringLiteral("parentFolder"), QVariant()));
    }
    // The fetch comes before the address check, so feed addresses are worked out only for feeds
    // that already meet the other criteria.
    QList<NVLFeed*> feeds = fetchAll<NVLFeed>(mainContext(), NVLFeed::entityName(), Predicate::andPredicate(criteria));
    // The feed address is worked out from the publishing settings, not stored: compared here.
    if (intent.has(QStringLiteral("feedURL"))) {
        const QUrl feedURL = intent.url(QStringLiteral("feedURL"));
        // A feed without publishing settings has no address to compare and is dropped. That test
        // must stay first, as the second one follows the pointer.
        feeds.removeIf([&](const NVLFeed* feed) {
            return !feed->publishingSettings() || feed->publishingSettings()->feedURL() != feedURL;
        });
    }
    QList<NVLIntentsFeed> converted;
    for (const NVLFeed* feed : feeds) {
        converted.append(intentsFeed(feed));
    }
    // A search without matches is still a success, with an empty list of feeds.
    NVLFindFeedsIntentResponse response(NVLIntentResponse::Success);
    response.setFeeds(converted);
    completion(response);
}

std::optional<NVLIntentHandler::Options> NVLFindFeedsIntentHandler::provideOptions(const QString& parameter,
                                                                                   const IntentParameters&)
{
    // No value means that this handler offers no choices for the parameter; the empty list further
    // down means that it does, but has none at the moment.
    if (parameter != QStringLiteral("folder")) {
        return std::nullopt;
    }
    if (!mainContext()) {
        return Options(QList<QVariantMap>());
    }
    QList<NVLFolder*> folders = fetchAll<NVLFolder>(mainContext(), NVLFolder::entityName(), Predicate());
    QCollator collator;
    // Runs of digits are compared as numbers: "Folder 2" comes before "Folder 10", which plain
    // text order would turn round.
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so folders whose names compare as equal keep the order of the fetch.
    std::stable_sort(folders.begin(), folders.end(), [&](const NVLFolder* a, const NVLFolder* b) {
        return collator.compare(a->name(), b->name()) < 0;
    });
    QList<QVariantMap> options;
    for (const NVLFolder* folder : folders) {
        options.append(intentsFolder(folder).toVariantMap());
    }
    return Options(options);
}

// FindItems

void NVLFindItemsIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    if (!library()) {
        completion(NVLFindItemsIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    const NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), mainContext());
    // The feed criterion is always present. A feed that is not found does not widen the search to
    // the whole library: the criterion then asks for items that belong to no feed.
    QList<Predicate> criteria{feed ? Predicate::equal(QStringLiteral("feed"), QVariant::fromValue(feed->objectID()))
                                   : Predicate::equal(QStringLiteral("feed"), QVariant())};
    // Unlike the feed search, an empty text is a given value and takes part.
    if (intent.has(QStringLiteral("title"))) {
        criteria.append(Predicate::compare(QStringLiteral("title"), Predicate::Operator::Contains,
                                           intent.text(QStringLiteral("title")), TextOptions));
    }
    if (intent.has(QStringLiteral("link"))) {
        criteria.append(Predicate::equal(QStringLiteral("link"), intent.url(QStringLiteral("link"))));
    }
    if (intent.has(QStringLiteral("uniqueID"))) {
        // The parameter uniqueID is matched against the stored guid, as a whole and not by a part
        // of it.
        criteria.append(Predicate::equal(QStringLiteral("guid"), intent.text(QStringLiteral("uniqueID"))));
    }
    if (const std::optional<QDateTime> date = intent.date(QStringLiteral("date"))) {
        // The given moment stands for its whole day in its own time zone. For 15:30 on 10 March at
        // UTC+2, start is 22:00 UTC on 9 March and end is 22:00 UTC on 10 March.
        const QDateTime start = date->date().startOfDay(date->timeZone());
        // The start of the next calendar day is asked for instead of adding 24 hours, since a day
        // on which the clocks change is shorter or longer than that.
        const QDateTime end = date->date().addDays(1).startOfDay(date->timeZone());
        criteria.append(
            Predicate::compare(QStringLiteral("pubDate"), Predicate::Operator::GreaterOrEqual, start.toUTC()));
        // The end is left out of the range: an item dated exactly at the start of the next day
        // belongs to that day only.
        criteria.append(Predicate::compare(QStringLiteral("pubDate"), Predicate::Operator::Less, end.toUTC()));
    }
    if (intent.has(QStringLiteral("descriptionText"))) {
        criteria.append(Predicate::compare(QStringLiteral("descriptionText"), Predicate::Operator::Contains,
                                           intent.text(QStringLiteral("descriptionText")), TextOptions));
    }
    if (intent.has(QStringLiteral("enclosureURL"))) {
        criteria.append(Predicate::equal(QStringLiteral("enclosure.url"), intent.url(QStringLiteral("enclosureURL"))));
    }
    QList<NVLIntentsFeedItem> converted;
    for (const NVLFeedItem* item :
         fetchAll<NVLFeedItem>(mainContext(), NVLFeedItem::entityName(), Predicate::andPredicate(criteria))) {
        converted.append(intentsItem(item));
    }
    NVLFindItemsIntentResponse response(NVLIntentResponse::Success);
    response.setItems(converted);
    completion(response);
}

std::optional<NVLResolutionResult> NVLFindItemsIntentHandler::resolve(const QString& parameter,
                                                                      const IntentParameters& intent)
{
    // resolveFeed answers needsValue for a feed that is absent or cannot be found, so the caller
    // can ask for one before handle() runs.
    return parameter == QStringLiteral("feed") ? std::optional(resolveFeed(intent)) : std::nullopt;
}

std::optional<NVLIntentHandler::Options> NVLFindItemsIntentHandler::provideOptions(const QString& parameter,
                                                                                   const IntentParameters&)
{
    // True asks for the collator's order of names, in which "Feed 2" precedes "Feed 10".
    return parameter == QStringLiteral("feed") ? std::optional(Options(feedOptions(true))) : std::nullopt;
}

// ExportFeed

nvl::Result<QByteArray> exportedFeedData(NVLFeed& feed)
{
    // The writer works on a file address, so the document passes through a temporary file. From
    // the moment the path is chosen, each way out of this function must remove that file.
    const QString folder = nvl::FileUtilities::privateTemporaryFolder();
    if (folder.isEmpty()) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("NSCocoaErrorDomain"), 513, tr("The temporary folder could not be made.")));
    }
    const QString path =
        QDir(folder).filePath(StringExtensions::makeFilenameUniqueInDirectory(QStringLiteral("Export.xml"), folder));
    NVLFeedXMLWriter::Options options;
    options.usePublishPreferences = false;
    const nvl::Result<void> written = NVLFeedXMLWriter::writeToURL(feed, QUrl::fromLocalFile(path), options);
    if (!written) {
        // A write that failed midway may have left part of the document behind.
        QFile::remove(path);
        return nvl::Unexpected(written.error());
    }
    // Our own file, of the feed's size: the cap is only there because the reader wants one.
    nvl::Result<QByteArray> data = nvl::FileUtilities::readFile(path, qint64(1) << 40);
    // The result already holds the bytes, so the file can go. It is removed without looking at the
    // result, which covers a failed read as well.
    QFile::remove(path);
    return data;
}

void NVLExportFeedIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    if (!library()) {
        completion(NVLExportFeedIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), mainContext());
    // handle() looks the feed up itself and does not count on resolve() having been called first.
    if (!feed) {
        completion(
            NVLExportFeedIntentResponse::exportFailedIntentResponseWithExportError(tr("The feed cannot be found.")));
        return;
    }
    const nvl::Result<QByteArray> data = exportedFeedData(*feed);
    if (!data) {
        NVLExportFeedIntentResponse response =
            NVLExportFeedIntentResponse::exportFailedIntentResponseWithExportError(data.error().localizedDescription());
        // The feed is known by now, so this failure names it, unlike the one above.
        response.setFeed(intentsFeed(feed));
        completion(response);
        return;
    }
    // The name handed back is only a name: a shared feed's owner may have set "../../x".
    QString name =
        QFileInfo(feed->publishingSettings() ? feed->publishingSettings()->serverFilename() : QString()).fileName();
    // fileName() keeps what follows the last slash: "a/b.xml" gives "b.xml", "a/" gives an empty
    // name and "../.." gives "..". The last two cannot name a file, so the fixed name takes their
    // place, as it does for a feed without publishing settings.
    if (name.isEmpty() || name == QStringLiteral("..") || name == QStringLiteral(".")) {
        name = QStringLiteral("feed.xml");
    }
    NVLExportFeedIntentResponse response(NVLIntentResponse::Success);
    // The file travels as bytes with a name and a type; the temporary file it came from has
    // already been removed.
    response.setFile(AutomationFile{name, QStringLiteral("application/xml"), *data});
    response.setFeed(intentsFeed(feed));
    completion(response);
}

std::optional<NVLResolutionResult> NVLExportFeedIntentHandler::resolve(const QString& parameter,
                                                                       const IntentParameters& intent)
{
    return parameter == QStringLiteral("feed") ? std::optional(resolveFeed(intent)) : std::nullopt;
}

std::optional<NVLIntentHandler::Options> NVLExportFeedIntentHandler::provideOptions(const QString& parameter,
                                                                                    const IntentParameters&)
{
    return parameter == QStringLiteral("feed") ? std::optional(Options(feedOptions(true))) : std::nullopt;
}

// RemoveItems

void NVLRemoveItemsIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    if (!library()) {
        completion(NVLRemoveItemsIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    // By feed, in the order they were named; items that are not found are skipped.
    QList<NVLFeed*> feeds;
    // A hash has no fixed order, so the list above records the order in which feeds first appear.
    // For the items a1, b1, a1, a2 the list is A, B and the hash holds a1, a2 for A and b1 for B.
    QHash<NVLFeed*, QList<NVLFeedItem*>> itemsByFeed;
    for (const QString& identifier : intent.identifiers(QStringLiteral("items"))) {
        NVLFeedItem* item = itemWithIdentifier(identifier, mainContext());
        // value() gives an empty list for a new feed without adding its key. The contains() test
        // below relies on this: operator[] would add the key here, and the feed would then never
        // enter the list. An item without a feed cannot be grouped, and one named twice is taken
        // once.
        if (!item || !item->feed() || itemsByFeed.value(item->feed()).contains(item)) {
            continue;
        }
        if (!itemsByFeed.contains(item->feed())) {
            feeds.append(item->feed());
        }
        itemsByFeed[item->feed()].append(item);
    }
    for (NVLFeed* feed : feeds) {
        // All the named items of a feed go in a single call.
        if (const nvl::Result<void> removed = ItemOperations::removeItems(feed, itemsByFeed.value(feed), false, {});
            !removed) {
            qWarning("Cannot remove items of %s: %s", qUtf8Printable(feed->name()),
                     qUtf8Printable(removed.error().localizedDescription()));
            // The first failure ends the run: later feeds are left untouched, and this loop does
            // not bring back items already removed from earlier ones.
            completion(NVLRemoveItemsIntentResponse(NVLIntentResponse::Failure));
            return;
        }
    }
    // Also reached when none of the identifiers led to an item, as there was then nothing to
    // remove.
    completion(NVLRemoveItemsIntentResponse(NVLIntentResponse::Success));
}

// PublishFeed

void NVLPublishFeedIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    // The publishing service is dereferenced below, so it is required along with the library.
    if (!library() || !environment().publishing) {
        completion(NVLPublishFeedIntentResponse(NVLIntentResponse::Failure));
        return;
    }
    NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), mainContext());
    // Converted before the publish is requested, so the reply shows the feed as it was at that
    // point. A feed that is not found gives a default value, which the refusals hand back too.
    const NVLIntentsFeed converted = feed ? intentsFeed(feed) : NVLIntentsFeed();
    const PublishOperations::Answer answer = PublishOperations::publishFeed(*environment().publishing, feed);
    // Any answer but a refusal is a success, so Success tells the caller that the request was
    // taken, not that the upload has ended.
    if (answer.kind != PublishOperations::Answer::Kind::Refused) {
        NVLPublishFeedIntentResponse response(NVLIntentResponse::Success);
        response.setFeed(converted);
        completion(response);
        return;
    }
    // Nothing after the switch answers, so each case must end by calling completion. Without a
    // default case, compilers can warn about a reason that is added to the enumeration and not
    // handled here.
    switch (answer.reason) {
    // A script's publish waits in the queue for the network: never refused for it.
    case PublishOperations::Refusal::Offline:
    case PublishOperations::Refusal::AlreadyBeingPublished:
        completion(NVLPublishFeedIntentResponse::alreadyBeingPublishedIntentResponseWithFeed(converted));
        return;
    case PublishOperations::Refusal::FailedToValidate:
        completion(NVLPublishFeedIntentResponse::failedToValidateIntentResponseWithFeed(converted));
        return;
    case PublishOperations::Refusal::NotSetUp:
        completion(NVLPublishFeedIntentResponse::publishingNotSetUpIntentResponseWithFeed(converted));
        return;
    }
}

std::optional<NVLResolutionResult> NVLPublishFeedIntentHandler::resolve(const QString& parameter,
                                                                        const IntentParameters& intent)
{
    return parameter == QStringLiteral("feed") ? std::optional(resolveFeed(intent)) : std::nullopt;
}

std::optional<NVLIntentHandler::Options> NVLPublishFeedIntentHandler::provideOptions(const QString& parameter,
                                                                                     const IntentParameters&)
{
    return parameter == QStringLiteral("feed") ? std::optional(Options(feedOptions(true))) : std::nullopt;
}

// ReloadFeed

nvl::Result<QByteArray> readFeedFile(const QString& path)
{
    // handle() makes the same check to choose its reply; it is repeated here for callers that come
    // straight to this function.
    if (!canAccessFileForReading(path)) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("NSCocoaErrorDomain"), 256, tr("The file could not be read.")));
    }
    return nvl::FileUtilities::readFile(path, RetrievalSession::MaximumFeedSize);
}

NVLReloadFeedIntentHandler::NVLReloadFeedIntentHandler(AutomationEnvironment environment)
    : NVLIntentHandler(std::move(environment))
{
}

NVLReloadFeedIntentHandler::~NVLReloadFeedIntentHandler()
{
    // Cancelling comes first, so that the wait is not for the full length of a reload. The wait
    // keeps the queue and this handler in place until its operations have ended.
    if (m_operationQueue) {
        m_operationQueue->cancelAllOperations();
        m_operationQueue->waitUntilAllOperationsAreFinished();
    }
}

nvl::OperationQueue& NVLReloadFeedIntentHandler::operationQueue()
{
    // A reload from a file gets by without a queue. There is no lock, so two threads must not make
    // the first call at once.
    if (!m_operationQueue) {
        m_operationQueue = std::make_unique<nvl::OperationQueue>();
    }
    return *m_operationQueue;
}

void NVLReloadFeedIntentHandler::handle(const IntentParameters& intent, const Completion& completion)
{
    using Response = NVLReloadFeedIntentResponse;
    if (!library()) {
        completion(Response(NVLIntentResponse::Failure));
        return;
    }
    // The child lasts only as long as this call, and the feed found through it must not be used
    // afterwards. A return before saveChildContext drops the child unsaved.
    const std::unique_ptr<nvl::ManagedObjectContext> child = makeChildContext();
    NVLFeed* feed = feedWithIdentifier(intent.identifier(QStringLiteral("feed")), child.get());
    // Taken before the reload, so even a successful reply shows the feed as it was beforehand.
    const NVLIntentsFeed converted = feed ? intentsFeed(feed) : NVLIntentsFeed();
    // Captures by reference and so works only during this call; the block for the network reload
    // further down has its own copies.
    auto answer = [&](Response response) {
        response.setFeed(converted);
        completion(response);
    };
    if (!feed) {
        answer(Response::cannotReloadIntentResponseWithReloadError(tr("The feed cannot be found.")));
        return;
    }
    if (intent.has(QStringLiteral("file"))) {
        const QString path = intent.path(QStringLiteral("file"));
        // Checked ahead of readFeedFile, which would refuse the same file, so that the caller gets
        // FileNotAccessible and not a general reload error.
        if (!canAccessFileForReading(path)) {
            answer(Response(Response::FileNotAccessible));
            return;
        }
        const nvl::Result<QByteArray> data = readFeedFile(path);
        if (!data) {
            answer(Response::cannotReloadIntentResponseWithReloadError(data.error().localizedDescription()));
            return;
        }
        // Changes the feed in the child context; the save that follows is a separate step with a
        // failure reply of its own.
        if (const nvl::Result<void> reloaded = NVLFeedXMLReloader::reloadFromData(*feed, *data); !reloaded) {
            answer(Response::cannotReloadIntentResponseWithReloadError(reloaded.error().localizedDescription()));
            return;
        }
        if (!saveChildContext(*child, "Cannot save changes in %1: %2")) {
            answer(Response(NVLIntentResponse::Failure));
            return;
        }
        answer(Response(NVLIntentResponse::Success));
        return;
    }
    // Without a file the feed comes from its source address. Missing settings and an empty address
    // get the same reply.
    const QUrl sourceURL = feed->settings() ? feed->settings()->sourceURL() : QUrl();
    if (sourceURL.isEmpty()) {
        answer(Response(Response::NoSourceURL));
        return;
    }
    // The operation is given the main context, since the child is gone once this call returns.
    const std::shared_ptr<NVLReloadFeedOperation> operation =
        NVLReloadFeedOperation::reloadOperationForFeed(feed, sourceURL, mainContext());
    // completion and converted are copied into the block, because it may run after this call's own
    // variables have gone. No error means success.
    operation->setReloadCompletionBlock([completion, converted](std::optional<nvl::Error> error) {
        Response response = error ? Response::cannotReloadIntentResponseWithReloadError(error->localizedDescription())
                                  : Response(NVLIntentResponse::Success);
        response.setFeed(converted);
        completion(response);
    });
    // Queued last: the operation may start at once, and a block set after that could come too
    // late.
    operationQueue().addOperation(operation);
}

std::optional<NVLResolutionResult> NVLReloadFeedIntentHandler::resolve(const QString& parameter,
                                                                       const IntentParameters& intent)
{
    return parameter == QStringLiteral("feed") ? std::optional(resolveFeed(intent)) : std::nullopt;
}

std::optional<NVLIntentHandler::Options> NVLReloadFeedIntentHandler::provideOptions(const QString& parameter,
                                                                                    const IntentParameters&)
{
    return parameter == QStringLiteral("feed") ? std::optional(Options(feedOptions(true))) : std::nullopt;
}
