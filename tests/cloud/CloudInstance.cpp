/*
 * Plays one device in the cloud tests: a library manager and its cloud coordinator, with their own
 * folder, defaults and notification center, over a database that the test supplies through an
 * opener. The constructor wires them up through start(), load() opens the library, and relaunch()
 * takes them down and builds them again on the same folder. Databases are wrapped so that cutOff()
 * can interrupt them, except PostgreSQL's push connection. Time is a manual clock, so a test moves
 * work forward with pump(), which drains queues and events between steps. The delegate notes what
 * the coordinator reports and answers its questions with preset values.
 */
#include "CloudInstance.h"

#include "cloud/NVLSaveCloudShareOperation.h"
#include "library/NVLLibraryImportManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/FetchRequest.h"

#include <QCoreApplication>
#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

namespace {

// Set only while within() runs its body; load() and close() do their work there.
const char* ContainerVariable = "NIVOLO_CONTAINER_DIR";

QString text(const QVariant& value)
{
    return value.toString();
}

// An empty relationship, such as the parent of a top folder, gives an empty string, so tree() can
// print it like any other.
QString identifierOf(const QVariant& value)
{
    auto* object = value.value<ManagedObject*>();
    return object ? object->value(QStringLiteral("identifier")).toString() : QString();
}

} // namespace

void TestCloudDelegate::cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager*, AccountStatus status,
                                                                      const std::optional<Error>& error,
                                                                      RetryHandler retryHandler)
{
    // The status is written as its number: a status with the value 2 is noted as "invalidAccount
    // 2".
    calls.append(QStringLiteral("invalidAccount %1").arg(qint64(status)));
    // Noted before the answer is given, so that whatever the handler sets off comes later in the
    // record.
    lastError = error;
    retryHandler(retryWhenAsked);
}

void TestCloudDelegate::cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager*, const Error& error)
{
    calls.append(QStringLiteral("error %1").arg(error.code()));
    lastError = error;
}

void TestCloudDelegate::cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager*, const Error& error,
                                                                       RetryHandler retryHandler)
{
    calls.append(QStringLiteral("errorWithRetry %1").arg(error.code()));
    lastError = error;
    retryHandler(retryWhenAsked);
}

void TestCloudDelegate::cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager*, const Error& error)
{
    calls.append(QStringLiteral("initialSaveDidFail %1").arg(error.code()));
    lastError = error;
}

void TestCloudDelegate::cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager*)
{
    // There is no error to keep here, so lastError still holds the one from an earlier call.
    calls.append(QStringLiteral("removedRemotely"));
}

void TestCloudDelegate::cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager*, const Error& error)
{
    calls.append(QStringLiteral("serverCopyRemains %1").arg(error.code()));
    lastError = error;
}

void TestCloudDelegate::cloudDatabaseManagerShouldPerformInitialFetch(NVLCloudDatabaseManager*,
                                                                      InitialFetchAnswer answer)
{
    calls.append(QStringLiteral("shouldPerformInitialFetch"));
    answer(useExistingCloudLibrary);
}

void TestCloudDelegate::cloudDatabaseManagerInitialFetchWillStart(NVLCloudDatabaseManager*,
                                                                  const std::shared_ptr<NVLCloudOperation>&)
{
    // Leaves no entry in calls. A test can set this hook to act at the moment before the first
    // fetch begins.
    if (initialFetchWillStart) {
        initialFetchWillStart();
    }
}

void TestCloudDelegate::cloudDatabaseManagerCloudDatabaseIsAvailable(NVLCloudDatabaseManager*, bool storedLibraryExists)
{
    // The flag is written as a digit, 1 when a stored library exists and 0 when not.
    calls.append(QStringLiteral("cloudDatabaseIsAvailable %1").arg(storedLibraryExists));
}

// Keeps all its arguments as members because start() needs them again on every relaunch. The
// defaults are made here and not in start(), so the settings outlast a relaunch as they would on a
// real device.
CloudInstance::CloudInstance(const QString& name, ManualClock& clock, Opener openDatabase, bool pushes, bool imports,
                             const QString& deviceIdentifier, std::chrono::milliseconds retryDelay)
    : m_name(name), m_deviceIdentifier(deviceIdentifier), m_retryDelay(retryDelay), m_withPushes(pushes),
      m_withImports(imports), m_clock(clock), m_openDatabase(std::move(openDatabase))
{
    m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.ini")));
    start();
}

void CloudInstance::start()
{
    // The configurations hold plain pointers to the clock, the defaults and the notification
    // center, so those have to outlive both managers.
    NVLLibraryManager::Configuration configuration;
    configuration.clock = &m_clock;
    configuration.userDefaults = m_defaults.get();
    configuration.notificationCenter = &m_center;
    configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
    configuration.versionNumber = QStringLiteral("5.0.0");
    configuration.buildNumber = QStringLiteral("500");
    m_manager = std::make_unique<NVLLibraryManager>(configuration);
    NVLLibraryManager::Services services;
    // Without imports m_imports stays null, and the coordinator's configuration below receives
    // that null.
    if (m_withImports) {
        m_imports = std::make_shared<NVLLibraryImportManager>(*m_manager);
        services.importManager = m_imports;
    }

    NVLCloudDatabaseManager::Configuration cloud;
    cloud.libraryManager = m_manager.get();
    cloud.clock = &m_clock;
    cloud.userDefaults = m_defaults.get();
    cloud.notificationCenter = &m_center;
    cloud.importManager = m_imports.get();
    cloud.journalFolder = journalFolder();
    // An instance named A becomes DEVICE-A unless the test gave an identifier of its own.
    cloud.deviceIdentifier = m_deviceIdentifier.isEmpty() ? QStringLiteral("DEVICE-") + m_name : m_deviceIdentifier;
    // The pump moves the clock by seconds; no job may time out in between.
    cloud.responseTimeout = std::chrono::hours(24);
    cloud.retryDelay = m_retryDelay;
    cloud.openPrivateDatabase = [this](const QString& clientID) -> Result<std::unique_ptr<CloudDatabase>> {
        // The instance owns the real database and the coordinator owns only the wrapper, which
        // refers to it. The database must therefore be destroyed after the coordinator.
        m_database = m_openDatabase(clientID);
        // An opener that returns null plays the unreachable server, and the coordinator is given a
        // network failure.
        if (!m_database) {
            return Unexpected(cloudError(ErrorCode::NetworkFailure, QStringLiteral("Cannot reach the database.")));
        }
        auto wrapper = std::make_unique<FaultInjectingCloudDatabase>(*m_database);
        // Taken before ownership moves away with the wrapper, because cutOff() needs a way to
        // reach it. The pointer is good only while the coordinator keeps the wrapper.
        m_faults = wrapper.get();
        return std::unique_ptr<CloudDatabase>(std::move(wrapper));
    };
    if (m_withPushes) {
        cloud.notificationPollInterval = std::chrono::milliseconds(20);
        // Notifications use a connection of their own, opened with the same client identifier but
        // apart from the one in m_database.
        cloud.openNotificationDatabase = [this](const QString& clientID) -> Result<std::unique_ptr<CloudDatabase>> {
            auto database = m_openDatabase(clientID);
            if (!database) {
                return Unexpected(cloudError(ErrorCode::NetworkFailure, QStringLiteral("Cannot reach the database.")));
            }
            // PostgreSQL's pushes come over its own wait, which a wrapper would hide (a relay cuts
            // them); the polled ones are cut with the operations.
            if (dynamic_cast<PostgresCloudBackend*>(database.get())) {
                return database;
            }
            // Same ownership as for the private database: the real one stays here, its wrapper
            // goes to the coordinator.
            m_pushDatabase = std::move(database);
            auto wrapper = std::make_unique<FaultInjectingCloudDatabase>(*m_pushDatabase);
            m_pushFaults = wrapper.get();
            return std::unique_ptr<CloudDatabase>(std::move(wrapper));
        };
    }
    // A client identifier kept with the instance, as the application keeps it in its container.
    cloud.clientIdentifier =
        NVLDevice::clientIdentifierStoredAt(m_folder.filePath(QStringLiteral("CloudClientIdentifier")));
    m_cloud = std::make_shared<NVLCloudDatabaseManager>(cloud);
    // The delegate is set before the coordinator is handed to the library manager, so no report
    // can come too early to be noted.
    m_cloud->setDelegate(&m_delegate);
    services.cloudDatabaseManager = m_cloud;
    m_manager->setServices(services);
}

CloudInstance::~CloudInstance()
{
    close();
}

// Closes the library, drops every object in the order of their dependence and loads again. The
// folder, the defaults and the delegate's record are kept, so a test can see what the device
// remembers.
bool CloudInstance::relaunch()
{
    close();
    // The manager holds the coordinator among its services; the coordinator holds the database.
    m_manager.reset();
    m_cloud.reset();
    m_imports.reset();
    // The wrappers went with the coordinator. The pointers are cleared so that cutOff() does not
    // touch them before a database is opened again.
    m_faults = nullptr;
    m_pushFaults = nullptr;
    // Only now are the databases released, since the wrappers that referred to them are gone.
    m_database.reset();
    m_pushDatabase.reset();
    start();
    return load();
}

// Either pointer can be null: before its database is opened, without pushes, or with PostgreSQL's
// own notifications. A database opened later gets a new wrapper, which this call has not reached.
void CloudInstance::cutOff(bool cut)
{
    for (auto* faults : {m_faults, m_pushFaults}) {
        if (faults) {
            faults->setCutOff(cut);
        }
    }
}

// The environment belongs to the whole process, which several instances share, so the variable
// points at this instance's container only while the body runs. The body has to wait for its own
// work to end before it returns.
void CloudInstance::within(const std::function<void()>& body)
{
    const QByteArray previous = qgetenv(ContainerVariable);
    qputenv(ContainerVariable, m_folder.filePath(QStringLiteral("container")).toUtf8());
    body();
    // An empty previous value is treated as unset, because qgetenv gives the same answer for both.
    previous.isEmpty() ? qunsetenv(ContainerVariable) : qputenv(ContainerVariable, previous);
}

bool CloudInstance::load()
{
    // Stays empty until the handler has been called, which tells a load that failed from one that
    // did not end within ten seconds.
    std::optional<Result<NVLLibrary*>> loaded;
    within([&] {
        m_manager->loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { loaded = result; });
        (void)QTest::qWaitFor([&] { return loaded.has_value(); }, 10000);
    });
    if (!loaded || !loaded->has_value()) {
        qWarning("%s: %s", qPrintable(m_name),
                 loaded ? qPrintable(loaded->error().debugDescription()) : "the load did not end");
        return false;
    }
    // Set only after a successful load, so close() knows that there is a library to save.
    m_loaded = true;
    return true;
}

// Does nothing without a loaded library, so the destructor may follow an explicit close or a
// failed load.
void CloudInstance::close()
{
    if (!m_loaded) {
        return;
    }
    m_loaded = false;
    within([&] {
        std::optional<Result<void>> closed;
        m_manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
        (void)QTest::qWaitFor([&] { return closed.has_value(); }, 10000);
    });
}

// Lets work already begun settle for a second of the clock, then switches the library to the cloud
// and pumps until the first exchange should be over. True needs all three first steps completed
// and a change manager in place.
bool CloudInstance::storeInCloud()
{
    pump(m_clock, {this}, std::chrono::seconds(1));
    library()->setStoreInCloudDatabase(true);
    pump(m_clock, {this});
    return library()->firstCloudStoreCompleted() && library()->firstCloudFetchCompleted() &&
           library()->firstSharedRecordFetchCompleted() && cloud().libraryChangeManager();
}

std::shared_ptr<NVLSaveCloudShareOperation> CloudInstance::shareFeed(const QString& feedIdentifier,
                                                                     const QString& participant)
{
    // The operation works in this context after the function has returned, so ownership passes to
    // it below. The pointer is handed over first, while the unique_ptr still holds it.
    auto context = m_manager->newBackgroundContext();
    auto share = NVLSaveCloudShareOperation::saveCloudShareOperation(
        {cloud().privateDatabase(), cloud().sharedDatabase()}, context.get(), feedIdentifier, m_clock);
    share->setParticipants({participant});
    share->setOwnedContext(std::move(context));
    // This only queues the operation. The caller pumps the clock and then reads the outcome from
    // the operation returned.
    cloud().addCloudOperation(share);
    return share;
}

// Puts the feed in the root folder and saves it together with its items in a single save. The feed
// returned belongs to the main context.
NVLFeed* CloudInstance::addFeed(const QString& name, const QStringList& titles)
{
    auto* feed = context()->insertNewObject<NVLFeed>(NVLFeed::entityName());
    set(feed, QStringLiteral("name"), name);
    set(feed, QStringLiteral("parentFolder"), library()->value(QStringLiteral("rootFolder")));
    for (const auto& title : titles) {
        // The feed is wrapped as a ManagedObject pointer in the next line because a QVariant keeps
        // the exact type, and identifierOf() unpacks that one.
        auto* item = context()->insertNewObject<NVLLibraryObject>(QStringLiteral("FeedItem"));
        set(item, QStringLiteral("feed"), QVariant::fromValue<ManagedObject*>(feed));
        set(item, QStringLiteral("title"), title);
    }
    save();
    return feed;
}

NVLLibraryObject* CloudInstance::object(const QString& entityName, const QString& identifier)
{
    // Brings in what other contexts have written to the store, so that the lookup in the main
    // context can find objects that came from the cloud.
    m_manager->updatePersistentStoreHistory();
    return NVLLibraryObject::libraryObjectForEntityName(entityName, context(), identifier);
}

void CloudInstance::set(NVLLibraryObject* object, const QString& key, const QVariant& value)
{
    // A failure in these helpers ends the process with a message, so callers have no result to
    // check.
    if (auto done = object->setValue(key, value); !done) {
        qFatal("%s: cannot set %s: %s", qPrintable(m_name), qPrintable(key),
               qPrintable(done.error().debugDescription()));
    }
}

void CloudInstance::save()
{
    if (auto saved = m_manager->saveLibrary(); !saved) {
        qFatal("%s: cannot save: %s", qPrintable(m_name), qPrintable(saved.error().debugDescription()));
    }
}

// Describes the stored library as sorted lines, so two devices can be compared whatever the order
// of their fetches. It reads through a new context, so changes not yet saved do not appear. An
// item I1 titled Tides, without a link, in feed F1 gives: Item I1 'Tides' <> of F1.
QStringList CloudInstance::tree()
{
    QStringList lines;
    auto reader = m_manager->newBackgroundContext();
    reader->performAndWait([&] {
        const auto all = [&](const QString& entity) {
            // A failed fetch counts as no objects, so it shows as missing lines in the comparison.
            return reader->fetch(FetchRequest(entity)).value_or(QList<ManagedObject*>());
        };
        for (auto* folder : all(QStringLiteral("Folder"))) {
            // All values go into one arg call, so a percent sign with a digit inside a name is not
            // taken for a placeholder.
            lines.append(QStringLiteral("Folder %1 %2 in %3")
                             .arg(identifierOf(QVariant::fromValue(folder)),
                                  text(folder->value(QStringLiteral("name"))),
                                  identifierOf(folder->value(QStringLiteral("parentFolder")))));
        }
        for (auto* feed : all(NVLFeed::entityName())) {
            lines.append(QStringLiteral("Feed %1 %2 in %3")
                             .arg(identifierOf(QVariant::fromValue(feed)), text(feed->value(QStringLiteral("name"))),
                                  identifierOf(feed->value(QStringLiteral("parentFolder")))));
        }
        for (auto* item : all(QStringLiteral("FeedItem"))) {
            lines.append(QStringLiteral("Item %1 '%2' <%3> of %4")
                             .arg(identifierOf(QVariant::fromValue(item)), text(item->value(QStringLiteral("title"))),
                                  text(item->value(QStringLiteral("link"))),
                                  identifierOf(item->value(QStringLiteral("feed")))));
        }
    });
    lines.sort();
    return lines;
}

void CloudInstance::pump(ManualClock& clock, const QList<CloudInstance*>& instances, std::chrono::milliseconds duration)
{
    const auto drain = [&] {
        // Finished work may post events that queue more work, so one quiet pass is not enough. The
        // loop makes at least four rounds, ends at the first quiet one from then on, and gives up
        // after twenty so that work which keeps renewing itself cannot hold it.
        for (int round = 0; round < 20; ++round) {
            QCoreApplication::processEvents();
            bool busy = false;
            for (auto* instance : instances) {
                for (auto* queue : {&instance->cloud().operationQueue(), &instance->cloud().utilityQueue(),
                                    &instance->cloud().downloadsQueue()}) {
                    // A suspended queue would not finish its operations, and waiting for it would
                    // block for good.
                    if (queue->operationCount() > 0 && !queue->isSuspended()) {
                        busy = true;
                        queue->waitUntilAllOperationsAreFinished();
                    }
                }
            }
            // Delivers what the operations posted to this thread when they finished, which may
            // queue the next ones.
            QCoreApplication::processEvents();
            if (!busy && round > 2) {
                return;
            }
        }
    };
    constexpr std::chrono::milliseconds step{250};
    // Work is drained before every step, so the clock does not jump ahead of it. One second makes
    // four steps; 300 ms is not a multiple of the step and makes two, moving the clock 500 ms.
    for (std::chrono::milliseconds elapsed{0}; elapsed < duration; elapsed += step) {
        drain();
        clock.advance(step);
    }
    // The last step may have made something due, so it is drained once more without moving the
    // clock.
    drain();
}

CloudInstance::Opener CloudInstance::sqliteOpener(const QString& path, const QString& user)
{
    // The path and user are copied into the opener, which may be called long after this function
    // has returned. Each call opens a new backend on the same file, and null on failure becomes a
    // network failure in start().
    return [path, user](const QString& clientID) -> std::unique_ptr<nvl::cloud::CloudDatabase> {
        auto opened = nvl::cloud::SqliteCloudBackend::open({path, user, clientID, nvl::cloud::RequestLimits{}});
        return opened ? std::move(*opened) : nullptr;
    };
}

QStringList CloudInstance::itemTitles()
{
    QStringList titles;
    for (const QString& line : tree().filter(QStringLiteral("Item "))) {
        // The title stands between the first two apostrophes of a line: Item I1 'Tides' <> of F1
        // gives Tides.
        titles.append(line.section(u'\'', 1, 1));
    }
    // The lines came sorted by identifier, so the titles need a sort of their own.
    titles.sort();
    return titles;
}
