/*
 * Carries out the scripting verbs on library objects and reports each failure as an nvl::Error in
 * place of a result. Moving, deleting, publishing, saving and reloading are free functions that
 * answer on return. Making an item is a command object, because reading the attributes of a
 * podcast enclosure goes through a queue and the answer then comes later through the completion.
 * The verbs that take an AutomationEnvironment first check that the library is there and not
 * closing; saving needs only the feed and a path.
 */
#include "automation/ScriptingCommands.h"

#include "automation/NVLFeedIntentHandlers.h"
#include "automation/ObjectPaths.h"
#include "automation/ScriptingModel.h"

#include "library/LibraryAccess.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLReloader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "retrieval/NVLFetchEnclosureAttributesOperation.h"
#include "useroperations/FolderItemOperations.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/PublishOperations.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDir>

namespace ScriptingCommands {

namespace {

// These are free functions without a QObject's tr(), so the translation context is given by name;
// changing it would detach the existing translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("ScriptingCommands", text);
}

// The order matters: the access object is tested before it is asked for its library, and an unset
// isClosing counts as not closing.
bool libraryLoaded(const AutomationEnvironment& environment)
{
    return environment.library && environment.library->library() && !(environment.isClosing && environment.isClosing());
}

// Names the object for error texts. A null object fails each cast and gets the general name at the
// end, so callers may report on it without a check of their own.
QString className(const NVLLibraryObject* object)
{
    if (dynamic_cast<const NVLFeedItem*>(object)) {
        return QStringLiteral("NVLFeedItem");
    }
    if (const auto* folder = dynamic_cast<const NVLFolder*>(object)) {
        return folder->isRootFolder() ? QStringLiteral("NVLRootFolder") : QStringLiteral("NVLFolder");
    }
    if (dynamic_cast<const NVLFeed*>(object)) {
        return QStringLiteral("NVLFeed");
    }
    return QStringLiteral("NVLLibraryObject");
}

} // namespace

nvl::Error scriptError(int number, const QString& text)
{
    return nvl::Error(ScriptErrorDomain, number, text);
}

// On success the answer is the same object that was passed in, whether or not it had to be moved.
nvl::Result<NVLLibraryObject*> move(const AutomationEnvironment& environment, NVLLibraryObject* object,
                                    NVLLibraryObject* destination)
{
    if (!libraryLoaded(environment)) {
        return nvl::Unexpected(scriptError(Failed, tr("Library not loaded.")));
    }
    // A null destination fails the cast too and gets the same answer as one that is not a folder.
    auto* folder = dynamic_cast<NVLFolder*>(destination);
    if (!folder) {
        return nvl::Unexpected(scriptError(NotAFolder, tr("Destination is not a folder.")));
    }
    // The folder itself is compared separately from its contents: with B inside A, moving A into A
    // is caught by the first test and A into B by the second.
    if (auto* moved = dynamic_cast<NVLFolder*>(object); moved && (moved == folder || moved->containsFolder(folder))) {
        return nvl::Unexpected(scriptError(NotPermitted, tr("Cannot move a folder into a folder that it contains.")));
    }
    auto* item = dynamic_cast<NVLFolderItem*>(object);
    // The root folder is a folder but has no place to be moved to, so it is refused along with
    // objects, null included, that are no NVLFolderItem.
    if (!item || (dynamic_cast<NVLFolder*>(object) && static_cast<NVLFolder*>(object)->isRootFolder())) {
        return nvl::Unexpected(scriptError(NotPermitted, tr("Cannot move a %1").arg(className(object))));
    }
    // An object already in the destination is left untouched and counts as moved, so repeating the
    // command succeeds.
    if (item->parentFolder() != folder) {
        if (const nvl::Result<void> moved = FolderItemOperations::moveFolderItems({item}, folder, 0); !moved) {
            return nvl::Unexpected(scriptError(Failed, moved.error().localizedDescription()));
        }
    }
    return object;
}

nvl::Result<QString> deleteObject(const AutomationEnvironment& environment, NVLLibraryObject* object)
{
    if (!libraryLoaded(environment)) {
        return nvl::Unexpected(scriptError(Failed, tr("Library not loaded.")));
    }
    // Taken before the removal, because the caller is answered with the path of an object that is
    // then gone from the library.
    const QString path = ScriptingModel::objectPath(object);
    if (auto* item = dynamic_cast<NVLFeedItem*>(object)) {
        if (const nvl::Result<void> removed = ItemOperations::removeItems(item->feed(), {item}, false, {}); !removed) {
            return nvl::Unexpected(scriptError(Failed, removed.error().localizedDescription()));
        }
        return path;
    }
    if (auto* feed = dynamic_cast<NVLFeed*>(object)) {
        if (const nvl::Result<void> removed = FolderItemOperations::removeFolderItems({feed}); !removed) {
            return nvl::Unexpected(scriptError(Failed, removed.error().localizedDescription()));
        }
        return path;
    }
    // Folders end up here as well, since only items and feeds have a branch above.
    return nvl::Unexpected(scriptError(NotPermitted, tr("Cannot delete a %1").arg(className(object))));
}

// Success means only that the request was not refused, not that the feed has reached its server.
nvl::Result<void> publish(const AutomationEnvironment& environment, NVLFeed* feed)
{
    // A missing publishing environment gets the same answer as a library that is not loaded; the
    // check must precede the dereference below.
    if (!libraryLoaded(environment) || !environment.publishing) {
        return nvl::Unexpected(scriptError(Failed, tr("Library not loaded.")));
    }
    const PublishOperations::Answer answer = PublishOperations::publishFeed(*environment.publishing, feed);
    if (answer.kind != PublishOperations::Answer::Kind::Refused) {
        return {};
    }
    switch (answer.reason) {
    // A script's publish waits in the queue for the network: never refused for it.
    case PublishOperations::Refusal::Offline:
    case PublishOperations::Refusal::AlreadyBeingPublished:
        return nvl::Unexpected(scriptError(Failed, tr("The feed is already being published.")));
    case PublishOperations::Refusal::FailedToValidate:
        return nvl::Unexpected(scriptError(Failed, tr("This feed has validation errors and cannot be published.")));
    case PublishOperations::Refusal::NotSetUp:
        break;
    }
    // Reached by the break for NotSetUp, and by any reason the switch does not list, so the
    // function ends with an error in both cases.
    return nvl::Unexpected(scriptError(Failed, tr("Publishing is not set up for this feed.")));
}

nvl::Result<QString> save(NVLFeed* feed, const QString& path)
{
    if (path.isEmpty()) {
        return nvl::Unexpected(scriptError(Failed, tr("No file specified.")));
    }
    // A relative path would be resolved against this application's working directory, which need
    // not be the script's.
    if (!QDir::isAbsolutePath(path)) {
        return nvl::Unexpected(scriptError(Failed, tr("The file must be named by an absolute path.")));
    }
    NVLFeedXMLWriter::Options options;
    options.usePublishPreferences = false;
    if (const nvl::Result<void> written = NVLFeedXMLWriter::writeToURL(*feed, QUrl::fromLocalFile(path), options);
        !written) {
        return nvl::Unexpected(scriptError(Failed, written.error().localizedDescription()));
    }
    return path;
}

nvl::Result<void> reload(const AutomationEnvironment& environment, NVLFeed* feed, const QString& path)
{
    if (!libraryLoaded(environment)) {
        return nvl::Unexpected(scriptError(Failed, tr("Library not loaded.")));
    }
    if (path.isEmpty()) {
        return nvl::Unexpected(scriptError(Failed, tr("No file specified.")));
    }
    // The file is read before the child context is made, so an unreadable file ends the command
    // without touching the feed.
    const nvl::Result<QByteArray> data = readFeedFile(path);
    if (!data) {
        return nvl::Unexpected(scriptError(Failed, data.error().localizedDescription()));
    }
    // Merged in a child of the main context and saved once, so that a failed reload leaves the
    // feed as it was; the GUI thread waits on no other thread.
    nvl::ManagedObjectContext child(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    // The parent has to be set first: the lookup by object ID and the later save both go through
    // it.
    child.setParentContext(environment.library->mainContext());
    // The feed passed in belongs to another context, so the child gets its own instance by object
    // ID. Merging into the original pointer would change the main context directly and lose the
    // protection of the single save.
    auto* childFeed = dynamic_cast<NVLFeed*>(child.objectWithID(feed->objectID()));
    if (!childFeed) {
        return nvl::Unexpected(scriptError(Failed, tr("The feed cannot be found.")));
    }
    if (const nvl::Result<void> reloaded = NVLFeedXMLReloader::reloadFromData(*childFeed, *data); !reloaded) {
        return nvl::Unexpected(scriptError(Failed, reloaded.error().localizedDescription()));
    }
    // Until this call the merge exists only in the child; the returns above drop the child with
    // its changes.
    if (const nvl::Result<void> saved = child.save(); !saved) {
        return nvl::Unexpected(scriptError(Failed, saved.error().localizedDescription()));
    }
    return {};
}

} // namespace ScriptingCommands

using namespace ScriptingCommands;

NVLCreateCommand::NVLCreateCommand(AutomationEnvironment environment) : m_environment(std::move(environment))
{
}

// Operations may still be running when the command goes away. Cancelling first keeps the wait
// short, and the wait ensures that none is still running when the queue itself is destroyed.
NVLCreateCommand::~NVLCreateCommand()
{
    if (m_attributesQueue) {
        m_attributesQueue->cancelAllOperations();
        m_attributesQueue->waitUntilAllOperationsAreFinished();
    }
}

// Made on first use, which only an enclosure in a feed with the podcast extension brings about;
// hence the null test in the destructor.
nvl::OperationQueue& NVLCreateCommand::attributesQueue()
{
    if (!m_attributesQueue) {
        m_attributesQueue = std::make_unique<nvl::OperationQueue>();
    }
    return *m_attributesQueue;
}

// Answers through the completion, before returning in every case but one: when the enclosure's
// attributes are to be read, the answer comes after that operation. Callers must therefore not
// count on having the item when this returns.
void NVLCreateCommand::perform(const QString& className, NVLLibraryObject* location, const QVariantMap& given,
                               const Completion& completion)
{
    if (!libraryLoaded(m_environment)) {
        completion(nvl::Unexpected(scriptError(Failed, tr("Library not loaded."))));
        return;
    }
    if (className != QStringLiteral("feed item")) {
        completion(nvl::Unexpected(scriptError(Failed, tr("Cannot make a %1").arg(className))));
        return;
    }
    // Every key is checked before the item exists: a misspelt one creates nothing.
    QVariantMap properties = given;
    nvl::ManagedObjectContext* context = m_environment.library->mainContext();
    // The location is only the default. A "feed" property replaces it even when it names no feed,
    // so a wrong path is refused and does not fall back to the location.
    auto* feed = dynamic_cast<NVLFeed*>(location);
    if (properties.contains(QStringLiteral("feed"))) {
        const QVariant value = properties.take(QStringLiteral("feed"));
        // The feed may come as a D-Bus object path or as plain text; toString() alone would not
        // yield the path of the former.
        const QString path = value.userType() == qMetaTypeId<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path()
                                                                                : value.toString();
        const std::optional<ObjectPaths::Target> target = ObjectPaths::parse(path);
        // A malformed path, or one to a folder or item, gives null and is answered below with "No
        // feed specified."
        feed = target && target->kind == ObjectPaths::Kind::Feed
                   ? dynamic_cast<NVLFeed*>(ScriptingModel::feedWithUniqueIdentifier(target->identifier, context))
                   : nullptr;
    }
    // A missing title reads as an empty string, so both cases meet the same refusal below.
    const QString title = properties.take(QStringLiteral("title")).toString();
    // Taken out of the map because the file has to be set before the remaining properties and
    // before its attributes can be read.
    const QString enclosurePath = properties.take(QStringLiteral("scriptEnclosureUploadFile")).toString();
    const QList<ScriptingModel::Property>& itemProperties =
        ScriptingModel::properties(ScriptingModel::Interface::FeedItem);
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        // A read-only property is refused just like an unknown one. Since this loop precedes the
        // title check, {"titel": "A"} is reported as a wrong key and not as a missing title.
        const bool settable = std::any_of(itemProperties.cbegin(), itemProperties.cend(), [&](const auto& property) {
            return property.name == it.key() && property.writable;
        });
        if (!settable) {
            completion(nvl::Unexpected(nvl::Error(ScriptingModel::InvalidArgumentsDomain, 0,
                                                  QStringLiteral("%1: not a property of a feed item").arg(it.key()))));
            return;
        }
    }
    if (!enclosurePath.isEmpty() && !QDir::isAbsolutePath(enclosurePath)) {
        completion(nvl::Unexpected(nvl::Error(ScriptingModel::InvalidArgumentsDomain, 0,
                                              QStringLiteral("scriptEnclosureUploadFile: expected an absolute path"))));
        return;
    }
    if (!feed) {
        completion(nvl::Unexpected(scriptError(Failed, tr("No feed specified."))));
        return;
    }
    if (title.isEmpty()) {
        completion(nvl::Unexpected(scriptError(Failed, tr("No title specified."))));
        return;
    }
    auto made = ItemOperations::newItem(feed, false);
    if (!made) {
        completion(nvl::Unexpected(scriptError(Failed, made.error().localizedDescription())));
        return;
    }
    NVLFeedItem* item = *made;
    item->setTitle(title);
    // From here a refused value leaves the new item in the feed.
    auto setRest = [properties, item, completion] {
        // QVariantMap iterates in key order, not in the order the script gave. The first refused
        // value ends the loop, and the values before it stay set.
        for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
            if (const nvl::Result<void> set = ScriptingModel::setValue(item, it.key(), it.value()); !set) {
                completion(nvl::Unexpected(set.error()));
                return;
            }
        }
        completion(item);
    };
    if (enclosurePath.isEmpty()) {
        setRest();
        return;
    }
    // Comes before the steps below, which look at the item's enclosure.
    if (const nvl::Result<void> taken =
            ScriptingModel::setValue(item, QStringLiteral("scriptEnclosureUploadFile"), enclosurePath);
        !taken) {
        completion(nvl::Unexpected(taken.error()));
        return;
    }
    const NVLFeedSettings* settings = feed->settings();
    // A failed signature is only logged: the item is still made and the script gets no error for
    // it.
    if (settings && settings->useSparkleExtension() && item->enclosure() && item->enclosure()->sparkleEnclosure()) {
        if (const nvl::Result<void> signed_ = item->enclosure()->sparkleEnclosure()->generateSignaturesForFileAtURL(
                QUrl::fromLocalFile(enclosurePath));
            !signed_) {
            qWarning("Couldn't generate Sparkle signatures: %s",
                     qUtf8Printable(signed_.error().localizedDescription()));
        }
    }
    if (!settings || !settings->usePodcastsExtension()) {
        setRest();
        return;
    }
    // The options set on the operation from here on must be complete before it is queued at the
    // end, as it may start at once.
    const auto operation =
        NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(QUrl::fromLocalFile(enclosurePath));
    operation->setIncludePodcastAttributes(true);
    operation->setFetchChapters(settings->usePodloveExtension());
    const NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    // Without publishing or image settings the answer is false, and no chapter images are asked
    // for.
    operation->setIncludeChapterImages(publishing && publishing->imageSettings() &&
                                       publishing->imageSettings()->uploadChapterImages());
    // The attributes are applied on the GUI thread, where the item lives; the answer waits for them.
    operation->setCompletionQueue(nvl::OperationQueue::mainQueue());
    // The item can be deleted while the file is being read, so the block looks it up again by ID.
    // It does not capture the command itself, but it does hold the library pointer, which has to
    // outlive the operation.
    const nvl::ManagedObjectID itemID = item->objectID();
    LibraryAccess* library = m_environment.library;
    operation->setFetchCompletionBlock([library, itemID, setRest, completion](nvl::Result<QVariantMap> attributes) {
        nvl::ManagedObjectContext* main = library->mainContext();
        auto* probed = main ? dynamic_cast<NVLFeedItem*>(main->objectWithID(itemID)) : nullptr;
        // Must stand before setRest(), which works on the item pointer captured when the item was
        // made.
        if (!probed || probed->isDeleted()) {
            completion(nvl::Unexpected(scriptError(Failed, tr("The new item was removed meanwhile."))));
            return;
        }
        // An unreadable file does not fail the command: the item stays without these attributes,
        // and the script's own values are still set.
        if (attributes) {
            if (NVLPodcastItemAttributes* podcast = probed->podcastAttributes()) {
                // The cast cuts off fractions, so 61.9 becomes 61; a missing duration reads as 0
                // and is stored as such.
                podcast->setDuration(qint64(attributes->value(QStringLiteral("duration")).toDouble()));
            }
            probed->processChaptersFromFetchedAttributes(*attributes);
            probed->recordEnclosureFileReading(*attributes);
        } else {
            qWarning("Cannot read the enclosure's attributes: %s",
                     qUtf8Printable(attributes.error().localizedDescription()));
        }
        // Runs after the file's attributes are applied, so where both give the same property the
        // script's value stands.
        setRest();
    });
    attributesQueue().addOperation(operation);
}
