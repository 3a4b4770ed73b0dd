/*
 * Runs the publishing side of the library: it queues a publish operation for a feed, answers that
 * operation's questions about host keys and passwords, sends pings and hub updates, and starts a
 * script after a publish. It also counts each feed's unpublished items on background contexts and
 * keeps a timed schedule of items dated in the future, mirrored as an archive in the store's
 * metadata. A fired timer leads back to the same queue that a publish asked for directly goes
 * through. libraryDidLoad connects the schedule to the library and updateScheduleAtStartup takes
 * the archive in; both need a loaded library. Separate mutexes guard the schedule, the running
 * counts and the two question callbacks.
 */
#include "publishing/NVLPublishingManager.h"

#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/StoreUndoSuppression.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebSubHub.h"
#include "publishing/NVLFeedUploadList.h"
#include "publishing/NVLPostPublishScript.h"
#include "publishing/NVLSessionPasswords.h"
#include "publishing/PublishingLogging.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/GuiThreadQuestion.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPSession.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/Predicate.h"
#include "platform/system/ClockChangeMonitor.h"
#include "platform/system/NetworkReachability.h"
#include "platform/system/SleepMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <mutex>

namespace {

// Read from the defaults at each call, so a changed setting applies to the next request without a
// restart. When it is on, request bodies and answers go to the publish log as well.
bool serverDebug()
{
    return nvl::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ServerDebug"));
}

// The host must be there too: an http address with an empty host is turned down just as an ftp one
// is.
bool isWebURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// Gives null both when the lookup fails and when the object is of another class, so callers need
// only one check. The pointer belongs to the context and is to be used on that context's thread.
template <class T>
T* objectWithID(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& objectID)
{
    auto object = context.existingObjectWithID(objectID);
    return object ? dynamic_cast<T*>(*object) : nullptr;
}

// The feed's items waiting for a publish, from the columns an item's state is made of: an object
// made of every item (of each feed counted at once) held the whole of a large library at launch.
// Nullopt when the rows changed between the reads of the columns.
std::optional<qint64> countUnpublishedFromColumns(nvl::ManagedObjectContext& context, const NVLFeed& feed,
                                                  const QDateTime& now)
{
    nvl::FetchRequest request(NVLFeedItem::entityName());
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue(feed.objectID())));
    QList<QVariantList> columns;
    // The order of the keys fixes the column indexes read further down: 0 is isDraft, 1 pubDate, 2
    // dateLastEdited and 3 dateLastPublished. A key added or moved here has to be followed there.
    for (const char* key : {"isDraft", "pubDate", "dateLastEdited", "dateLastPublished"}) {
        auto values = context.fetchValuesForKeyPath(request, QLatin1String(key));
        // Each key is its own fetch, and the values of one item are matched only by their
        // position. Columns of different lengths cannot be lined up, so the caller is sent to its
        // slower count over the objects.
        if (!values || (!columns.isEmpty() && values->size() != columns.first().size())) {
            return std::nullopt;
        }
        columns.append(std::move(*values));
    }
    // The feed's own values are the same for each row and are set once; the loop then overwrites
    // only the four item fields. A feed without settings leaves the defaults of Inputs in place.
    ItemPublishingStatus::Inputs inputs;
    if (const NVLFeedPublishingSettings* publishing = feed.publishingSettings()) {
        inputs.feedDateLastPublished = publishing->dateLastPublished();
        inputs.futureItemsAction = publishing->futureItemsAction();
    }
    if (const NVLFeedSettings* settings = feed.settings()) {
        inputs.feedDateLastReloaded = settings->dateLastReloaded();
    }
    qint64 count = 0;
    // columns.first() exists here, because the loop above has either appended all four columns or
    // returned. A feed without items gives four empty columns and a count of 0.
    for (qsizetype row = 0; row < columns.first().size(); ++row) {
        inputs.isDraft = columns.at(0).at(row).toBool();
        inputs.pubDate = columns.at(1).at(row).toDateTime();
        inputs.dateLastEdited = columns.at(2).at(row).toDateTime();
        inputs.dateLastPublished = columns.at(3).at(row).toDateTime();
        // Any status but 0 counts as waiting, whatever its kind: rows with the statuses 0, 2 and 1
        // add up to 2.
        count += ItemPublishingStatus::publishingStatus(inputs, now) != 0 ? 1 : 0;
    }
    return count;
}

} // namespace

// These limits also bound how long a quit can take, since the destructor waits for the
// notification queue without cancelling it.
nvl::HTTPSessionConfiguration NVLPublishingManager::defaultNotificationSessionConfiguration()
{
    nvl::HTTPSessionConfiguration configuration;
    configuration.connectTimeout = std::chrono::seconds(30);
    configuration.stallTimeout = std::chrono::seconds(60);
    // Answers are only logged.
    configuration.maximumBodySize = 1024 * 1024;
    return configuration;
}

QVariantMap NVLPublishingManager::defaultPreferences()
{
    return {{QStringLiteral("NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled"), true}};
}

// The later initialisers read m_configuration and not the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so m_configuration has to stay
// declared before m_clock, m_notificationCenter and m_libraryManager. A null clock or notification
// centre is replaced by the shared one.
NVLPublishingManager::NVLPublishingManager(Configuration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)),
      m_clock(m_configuration.clock ? m_configuration.clock : &nvl::Clock::system()),
      m_notificationCenter(m_configuration.notificationCenter ? m_configuration.notificationCenter
                                                              : &nvl::NotificationCenter::defaultCenter()),
      m_libraryManager(m_configuration.libraryManager)
{
    m_operationQueue.setName(QStringLiteral("NVLPublishingManager"));
    m_itemStatusOperationQueue.setName(QStringLiteral("NVLPublishingManagerItemStatus"));
    m_notificationQueue.setName(QStringLiteral("NVLPublishingManagerNotifications"));
    m_scriptQueue.setName(QStringLiteral("NVLPublishingManagerScripts"));
    if (m_configuration.currentDeviceIdentifier.isEmpty()) {
        m_configuration.currentDeviceIdentifier = NVLDevice::currentDeviceIdentifier();
    }
    // Comes last, because it may call networkReachabilityDidChange at once, which logs, posts a
    // notification and suspends or resumes the operation queue.
    watchSystem();
}

// Returns without connecting anything while there is no library, so it has to be called after the
// library has loaded. It may be called again: the earlier save connection is dropped first, or one
// save would be handled twice.
void NVLPublishingManager::libraryDidLoad()
{
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    NVLLibrary* library = libraryManager ? libraryManager->library() : nullptr;
    if (!library) {
        return;
    }
    const NVLDevice* device = library->scheduledFeedsDevice();
    logLine(isCurrentDeviceScheduling()
                ? QStringLiteral("Current device will publish scheduled feeds")
                : QStringLiteral("Scheduled feeds will be published by %1").arg(device ? device->name() : QString()));
    // The key path runs through the device to its identifier, the value that
    // isCurrentDeviceScheduling compares with this computer's own.
    m_deviceObservation = libraryManager->mainContext()->observe(
        library, QStringLiteral("scheduledFeedsDevice.deviceIdentifier"), [this] { scheduledFeedsDeviceDidChange(); });
    // Every context saves through the store (the main one after its save delay, the others after
    // their imports, merges and downloads); the window's own calls are not the only dating.
    disconnect(m_storeSaves);
    if (const std::shared_ptr<nvl::PersistentStore> store = libraryManager->libraryPersistentStore()) {
        // Contexts may save on threads of their own. The queued connection brings the notice to
        // this object's thread, where libraryDidSave can use the main context and fill its sets of
        // changed IDs without a lock.
        m_storeSaves = connect(
            store.get(), &nvl::PersistentStore::didSave, this,
            [this](const nvl::SaveNotification& notification) { libraryDidSave(notification); }, Qt::QueuedConnection);
    }
}

// The blocks on these queues hold this object or its log, so it cannot go before they are done.
// The publish queue is emptied first, because an operation that ends starts a count, and the count
// queue is waited for last.
NVLPublishingManager::~NVLPublishingManager()
{
    m_operationQueue.cancelAllOperations();
    // A suspended queue would not let its waiting operations finish, not even cancelled ones, and
    // the wait below would not return when the program quits without a network.
    m_operationQueue.setSuspended(false);
    m_operationQueue.waitUntilAllOperationsAreFinished();
    m_notificationQueue.waitUntilAllOperationsAreFinished();
    m_scriptQueue.waitUntilAllOperationsAreFinished();
    m_itemStatusOperationQueue.waitUntilAllOperationsAreFinished();
    std::lock_guard lock(m_scheduleMutex);
    m_scheduledItems.clear();
}

// Needs the publish queue to be running: while it is suspended, a waiting operation cannot finish.
// A count's result comes back through a queued call, so it reaches the feed only when this
// object's event loop runs again after the wait.
void NVLPublishingManager::waitUntilIdle()
{
    m_operationQueue.waitUntilAllOperationsAreFinished();
    m_itemStatusOperationQueue.waitUntilAllOperationsAreFinished();
    m_notificationQueue.waitUntilAllOperationsAreFinished();
    m_scriptQueue.waitUntilAllOperationsAreFinished();
}

// Each monitor is optional; a null one means that its kind of change is not followed.
void NVLPublishingManager::watchSystem()
{
    if (nvl::NetworkReachability* reachability = m_configuration.reachability) {
        connect(reachability, &nvl::NetworkReachability::reachabilityChanged, this,
                &NVLPublishingManager::networkReachabilityDidChange);
        // The signal tells only of changes, so the state at the start is applied by hand. Without
        // this call a start without a network would leave the queue running.
        networkReachabilityDidChange(reachability->isReachable());
    }
    if (nvl::SleepMonitor* sleepMonitor = m_configuration.sleepMonitor) {
        connect(sleepMonitor, &nvl::SleepMonitor::willSleep, this, &NVLPublishingManager::workspaceWillSleep);
        connect(sleepMonitor, &nvl::SleepMonitor::didWake, this, &NVLPublishingManager::workspaceDidWake);
    }
    if (nvl::ClockChangeMonitor* clockChanges = m_configuration.clockChanges) {
        connect(clockChanges, &nvl::ClockChangeMonitor::systemClockDidChange, this,
                &NVLPublishingManager::systemClockDidChange);
    }
}

// Callers hand over the results of schedule() and unschedule() directly; an empty one writes
// nothing.
void NVLPublishingManager::logLine(const QString& line) const
{
    if (line.isEmpty()) {
        return;
    }
    qCInfo(lcPublishing).noquote() << line;
}

// Applies to upload lists and operations made from now on; an operation already made keeps the
// step it was given. Null leaves the posting step out. The list and its operation should be made
// under the same provider, since one supplies the rule that picks the items and the other the step
// that posts them.
void NVLPublishingManager::setPublishStepProvider(std::shared_ptr<NVLPublishStepProvider> provider)
{
    m_stepProvider = std::move(provider);
}

// ---- the queue

NVLPublishFileUploads NVLPublishingManager::publishFileUploadsForFeed(NVLFeed* feed) const
{
    // The rule stays empty without a provider. With one, it captures the shared pointer, so the
    // provider lives as long as the rule even if setPublishStepProvider replaces it meanwhile.
    NVLFeedUploadList::WeblogPostingRule rule;
    if (std::shared_ptr<NVLPublishStepProvider> provider = m_stepProvider) {
        rule = [provider](const NVLFeedItem* item) { return provider->shouldRunForItem(item); };
    }
    return NVLFeedUploadList::publishFileUploads(feed, m_clock->now(), rule);
}

std::shared_ptr<NVLPublishOperation>
NVLPublishingManager::publishOperationForFeed(NVLFeed* feed, const NVLPublishFileUploads& uploads,
                                              const QHash<QString, QString>& passwords)
{
    // The operation gets this manager as its host and calls back into it while it runs, which is
    // one reason why the destructor waits for the queue. The step is made anew for each operation
    // and moves into it with the environment.
    NVLPublishOperation::Environment environment;
    environment.libraryManager = m_libraryManager.data();
    environment.log = m_configuration.log;
    environment.host = this;
    environment.clock = m_clock;
    if (m_stepProvider) {
        environment.step = m_stepProvider->makeStep();
    }
    auto operation = std::make_shared<NVLPublishOperation>(feed, uploads, std::move(environment));
    // The passwords have to be in place before addPublishOperation, since an operation may start
    // as soon as it is queued.
    operation->setAdditionalPasswords(NVLSessionPasswords::forPublish(feed, uploads, passwords));
    return operation;
}

void NVLPublishingManager::addPublishOperation(const std::shared_ptr<NVLPublishOperation>& operation)
{
    logLine(QStringLiteral("Adding publish operation for feed \"%1 \" (%2)")
                .arg(operation->feedName(), operation->feedIdentifier()));
    // Publishes run one after another in the order they were added, however many the queue could
    // run at once. With A running and B waiting, a new C depends on both. Cancelled operations are
    // passed over, so that the new one does not wait for them.
    for (const auto& queued : m_operationQueue.operations()) {
        if (!queued->isCancelled() && !queued->isFinished()) {
            operation->addDependency(queued);
        }
    }
    // The dependencies have to be set before this call, or the operation could start beside the
    // ones it should wait for. By the time the notification below is posted it may already be
    // running.
    m_operationQueue.addOperation(operation);
    m_notificationCenter->post(NVLPublishingManagerDidAddOperationNotification, operation.get());
}

// Finds waiting operations as well as the running one, and also a cancelled one that has not
// finished yet. With several for the same feed, the first in the queue's order is returned, and
// null when there is none.
std::shared_ptr<NVLPublishOperation> NVLPublishingManager::operationForFeed(const nvl::ManagedObjectID& feedID) const
{
    for (const auto& queued : m_operationQueue.operations()) {
        auto operation = std::dynamic_pointer_cast<NVLPublishOperation>(queued);
        if (operation && !operation->isFinished() && operation->feedID() == feedID) {
            return operation;
        }
    }
    return nullptr;
}

// Operations that have not started count too, so this stays true while a suspended queue holds a
// publish back.
bool NVLPublishingManager::isPublishOperationInProgress() const
{
    const auto operations = m_operationQueue.operations();
    return std::any_of(operations.cbegin(), operations.cend(),
                       [](const auto& operation) { return !operation->isFinished(); });
}

// The notification is posted before the queue is resumed; the other way round, a held publish
// could start before the observers were told.
void NVLPublishingManager::enablePublishOperations()
{
    logLine(QStringLiteral("Enabling publish operations"));
    m_notificationCenter->post(NVLPublishManagerDidEnableOperationsNotification, this);
    m_operationQueue.setSuspended(false);
}

void NVLPublishingManager::disablePublishOperations()
{
    logLine(QStringLiteral("Disabling publish operations"));
    m_notificationCenter->post(NVLPublishManagerDidDisableOperationsNotification, this);
    m_operationQueue.setSuspended(true);
}

// The log line is written only when the state changes, but the queue is set on each call, so a
// repeated report of the same state still leaves the queue as the network requires.
void NVLPublishingManager::networkReachabilityDidChange(bool reachable)
{
    if (reachable) {
        if (!m_networkAvailable) {
            logLine(QStringLiteral("Network path is satisfied"));
        }
        m_networkAvailable = true;
        enablePublishOperations();
        return;
    }
    if (m_networkAvailable) {
        logLine(QStringLiteral("Network path not satisfied: %1").arg(QStringLiteral("No reason available")));
    }
    m_networkAvailable = false;
    disablePublishOperations();
}

// The lock is needed because a publish reads the question from its own thread while this may
// replace it. The same mutex guards the password question.
void NVLPublishingManager::setHostKeyQuestion(HostKeyQuestion question)
{
    std::lock_guard lock(m_hostKeyQuestionMutex);
    m_hostKeyQuestion = std::move(question);
}

NVLPublishingManager::HostKeyQuestion NVLPublishingManager::hostKeyQuestion() const
{
    std::lock_guard lock(m_hostKeyQuestionMutex);
    return m_hostKeyQuestion;
}

bool NVLPublishingManager::publishOperationShouldAcceptHostKey(NVLPublishOperation* operation, const QString& host,
                                                               const QString& keyType, const QString& fingerprint)
{
    // The question is copied and the lock released before asking: a prompt can stay open for
    // minutes, and setHostKeyQuestion and setPasswordQuestion would be blocked all that time.
    HostKeyQuestion question;
    {
        std::lock_guard lock(m_hostKeyQuestionMutex);
        question = m_hostKeyQuestion;
    }
    // With nobody to ask, the answer is no: an unattended publish refuses an unknown key instead
    // of accepting it. A cancel gives the same answer through the fallback value passed to
    // askOnGuiThread.
    if (!question || !operation->canAskUser()) {
        return false;
    }
    logLine(QStringLiteral("Asking whether to trust the host key of %1 (%2 %3)").arg(host, keyType, fingerprint));
    // A cancel of the publish ends the wait; the prompt's late answer goes nowhere.
    const bool accepted = nvl::askOnGuiThread<bool>(
        [question, host, keyType, fingerprint](std::function<void(bool)> answer) {
            question(host, keyType, fingerprint, std::move(answer));
        },
        false, [operation] { return operation->isCancelled(); });
    logLine(accepted ? QStringLiteral("The host key of %1 was accepted").arg(host)
                     : QStringLiteral("The host key of %1 was not accepted").arg(host));
    return accepted;
}

void NVLPublishingManager::setPasswordQuestion(PasswordQuestion question)
{
    std::lock_guard lock(m_hostKeyQuestionMutex);
    m_passwordQuestion = std::move(question);
}

// Returns an empty string whenever there is no password to try: no question installed, no user to
// ask, a prompt closed or left blank, or a cancelled publish. The caller cannot tell these apart
// from the result; the log names the prompt's outcome.
QString NVLPublishingManager::publishOperationPasswordForServer(NVLPublishOperation* operation,
                                                                const nvl::ManagedObjectID& serverID, bool refused)
{
    PasswordQuestion question;
    {
        std::lock_guard lock(m_hostKeyQuestionMutex);
        question = m_passwordQuestion;
    }
    // The GUI thread answers the question: it cannot also wait for it.
    if (!question || !operation->canAskUser() || QThread::currentThread() == thread()) {
        return {};
    }
    logLine(refused ? QStringLiteral("The server refused the password; asking for it again")
                    : QStringLiteral("No password for the server; asking for it"));
    // A cancel of the publish (or the quit) ends the wait; the prompt's late answer goes nowhere.
    const std::optional<QString> password = nvl::askOnGuiThread<std::optional<QString>>(
        [question, serverID, refused](std::function<void(std::optional<QString>)> answer) {
            question(serverID, refused,
                     [answer = std::move(answer)](const std::optional<QString>& typed) { answer(typed); });
        },
        std::nullopt, [operation] { return operation->isCancelled(); });
    // A closed prompt and a cancelled publish both give nullopt. The cancel is looked at first, so
    // that the log does not claim that the prompt was dismissed.
    if (!password && operation->isCancelled()) {
        logLine(QStringLiteral("Password prompt left unanswered: the publish was cancelled"));
        return {};
    }
    // An empty entry is treated like a closed prompt, since an empty result already stands for no
    // password.
    if (!password || password->isEmpty()) {
        logLine(QStringLiteral("Password prompt cancelled"));
        return {};
    }
    return *password;
}

// The count started here runs in the background, so an observer of the notification may still read
// the feed's old number.
void NVLPublishingManager::publishOperationDidEnd(NVLPublishOperation* operation)
{
    countUnpublishedItems(operation->feedID());
    m_notificationCenter->post(NVLPublishOperationDidEndNotification, operation);
}

// Removes the whole folder that uploads share, with everything in it, so it belongs after the last
// publish has stopped reading its files.
void NVLPublishingManager::applicationWillTerminate()
{
    const QString folder = NVLPublishFileUpload::temporaryUploadFolderURL().toLocalFile();
    QDir(folder).removeRecursively();
}

// ---- unpublished items

void NVLPublishingManager::updateItemStatusForFeedIfNecessary(NVLFeed* feed)
{
    if (feed) {
        countUnpublishedItems(feed->objectID());
    }
}

// Keeps to one count per feed at a time. A call during a running count only marks the feed, and
// one more count follows: three calls meanwhile still give a single recount, made after the last
// of them. The feed's ID stays in the in-progress set until the result has been handled on this
// object's thread, not just until the background work ends.
void NVLPublishingManager::countUnpublishedItems(const nvl::ManagedObjectID& feedID)
{
    if (!m_libraryManager || feedID.isNull()) {
        return;
    }
    {
        std::lock_guard lock(m_itemStatusMutex);
        if (m_inProgressItemStatusFeedObjectIDs.contains(feedID)) {
            m_recountItemStatusFeedObjectIDs.insert(feedID);
            return;
        }
        m_inProgressItemStatusFeedObjectIDs.insert(feedID);
    }
    // Only the ID and a guarded pointer go to the background. The feed object belongs to the main
    // context and must not be used on the queue's thread.
    const QPointer<NVLLibraryManager> libraryManager = m_libraryManager;
    nvl::Clock* clock = m_clock;
    m_itemStatusOperationQueue.addOperationWithBlock([this, libraryManager, feedID, clock] {
        qint64 count = 0;
        // The library manager outlives the queue in the application; in a test it may be gone.
        if (auto context = libraryManager ? libraryManager->newBackgroundContext() : nullptr) {
            // The block fills count by reference, so the call has to wait for it. A feed that is
            // gone by now leaves the count at 0.
            context->performAndWait([&] {
                if (auto* feed = objectWithID<NVLFeed>(*context, feedID)) {
                    const QDateTime now = clock->now();
                    if (const std::optional<qint64> counted = countUnpublishedFromColumns(*context, *feed, now)) {
                        count = *counted;
                    } else {
                        // The slower way, taken when the columns did not line up: it loads the
                        // item objects and asks each for the same status.
                        for (const NVLFeedItem* item : feed->items()) {
                            count += item->publishingStatus(now) != 0 ? 1 : 0;
                        }
                    }
                }
            });
        }
        // The main context is used on this object's thread, so the result is handed over there. Qt
        // drops the queued call if this object is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, libraryManager, feedID, count] {
                if (libraryManager && libraryManager->mainContext()) {
                    // Writes only a number that differs: setting an equal one could mark the feed
                    // as changed and bring on a needless save. The feed is looked up again, as it
                    // may have been deleted while the count ran.
                    if (auto* feed = objectWithID<NVLFeed>(*libraryManager->mainContext(), feedID);
                        feed && feed->unpublishedItemsCount() != count) {
                        // Bookkeeping: an Undo after the count arrived undoes the person's last
                        // change, not the count.
                        nvl::ManagedObjectContext* context = libraryManager->mainContext();
                        const StoreUndoSuppression suppression(context, context->undoManager());
                        feed->setUnpublishedItemsCount(count);
                    }
                }
                bool again = false;
                {
                    std::lock_guard lock(m_itemStatusMutex);
                    // Both sets are changed under one lock. Were the lock released in between, a
                    // call could arrive after the running mark was checked but before the recount
                    // mark was read, and the two would no longer agree on whether another count is
                    // due.
                    m_inProgressItemStatusFeedObjectIDs.remove(feedID);
                    again = m_recountItemStatusFeedObjectIDs.remove(feedID);
                }
                if (again) {
                    // Called after the lock is released, because countUnpublishedItems takes the
                    // same mutex.
                    countUnpublishedItems(feedID);
                }
            },
            Qt::QueuedConnection);
    });
}

// ---- pings and hubs

namespace {

// A ping or hub address may carry credentials; the publish log shows it without the password.
QString loggedURL(const QUrl& url)
{
    return url.toString(QUrl::RemovePassword);
}

} // namespace

// Reads what it needs from the service here, on the caller's thread; the queued request is
// complete in itself and the background task does not touch the managed object. A service without
// an address is passed over without a log line.
void NVLPublishingManager::sendPingToService(NVLPingService* service)
{
    const QUrl url = service->url();
    if (url.isEmpty()) {
        return;
    }
    auto body = service->xmlDataToSend();
    if (!body) {
        logLine(QStringLiteral("Cannot make the ping for %1: %2").arg(loggedURL(url), body.error().debugDescription()));
        return;
    }
    nvl::HTTPRequest request(url);
    request.method = QByteArrayLiteral("POST");
    request.headerFields.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml")});
    request.body = *body;
    // The three values are filled in by one call of arg, which replaces the markers in a single
    // pass. With chained calls, a %2F in an address could be taken for the marker %2.
    const QString sending = serverDebug() ? QStringLiteral("Sending Ping to %1: POST %2:\n%3")
                                                .arg(loggedURL(url), loggedURL(url), QString::fromUtf8(*body))
                                          : QStringLiteral("Sending Ping to %1").arg(loggedURL(url));
    // In both formats %1 is the address; %2 is the error in the first and the service's answer in
    // the second.
    sendNotificationRequest(url, std::move(request), sending, QStringLiteral("Ping Service %1 Failed. Error:%2"),
                            QStringLiteral("Ping: %1 XML-RPC Response:\n%2"));
}

// Works as sendPingToService does, but with a form-encoded body that cannot fail to be made. Its
// success line has no %2, so the hub's answer is not logged.
void NVLPublishingManager::sendUpdateToHub(NVLWebSubHub* hub)
{
    const QUrl url = hub->url();
    if (url.isEmpty()) {
        return;
    }
    const QByteArray body = hub->postData();
    nvl::HTTPRequest request(url);
    request.method = QByteArrayLiteral("POST");
    request.headerFields.append(
        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    request.body = body;
    const QString sending = serverDebug() ? QStringLiteral("Updating Hub %1: POST %2:\n%3")
                                                .arg(loggedURL(url), loggedURL(url), QString::fromUtf8(body))
                                          : QStringLiteral("Updating Hub %1").arg(loggedURL(url));
    sendNotificationRequest(url, std::move(request), sending, QStringLiteral("Updating Hub %1 Failed. Error:%2"),
                            QStringLiteral("Hub Updated Successfully: %1"));
}

// Returns before the request is sent. The caller learns nothing of the outcome, and a failure
// appears only in the publish log, so a ping that fails does not hold up or fail a publish.
void NVLPublishingManager::sendNotificationRequest(const QUrl& url, nvl::HTTPRequest request,
                                                   const QString& sendingLine, const QString& failureFormat,
                                                   const QString& successLine)
{
    NVLPublishLog* log = m_configuration.log;
    // Holds the bare log pointer and is copied into the background task, so a log that is set has
    // to outlive the notification queue's work. Without a log the lines are dropped.
    auto write = [log](const QString& line) {
        if (log) {
            log->writeLineToLog(line);
        }
    };
    // Written before the address is checked, so a refused address leaves two lines in the log: the
    // attempt and the reason it was not sent.
    write(sendingLine);
    // Addresses come from downloaded feeds: only the web's own schemes are followed.
    if (!isWebURL(url)) {
        write(failureFormat.arg(
            loggedURL(url), QCoreApplication::translate("Localizable", "Only http and https addresses are notified.")));
        return;
    }
    const bool debug = serverDebug();
    // The task gets its own copies of the configuration and the debug flag, so it reads no member
    // of this object from the queue's thread.
    const nvl::HTTPSessionConfiguration configuration = m_configuration.notificationSessionConfiguration;
    m_notificationQueue.addOperationWithBlock(
        [request = std::move(request), configuration, write, failureFormat, successLine, debug] {
            nvl::HTTPSession session(configuration);
            QByteArray answer;
            auto response = session.dataForRequest(request, answer);
            if (!response) {
                // A failure is logged in either mode; a success only when debugging is on.
                write(failureFormat.arg(loggedURL(request.url), response.error().localizedDescription()));
            } else if (debug) {
                // The ping's format has a place for the answer and the hub's has none. Handing arg
                // a second value without a marker for it would bring a Qt warning, so the format
                // decides which call is made.
                write(successLine.contains(QLatin1String("%2"))
                          ? successLine.arg(loggedURL(request.url), QString::fromUtf8(answer))
                          : successLine.arg(loggedURL(request.url)));
            }
        });
}

void NVLPublishingManager::runScriptAfterPublishing(const QString& scriptFilename, const QString& feedURL)
{
    const QUrl folder = NVLLibraryManager::userScriptsFolderURL();
    const std::chrono::milliseconds timeout = m_configuration.scriptTimeout;
    NVLPublishLog* log = m_configuration.log;
    // The script has a queue of its own, so a slow one does not keep the next publish or ping
    // waiting. The values are copied for the task, but the log is a bare pointer and has to
    // outlive it.
    m_scriptQueue.addOperationWithBlock([folder, scriptFilename, feedURL, timeout, log] {
        NVLPostPublishScript::run(folder, scriptFilename, feedURL, timeout, log);
    });
}

// ---- the schedule

bool NVLPublishingManager::isCurrentDeviceScheduling() const
{
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    const NVLLibrary* library = libraryManager ? libraryManager->library() : nullptr;
    const NVLDevice* device = library ? library->scheduledFeedsDevice() : nullptr;
    // Without a library or a chosen device this is false, and then updateScheduleForFeed clears
    // the feed's entries instead of adding any. It reads objects of the main context and so
    // belongs on that context's thread.
    return device && device->deviceIdentifier() == m_configuration.currentDeviceIdentifier;
}

// Items whose timers are stopped for a sleep still count, because workspaceWillSleep leaves them
// in the list.
bool NVLPublishingManager::feedsScheduled() const
{
    std::lock_guard lock(m_scheduleMutex);
    return !m_scheduledItems.empty();
}

qsizetype NVLPublishingManager::scheduledItemCount() const
{
    std::lock_guard lock(m_scheduleMutex);
    return qsizetype(m_scheduledItems.size());
}

// Gives the date the entry holds, whether or not its timer is armed at the moment.
// updateScheduleAtStartup uses it to see whether an item is in the schedule already.
std::optional<QDateTime> NVLPublishingManager::scheduledFireDateForItem(const nvl::ManagedObjectID& itemObjectID) const
{
    std::lock_guard lock(m_scheduleMutex);
    for (const auto& item : m_scheduledItems) {
        if (item->itemObjectID == itemObjectID) {
            return item->fireDate;
        }
    }
    return std::nullopt;
}

// Its callers hold m_scheduleMutex, since the item it arms lives in the guarded list.
void NVLPublishingManager::scheduleItem(NVLPublishingScheduledItem& item)
{
    // The timer's action runs inside the timer; the publish starts from the event loop, where the
    // item may leave the schedule.
    logLine(item.schedule(*m_clock, [this](NVLPublishingScheduledItem* fired) {
        // Only the item's ID is taken along. The entry may have left the schedule and been
        // destroyed before the queued call runs, so runOperationForScheduledItem looks it up
        // again.
        QMetaObject::invokeMethod(
            this, [this, itemID = fired->itemObjectID] { runOperationForScheduledItem(itemID); }, Qt::QueuedConnection);
    }));
}

// Brings the schedule in line with the feed as it is now and can be repeated at will: it arms
// again what has a new date, adds what is newly dated in the future and drops what is no longer
// the feed's. A deleted feed, another scheduling computer or a different setting for future items
// removes all its entries.
void NVLPublishingManager::updateScheduleForFeed(NVLFeed* feed)
{
    if (!feed || m_scheduleHeld) {
        return;
    }
    if (feed->isDeleted()) {
        removeAllScheduledOperationsForFeed(feed->objectID());
        return;
    }
    const nvl::ManagedObjectID feedID = feed->objectID();
    const NVLFeedPublishingSettings* settings = feed->publishingSettings();
    if (!isCurrentDeviceScheduling() || !settings ||
        settings->futureItemsAction() != NVLFeedPublishingSettings::PublishAutomaticallyWhenDue) {
        removeAllScheduledOperationsForFeed(feedID);
        return;
    }
    const QDateTime now = m_clock->now();
    {
        std::lock_guard lock(m_scheduleMutex);
        // Collects the feed's items that have or get an entry. Entries of this feed that are not
        // in the set afterwards belong to items it no longer has.
        QSet<nvl::ManagedObjectID> kept;
        for (const NVLFeedItem* feedItem : feed->items()) {
            const auto existing = std::find_if(m_scheduledItems.begin(), m_scheduledItems.end(), [&](const auto& item) {
                return item->itemObjectID == feedItem->objectID();
            });
            if (existing != m_scheduledItems.end()) {
                kept.insert(feedItem->objectID());
                // An entry with the same fire date keeps its running timer. The rule for new items
                // below is not applied here: an entry moved from 15:00 to 11:00 when it is noon
                // stays in the schedule and is armed with its new date.
                if (NVLPublishingScheduledItem::fireDateForPublishDate(feedItem->pubDate()) != (*existing)->fireDate) {
                    (*existing)->fireDate = NVLPublishingScheduledItem::fireDateForPublishDate(feedItem->pubDate());
                    scheduleItem(**existing);
                }
            } else if (feedItem->pubDate().isValid() && feedItem->pubDate() >= now) {
                // Only dates from now on make a new entry. At 12:00:00 an item dated 12:00:00 is
                // added, while one dated 11:59:59 is left to an ordinary publish.
                m_scheduledItems.push_back(NVLPublishingScheduledItem::scheduledItemForItem(feedItem));
                kept.insert(feedItem->objectID());
                scheduleItem(*m_scheduledItems.back());
            }
        }
        // The predicate runs once for each entry, so the timer can be stopped in it just before
        // the entry is destroyed. Entries of other feeds are passed over by the first test.
        std::erase_if(m_scheduledItems, [&](const auto& item) {
            if (item->feedObjectID != feedID || kept.contains(item->itemObjectID)) {
                return false;
            }
            logLine(item->unschedule());
            return true;
        });
    }
    // Done outside the block above, so that serialising and writing to the store do not happen
    // under this function's lock.
    archiveScheduledFeeds();
}

// Takes an ID and not a feed, because it also serves feeds that are already deleted and have no
// object left.
void NVLPublishingManager::removeAllScheduledOperationsForFeed(const nvl::ManagedObjectID& feedID)
{
    if (m_scheduleHeld) {
        return;
    }
    {
        std::lock_guard lock(m_scheduleMutex);
        std::erase_if(m_scheduledItems, [&](const auto& item) {
            if (item->feedObjectID != feedID) {
                return false;
            }
            logLine(item->unschedule());
            return true;
        });
    }
    archiveScheduledFeeds();
}

void NVLPublishingManager::runOperationForScheduledItem(const nvl::ManagedObjectID& itemObjectID)
{
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    nvl::ManagedObjectID feedID;
    QString feedName;
    QString feedIdentifier;
    {
        std::lock_guard lock(m_scheduleMutex);
        const auto found = std::find_if(m_scheduledItems.begin(), m_scheduledItems.end(),
                                        [&](const auto& item) { return item->itemObjectID == itemObjectID; });
        // The entry may have been removed between the timer and this queued call, by a changed
        // date setting, a deletion or holdSchedule. Then nothing is published.
        if (found == m_scheduledItems.end()) {
            return;
        }
        // The name and identifier are copied for the log line below, which is needed just when
        // there is no feed object left to ask.
        feedID = (*found)->feedObjectID;
        feedName = (*found)->feedName;
        feedIdentifier = (*found)->feedIdentifier;
    }
    auto* feed = libraryManager ? objectWithID<NVLFeed>(*libraryManager->mainContext(), feedID) : nullptr;
    if (!feed) {
        logLine(QStringLiteral("Cannot run publish operation for feed that cannot be found: \"%1\" (%2)")
                    .arg(feedName, feedIdentifier));
        return;
    }
    // The upload list is made for the whole feed and not for the item that fired, so whatever else
    // is waiting in the feed goes out with it.
    auto operation = publishOperationForFeed(feed, publishFileUploadsForFeed(feed));
    logLine(QStringLiteral("Publishing scheduled feed \"%1 \" (%2)").arg(feed->name(), feed->identifier()));
    addPublishOperation(operation);
    {
        std::lock_guard lock(m_scheduleMutex);
        // The entry is dropped once its publish is queued. It is found again by ID, because the
        // lock was released in between and the list may have changed.
        std::erase_if(m_scheduledItems, [&](const auto& item) { return item->itemObjectID == itemObjectID; });
    }
    archiveScheduledFeeds();
}

void NVLPublishingManager::updateScheduleForAllFeeds()
{
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    if (!libraryManager || !libraryManager->mainContext() || m_scheduleHeld) {
        return;
    }
    auto feeds = libraryManager->mainContext()->fetch(NVLFeed::fetchRequest());
    if (!feeds) {
        logLine(QStringLiteral("Cannot fetch the feeds to schedule: %1").arg(feeds.error().debugDescription()));
        return;
    }
    for (nvl::ManagedObject* object : *feeds) {
        // The fetch is for the feed entity, so the cast holds. Feeds already deleted are not among
        // the results; updateScheduleForChangedItems clears their entries.
        updateScheduleForFeed(static_cast<NVLFeed*>(object));
    }
}

void NVLPublishingManager::workspaceWillSleep()
{
    std::lock_guard lock(m_scheduleMutex);
    if (m_scheduledItems.empty()) {
        return;
    }
    logLine(QStringLiteral("System sleeping with %1 items scheduled to be published:").arg(m_scheduledItems.size()));
    // Only the timers stop. The entries and their dates stay in the list, so that workspaceDidWake
    // can arm them again, and the archive needs no new writing.
    for (const auto& item : m_scheduledItems) {
        logLine(item->unschedule());
    }
}

void NVLPublishingManager::workspaceDidWake()
{
    std::lock_guard lock(m_scheduleMutex);
    if (m_scheduledItems.empty()) {
        return;
    }
    logLine(QStringLiteral("System did wake."));
    for (const auto& item : m_scheduledItems) {
        scheduleItem(*item);
    }
}

void NVLPublishingManager::systemClockDidChange()
{
    logLine(QStringLiteral("System clock did change"));
    // Timers count down from when they were armed: after the wall clock moved they are armed again.
    {
        std::lock_guard lock(m_scheduleMutex);
        // updateScheduleForFeed arms an entry again only when its fire date differs, and a changed
        // clock leaves the dates as they were. Without this loop the timers would run on with
        // their old countdown.
        for (const auto& item : m_scheduledItems) {
            logLine(item->unschedule());
            scheduleItem(*item);
        }
    }
    updateScheduleForAllFeeds();
}

void NVLPublishingManager::scheduledFeedsDeviceDidChange()
{
    logLine(isCurrentDeviceScheduling() ? QStringLiteral("Scheduling feeds, device is current")
                                        : QStringLiteral("Scheduling feeds will be published on another computer"));
    // Queued, so that the change of the library is finished before the feeds are read. If another
    // computer schedules now, the update empties this one's schedule; if this one does, it fills
    // it.
    QMetaObject::invokeMethod(this, &NVLPublishingManager::updateScheduleForAllFeeds, Qt::QueuedConnection);
}

void NVLPublishingManager::holdSchedule()
{
    // The flag goes up before the list is emptied. From then on updates and archiving return
    // early, so the archive in the store keeps the schedule as last written and the next start can
    // take it up again.
    m_scheduleHeld = true;
    std::lock_guard lock(m_scheduleMutex);
    for (const auto& item : m_scheduledItems) {
        logLine(item->unschedule());
    }
    m_scheduledItems.clear();
}

// Only a job that changed local records can have changed a date, a setting or a feed, so others
// are ignored. The hold is looked at here and again in updateScheduleForAllFeeds, since it may
// begin before the queued call runs.
void NVLPublishingManager::cloudOperationDidEnd(bool modifiesLocalRecords)
{
    if (!modifiesLocalRecords || m_scheduleHeld) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The job's saves reach the main context through the history merge: take them in first,
            // so that the rebuild reads what the job brought.
            if (NVLLibraryManager* libraryManager = m_libraryManager.data()) {
                libraryManager->updatePersistentStoreHistory();
            }
            updateScheduleForAllFeeds();
        },
        Qt::QueuedConnection);
}

// Only gathers the IDs of what could alter the schedule; the work is left to
// updateScheduleForChangedItems. Most of a library's saves need no rebuild, and this keeps them
// cheap.
void NVLPublishingManager::libraryDidSave(const nvl::SaveNotification& notification)
{
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    nvl::ManagedObjectContext* mainContext = libraryManager ? libraryManager->mainContext() : nullptr;
    if (!mainContext || m_scheduleHeld) {
        return;
    }
    // An updated item matters only if one of these keys changed. A save that touches just
    // dateLastEdited is passed over; one that touches pubDate puts the item in m_changedItemIDs.
    static const QStringList scheduleKeys{QStringLiteral("pubDate"), QStringLiteral("isDraft"), QStringLiteral("feed")};
    const auto isEntity = [](const nvl::ManagedObjectID& objectID, const QString& name) {
        return objectID.entity() && objectID.entity()->name() == name;
    };
    bool changed = false;
    // A new item may need an entry and a deleted one may have an entry to lose, so both count
    // without a look at their keys.
    for (const nvl::ManagedObjectID& objectID : notification.inserted + notification.deleted) {
        if (isEntity(objectID, NVLFeedItem::entityName())) {
            m_changedItemIDs.insert(objectID);
            changed = true;
        }
    }
    for (const nvl::ManagedObjectID& objectID : notification.deleted) {
        if (isEntity(objectID, NVLFeed::entityName())) {
            m_deletedFeedIDs.insert(objectID);
            changed = true;
        }
    }
    for (const nvl::ManagedObjectID& objectID : notification.updated) {
        const QStringList keys = notification.updatedKeys.value(objectID);
        if (isEntity(objectID, NVLFeedItem::entityName()) &&
            std::any_of(keys.cbegin(), keys.cend(), [](const QString& key) { return scheduleKeys.contains(key); })) {
            m_changedItemIDs.insert(objectID);
            changed = true;
        } else if (isEntity(objectID, NVLFeedPublishingSettings::entityName()) &&
                   keys.contains(QStringLiteral("futureItemsAction"))) {
            m_changedSettingsIDs.insert(objectID);
            changed = true;
        }
    }
    if (!changed) {
        return;
    }
    // Another context's save reaches the main context's objects through the history merge, which
    // may not have run yet.
    if (notification.context != mainContext) {
        // The saving context may be gone by the time this queued call runs, so its pointer is only
        // compared and not followed.
        libraryManager->updatePersistentStoreHistory();
    }
    // std::exchange returns the earlier value, so only the first save queues a rebuild. Five saves
    // before the event loop gets to it add their IDs to the sets and share one run.
    if (!std::exchange(m_changedItemsRebuildQueued, true)) {
        QMetaObject::invokeMethod(this, &NVLPublishingManager::updateScheduleForChangedItems, Qt::QueuedConnection);
    }
}

void NVLPublishingManager::updateScheduleForChangedItems()
{
    // Reset before the early return below; left set, it would keep libraryDidSave from queuing
    // another rebuild. The sets are emptied at the same time, so that the next saves gather
    // afresh.
    m_changedItemsRebuildQueued = false;
    const QSet<nvl::ManagedObjectID> itemIDs = std::exchange(m_changedItemIDs, {});
    const QSet<nvl::ManagedObjectID> settingsIDs = std::exchange(m_changedSettingsIDs, {});
    const QSet<nvl::ManagedObjectID> deletedFeedIDs = std::exchange(m_deletedFeedIDs, {});
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    nvl::ManagedObjectContext* context = libraryManager ? libraryManager->mainContext() : nullptr;
    if (!context || m_scheduleHeld) {
        return;
    }
    // The feeds an item left or was deleted from, and deleted feeds, are known by the schedule.
    QSet<nvl::ManagedObjectID> feedIDs;
    {
        std::lock_guard lock(m_scheduleMutex);
        for (const auto& item : m_scheduledItems) {
            if (itemIDs.contains(item->itemObjectID) || deletedFeedIDs.contains(item->feedObjectID)) {
                feedIDs.insert(item->feedObjectID);
            }
        }
    }
    for (const nvl::ManagedObjectID& settingsID : settingsIDs) {
        // Settings that are gone or have no feed are skipped. The setting's new value is not
        // looked at here, because a change away from automatic publishing also has to reach
        // updateScheduleForFeed, which then removes the entries.
        const auto* settings = objectWithID<NVLFeedPublishingSettings>(*context, settingsID);
        if (const NVLFeed* feed = settings ? settings->feed() : nullptr) {
            feedIDs.insert(feed->objectID());
        }
    }
    // The feeds an item joined or was dated in: only those that publish their future items
    // automatically can gain a scheduled item, and only on the computer that schedules. Each item
    // names its own feed, so a save looks at its items, not at every item of those feeds.
    if (isCurrentDeviceScheduling()) {
        for (const nvl::ManagedObjectID& itemID : itemIDs) {
            const auto* item = objectWithID<NVLFeedItem>(*context, itemID);
            const NVLFeed* feed = item && !item->isDeleted() ? item->feed() : nullptr;
            const NVLFeedPublishingSettings* publishing = feed ? feed->publishingSettings() : nullptr;
            if (publishing &&
                publishing->futureItemsAction() == qint64(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue)) {
                feedIDs.insert(feed->objectID());
            }
        }
    }
    for (const nvl::ManagedObjectID& feedID : feedIDs) {
        auto* feed = objectWithID<NVLFeed>(*context, feedID);
        // The set holds each feed once, however many of its items changed. A feed that no longer
        // exists can only be cleared by its ID.
        if (feed && !feed->isDeleted()) {
            updateScheduleForFeed(feed);
        } else {
            removeAllScheduledOperationsForFeed(feedID);
        }
    }
}

// Takes in the schedule that archiveScheduledFeeds left in the store's metadata at an earlier run,
// then arms it. Without a store, or while the schedule is held, nothing is read or written.
void NVLPublishingManager::updateScheduleAtStartup()
{
    if (m_scheduleHeld) {
        return;
    }
    logLine(QStringLiteral("Updating scheduled feeds at startup"));
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    const std::shared_ptr<nvl::PersistentStore> store =
        libraryManager ? libraryManager->libraryPersistentStore() : nullptr;
    if (!store) {
        return;
    }
    const QByteArray data = store->metadata().value(NVLPublishingManagerScheduledFeedsMetadataKey).toByteArray();
    {
        std::lock_guard lock(m_scheduleMutex);
        if (!data.isEmpty()) {
            // An archive that cannot be read, or is not a list, is logged and passed over; entries
            // already in the schedule are still armed below.
            auto archived = nvl::PropertyListSerialization::propertyListWithData(data);
            if (!archived || archived->typeId() != QMetaType::QVariantList) {
                logLine(QStringLiteral("Couldn't unarchive scheduled feeds: %1")
                            .arg(archived ? QStringLiteral("not a list") : archived.error().debugDescription()));
            } else {
                for (const QVariant& values : archived->toList()) {
                    // Gives null for values that cannot be turned into an entry, and those are
                    // left out. This loop checks no date, whereas updateScheduleForFeed adds only
                    // items that are not yet due.
                    auto item =
                        NVLPublishingScheduledItem::fromArchivedValues(values.toMap(), *libraryManager->mainContext());
                    // A save that came before the start-up may have scheduled the item already.
                    if (item && !scheduledFireDateForItem(item->itemObjectID)) {
                        m_scheduledItems.push_back(std::move(item));
                    }
                }
            }
        }
        // Entries that a save has already armed keep their timers; only the ones just taken in are
        // started.
        for (const auto& item : m_scheduledItems) {
            if (!item->isScheduled()) {
                scheduleItem(*item);
            }
        }
    }
    // Writes the list back, so that archived values that gave no entry do not come up again at the
    // next start.
    archiveScheduledFeeds();
}

// Called after each change of the schedule's entries. A failure is only logged: the timers in
// memory go on, and the store keeps the earlier archive. An empty schedule is written as an empty
// list.
void NVLPublishingManager::archiveScheduledFeeds()
{
    NVLLibraryManager* libraryManager = m_libraryManager.data();
    const std::shared_ptr<nvl::PersistentStore> store =
        libraryManager ? libraryManager->libraryPersistentStore() : nullptr;
    if (!store || m_scheduleHeld) {
        return;
    }
    // The lock covers only the copying of the values; serialising and writing work on the copy.
    QVariantList archive;
    {
        std::lock_guard lock(m_scheduleMutex);
        for (const auto& item : m_scheduledItems) {
            archive.append(item->archivedValues());
        }
    }
    auto data = nvl::PropertyListSerialization::dataWithPropertyList(archive, nvl::PropertyListFormat::Binary);
    if (!data) {
        logLine(QStringLiteral("Cannot archive scheduled feeds: %1").arg(data.error().debugDescription()));
        return;
    }
    // setMetadata takes the whole map, so the present one is read and one key replaced. Writing a
    // map with this key alone would drop the store's other entries.
    QVariantMap metadata = store->metadata();
    // An unchanged archive is not written. updateScheduleForAllFeeds comes here once for each
    // feed, so with 200 feeds and no change there are 200 comparisons and no write.
    if (metadata.value(NVLPublishingManagerScheduledFeedsMetadataKey).toByteArray() == *data) {
        return;
    }
    metadata.insert(NVLPublishingManagerScheduledFeedsMetadataKey, *data);
    if (auto written = store->setMetadata(metadata); !written) {
        logLine(
            QStringLiteral("Couldn't archive scheduled feeds metadata: %1").arg(written.error().debugDescription()));
    }
}
