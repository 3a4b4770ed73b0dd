// Two machines of one person on a throw-away PostgreSQL server on loopback. The second machine's
// first download of a library against the first machine's full upload of the same library, and an
// item edited on the first machine reaching the second through LISTEN/NOTIFY and a change download:
// the time left after the change manager's one-second wait; then, with the second machine's
// connections through a relay that is cut while the first machine edits again, the time from the
// relay's restore until that edit has arrived (the listener and the download reconnect, the
// listener trying every second). The bench runs five rounds itself, each with two new libraries and
// an empty zone, and prints the medians of the five: "ratio first-download VALUE",
// "latency-ms edit-arrives VALUE" and "latency-ms reconnect-resync VALUE".
// Run by hand: sync_bench [feeds] [items per feed].

#include "../common/LibraryPopulation.h"
#include "LoopbackRelay.h"
#include "PostgresTestServer.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudSubscriptions.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"
#include "model/NVLLibrary.h"
#include "model/generated/NivoloEntityTable.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/Predicate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

using namespace nvl;
using namespace nvl::cloud;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int Rounds = 5;
const QString Generation = QStringLiteral("sync-bench");

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "sync_bench: %s: %s\n", what, qPrintable(detail));
    std::exit(1);
}

double milliseconds(Steady::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the main thread's events (the jobs' completions, the change manager's timer, the
// notifications) until the condition holds.
void waitFor(const std::function<bool()>& condition, const char* what, int seconds = 600)
{
    QTimer tick; // wakes the loop for conditions other threads change
    tick.start(5);
    const QDeadlineTimer deadline(std::chrono::seconds{seconds});
    while (!condition()) {
        if (deadline.hasExpired()) {
            fail("timed out waiting for", QString::fromLatin1(what));
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// Runs a job on the queue and answers how long it took, start to completion.
Steady::duration runJob(OperationQueue& queue, const std::shared_ptr<NVLCloudOperation>& job, const char* what)
{
    std::atomic<Steady::rep> ended{0};
    std::optional<Error> failure;
    job->setCloudOperationCompletionBlock([&](const std::optional<Error>& error) {
        failure = error;
        ended = Steady::now().time_since_epoch().count();
    });
    const auto started = Steady::now();
    queue.addOperation(job);
    waitFor([&] { return ended.load() != 0 && job->isFinished(); }, what);
    if (failure) {
        fail(what, failure->debugDescription());
    }
    return Steady::duration(ended.load()) - started.time_since_epoch();
}

// One machine: its library store and its connection to the server.
struct Machine {
    QTemporaryDir folder;
    std::shared_ptr<PersistentStore> store;
    std::unique_ptr<PostgresCloudBackend> database;
    OperationQueue queue;

    Machine(const std::shared_ptr<ManagedObjectModel>& model, const PostgresTestServer& server, const QString& client)
    {
        auto opened = PersistentStore::open(folder.filePath(QStringLiteral("Library.sqlite")), model);
        if (!opened) {
            fail("library store", opened.error().debugDescription());
        }
        store = *opened;
        database = connect(server, client);
        queue.setMaxConcurrentOperationCount(1);
    }

    // Through the relay's port when one is given.
    std::unique_ptr<PostgresCloudBackend> connect(const PostgresTestServer& server, const QString& client,
                                                  int port = 0) const
    {
        auto options = server.clientOptions(QStringLiteral("alice"), client, folder.filePath(QStringLiteral("Assets")));
        if (port != 0) {
            options.port = port;
        }
        auto backend = PostgresCloudBackend::open(options);
        if (!backend) {
            fail("cloud database", backend.error().debugDescription());
        }
        return std::move(*backend);
    }

    std::unique_ptr<ManagedObjectContext> mainContext() const
    {
        auto context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStore(store);
        return context;
    }

    // A library of this generation, with `feeds` feeds of `items` items (none for an empty one).
    void makeLibrary(int feeds, int items) const
    {
        auto context = ManagedObjectContext::newBackgroundContext(store);
        context->performAndWait([&] {
            auto* library = context->insertNewObject<NVLLibrary>(QStringLiteral("Library"));
            if (!library) {
                fail("library", QStringLiteral("cannot insert"));
            }
            library->setCloudGenerationIdentifier(Generation);
            auto* root = library->value(QStringLiteral("rootFolder")).value<ManagedObject*>();
            if (!populateContext(*context, root, feeds, items)) {
                fail("library", QStringLiteral("cannot save"));
            }
        });
    }

    std::shared_ptr<NVLFetchRecordChangesOperation> fetchJob(bool initial, CloudDatabase* through = nullptr) const
    {
        auto context = ManagedObjectContext::newBackgroundContext(store);
        auto job = std::make_shared<NVLFetchRecordChangesOperation>(
            CloudDatabases{through ? through : database.get(), nullptr}, context.get(), DatabaseScope::Private);
        job->setOwnedContext(std::move(context));
        job->setInitialFetch(initial);
        return job;
    }

    qint64 itemCount() const
    {
        auto context = ManagedObjectContext::newBackgroundContext(store);
        qint64 count = 0;
        context->performAndWait([&] { count = context->count(FetchRequest(QStringLiteral("FeedItem"))).value_or(0); });
        return count;
    }

    QString titleOfItem(const QString& guid) const
    {
        auto context = ManagedObjectContext::newBackgroundContext(store);
        QString title;
        context->performAndWait([&] {
            FetchRequest request(QStringLiteral("FeedItem"));
            request.setPredicate(Predicate::equal(QStringLiteral("guid"), guid));
            request.setFetchLimit(1);
            if (auto found = context->fetch(request); found && !found->isEmpty()) {
                title = found->first()->value(QStringLiteral("title")).toString();
            }
        });
        return title;
    }
};

// The second machine's side of the notifications: each database change becomes a change download.
class DownloadOnNotice final : public subscriptions::SubscriptionDelegate {
public:
    explicit DownloadOnNotice(std::function<void()> fetch) : m_fetch(std::move(fetch)) {}

    bool queuesSuspended() const override { return false; }
    bool retryTimerPending() const override { return false; }
    void enableCloudOperations() override {}
    bool libraryStoredInCloud() const override { return true; }
    RecordID libraryRecordID() const override
    {
        return RecordID{QStringLiteral("Library|Library"), mapping::libraryZoneID()};
    }
    void fetchRecordChanges(const QString&, DatabaseScope) override { m_fetch(); }
    void cloudDatabaseIsAvailable(bool) override {}
    void removeCloudDataFromLibrary() override {}
    void databaseRemovedRemotely() override {}
    void handleError(const Error& error, std::function<void()>) override
    {
        fail("subscription", error.debugDescription());
    }

private:
    std::function<void()> m_fetch;
};

struct RoundFigures {
    double uploadMs = 0;
    double downloadMs = 0;
    double editMs = 0;
    double resyncMs = 0;
};

// B's connections through the relay, listening; each notice becomes a download through it, and
// `arrived` the time at which one brought `title` to the item `guid`.
struct RelayedListener {
    std::unique_ptr<PostgresCloudBackend> database;
    std::unique_ptr<PostgresCloudBackend> listening;
    std::unique_ptr<DownloadOnNotice> delegate;
    std::unique_ptr<NVLCloudNotificationListener> listener;
    std::atomic<Steady::rep> arrived{0};
    const QString title;

    RelayedListener(Machine& machine, const PostgresTestServer& server, const QString& client, int port,
                    const QString& guid, QString expectedTitle)
        : title(std::move(expectedTitle))
    {
        database = machine.connect(server, client, port);
        listening = machine.connect(server, client, port);
        delegate = std::make_unique<DownloadOnNotice>([this, &machine, guid] {
            auto job = machine.fetchJob(false, database.get());
            job->setCloudOperationCompletionBlock([this, &machine, guid](const std::optional<Error>& error) {
                const auto now = Steady::now();
                if (!error && arrived.load() == 0 && machine.titleOfItem(guid) == title) {
                    arrived = now.time_since_epoch().count();
                }
            });
            machine.queue.addOperation(job);
        });
        while (auto queued = listening->nextNotification()) {
            if (!*queued) {
                break;
            }
        }
        PostgresCloudBackend& waiter = *listening;
        listener = std::make_unique<NVLCloudNotificationListener>(
            [&waiter](std::chrono::milliseconds timeout) { return waiter.waitForNotification(timeout); }, *listening,
            *delegate);
        // The retry setting of the reconnect figure.
        listener->errorBackoff = std::chrono::seconds(1);
        listener->registerForPushNotifications();
    }
    ~RelayedListener() { listener->stop(); }
};

RoundFigures runRound(int round, const std::shared_ptr<ManagedObjectModel>& model, const PostgresTestServer& server,
                      int feeds, int items)
{
    RoundFigures figures;
    Machine first(model, server, QStringLiteral("A%1").arg(round));
    Machine second(model, server, QStringLiteral("B%1").arg(round));
    (void)first.database->deleteZone(mapping::libraryZoneID());
    if (auto made = first.database->saveZone(mapping::libraryZoneID()); !made) {
        fail("zone", made.error().debugDescription());
    }
    first.makeLibrary(feeds, items);
    second.makeLibrary(0, 0);

    // A's full upload, then B's first download of it.
    {
        auto context = ManagedObjectContext::newBackgroundContext(first.store);
        auto job = std::make_shared<NVLStoreFullLibraryOperation>(CloudDatabases{first.database.get(), nullptr},
                                                                  context.get());
        job->setOwnedContext(std::move(context));
        figures.uploadMs = milliseconds(runJob(first.queue, job, "full upload"));
    }
    figures.downloadMs = milliseconds(runJob(second.queue, second.fetchJob(true), "first download"));
    if (second.itemCount() != qint64(feeds) * items) {
        fail("first download", QStringLiteral("%1 items arrived of %2").arg(second.itemCount()).arg(feeds * items));
    }

    // B listens; what queued up for it before is not this edit's.
    std::atomic<Steady::rep> arrived{0};
    const QString guid = QStringLiteral("urn:feed:0:item:0");
    const QString title = QStringLiteral("Edited in round %1").arg(round);
    DownloadOnNotice delegate([&] {
        auto job = second.fetchJob(false);
        job->setCloudOperationCompletionBlock([&](const std::optional<Error>& error) {
            const auto now = Steady::now();
            if (!error && arrived.load() == 0 && second.titleOfItem(guid) == title) {
                arrived = now.time_since_epoch().count();
            }
        });
        second.queue.addOperation(job);
    });
    auto listening = second.connect(server, QStringLiteral("B%1").arg(round));
    subscriptions::checkForDatabaseSubscription(*listening, DatabaseScope::Private, delegate);
    while (auto queued = listening->nextNotification()) {
        if (!*queued) {
            break;
        }
    }
    PostgresCloudBackend& waiter = *listening;
    NVLCloudNotificationListener listener(
        [&waiter](std::chrono::milliseconds timeout) { return waiter.waitForNotification(timeout); }, *listening,
        delegate);
    listener.registerForPushNotifications();

    // A's change manager sends the edit a second after the save, as the coordinator has it do.
    auto context = first.mainContext();
    auto changes = NVLLibraryChangeManager::create(
        first.folder.filePath(QStringLiteral("Library Changes")), context.get(), Clock::system(),
        [&](const PendingUpload& pending, int retryAttemptCount, std::function<void(std::optional<Error>)> completion) {
            auto uploadContext = ManagedObjectContext::newBackgroundContext(first.store);
            auto job = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(
                CloudDatabases{first.database.get(), nullptr}, uploadContext.get(), pending);
            job->setOwnedContext(std::move(uploadContext));
            job->setRetryAttemptCount(retryAttemptCount);
            job->setCloudOperationCompletionBlock([completion](const std::optional<Error>& error) {
                OperationQueue::mainQueue()->addOperationWithBlock([completion, error] { completion(error); });
            });
            first.queue.addOperation(job);
        });
    if (!changes) {
        fail("change manager", changes.error().debugDescription());
    }
    (*changes)->setFailureHandler(
        [](const Error& error, int, std::function<void(bool)>) { fail("edit upload", error.debugDescription()); });
    (*changes)->setShouldProcessChanges(true);

    FetchRequest request(QStringLiteral("FeedItem"));
    request.setPredicate(Predicate::equal(QStringLiteral("guid"), guid));
    auto found = context->fetch(request);
    if (!found || found->isEmpty()) {
        fail("edit", QStringLiteral("no item to edit"));
    }
    auto* item = found->first();
    if (auto set = item->setValue(QStringLiteral("title"), title); !set) {
        fail("edit", set.error().debugDescription());
    }
    ManagedObjectContext::ObjectsDidChange edited;
    edited.updated.insert(item, {QStringLiteral("title")});
    (*changes)->libraryManagedObjectContextObjectsDidChange(edited);
    if (auto saved = context->save(); !saved) {
        fail("edit", saved.error().debugDescription());
    }
    (*changes)->libraryManagedObjectContextDidSave();
    const auto savedAt = Steady::now();
    waitFor([&] { return arrived.load() != 0; }, "the edit on the other machine", 60);
    figures.editMs = milliseconds(Steady::duration(arrived.load()) - savedAt.time_since_epoch()) -
                     double(NVLLibraryChangeManager::ProcessingDelay.count());

    // B's connections are cut while A edits again; the clock runs from the restore. The relayed
    // listener is the client's only one now.
    listener.stop();
    {
        LoopbackRelay relay(server.host(), server.port());
        if (relay.port() == 0) {
            fail("relay", QStringLiteral("cannot listen"));
        }
        const QString again = QStringLiteral("Edited again in round %1").arg(round);
        RelayedListener relayed(second, server, QStringLiteral("B%1").arg(round), relay.port(), guid, again);
        relay.cut();
        // The upload stored the item's new record system fields behind this context.
        context->refresh(item, false);
        if (auto set = item->setValue(QStringLiteral("title"), again); !set) {
            fail("second edit", set.error().debugDescription());
        }
        (*changes)->libraryManagedObjectContextObjectsDidChange(edited);
        if (auto saved = context->save(); !saved) {
            fail("second edit", saved.error().debugDescription());
        }
        (*changes)->libraryManagedObjectContextDidSave();
        const QDeadlineTimer sent(NVLLibraryChangeManager::ProcessingDelay.count() + 500);
        waitFor([&] { return sent.hasExpired() && first.queue.operationCount() == 0; }, "the second edit's upload", 60);
        const auto restoredAt = Steady::now();
        relay.restore();
        waitFor([&] { return relayed.arrived.load() != 0; }, "the second edit after the restore", 60);
        figures.resyncMs = milliseconds(Steady::duration(relayed.arrived.load()) - restoredAt.time_since_epoch());
        second.queue.waitUntilAllOperationsAreFinished();
    }

    listener.stop();
    first.queue.waitUntilAllOperationsAreFinished();
    second.queue.waitUntilAllOperationsAreFinished();
    changes->reset();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The download reports each record it merges; the figures are what matters here.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.*.info=false"));
    const int feeds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int items = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    auto model = NivoloEntityTable::loadModel();
    if (!model) {
        fail("model", model.error().debugDescription());
    }
    QString whyNot;
    auto server = PostgresTestServer::start(&whyNot);
    if (!server) {
        std::printf("# skipped: %s\n", qPrintable(whyNot));
        return 0;
    }
    std::printf("# %d feeds x %d items on PostgreSQL (loopback), median of %d rounds\n", feeds, items, Rounds);
    QList<double> uploads;
    QList<double> downloads;
    QList<double> edits;
    QList<double> resyncs;
    for (int round = 1; round <= Rounds; ++round) {
        const auto figures = runRound(round, *model, *server, feeds, items);
        std::printf("# round %d: upload %.1f ms, download %.1f ms, edit %.1f ms, resync %.1f ms\n", round,
                    figures.uploadMs, figures.downloadMs, figures.editMs, figures.resyncMs);
        std::fflush(stdout);
        uploads.append(figures.uploadMs);
        downloads.append(figures.downloadMs);
        edits.append(figures.editMs);
        resyncs.append(figures.resyncMs);
    }
    std::printf("ms full-upload %.1f\nms first-download-time %.1f\n", median(uploads), median(downloads));
    std::printf("ratio first-download %.2f\n", median(downloads) / median(uploads));
    std::printf("latency-ms edit-arrives %.1f\n", median(edits));
    std::printf("latency-ms reconnect-resync %.1f\n", median(resyncs));
    return 0;
}
