// The cloud coordinator end to end: application instances with their own libraries and devices
// put one library into the cloud, find it, sync concurrent edits, go offline, retry and leave the
// cloud, on the SQLite file and on a PostgreSQL server.

#include "../platform/cloudkit/LoopbackRelay.h"
#include "../platform/cloudkit/PostgresTestServer.h"
#include "CloudInstance.h"
#include "TestParts.h"
#include "TestServers.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"
#include "connections/NVLPublishLog.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/changes/NVLLibraryChangeSet.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/StoreValue.h"
#include "publishing/NVLPublishingManager.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace nvl;
using namespace nvl::cloud;

class CloudCoordinatorTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    std::unique_ptr<PostgresTestServer> m_postgres;
    QString m_postgresWhyNot;
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
    int m_count = 0;

    // The database every instance of one test reaches, as client `clientID`.
    CloudInstance::Opener opener(const QString& backend)
    {
        if (backend == QLatin1String("postgres")) {
            return [this](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
                auto opened = PostgresCloudBackend::open(
                    m_postgres->clientOptions(QStringLiteral("alice"), clientID,
                                              m_directory.filePath(QStringLiteral("assets-%1").arg(clientID))));
                return opened ? std::move(*opened) : nullptr;
            };
        }
        const auto path = m_directory.filePath(QStringLiteral("cloud-%1.sqlite").arg(m_count));
        return [path](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
            auto opened = SqliteCloudBackend::open({path, QStringLiteral("alice"), clientID, RequestLimits{}});
            return opened ? std::move(*opened) : nullptr;
        };
    }

    // A clean cloud for the test: a new file, or alice's zone removed from the server.
    bool prepareBackend(const QString& backend)
    {
        ++m_count;
        if (backend != QLatin1String("postgres")) {
            return true;
        }
        if (!m_postgres) {
            return false;
        }
        auto database = opener(backend)(QStringLiteral("cleaner"));
        if (database) {
            (void)database->deleteZone(mapping::libraryZoneID());
        }
        return database != nullptr;
    }

    static void addBackends()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    std::unique_ptr<CloudInstance> makeInstance(const QString& name, const QString& backend)
    {
        auto instance = std::make_unique<CloudInstance>(name, m_clock, opener(backend));
        if (!instance->load()) {
            return nullptr;
        }
        return instance;
    }

    // A turns the cloud on for its library (the first-run question found no zone) and uploads it.
    void putIntoCloud(CloudInstance& instance, const QList<CloudInstance*>& all)
    {
        CloudInstance::pump(m_clock, all, std::chrono::seconds(1));
        instance.library()->setStoreInCloudDatabase(true);
        CloudInstance::pump(m_clock, all);
    }

    // An instance whose library, one feed with one item, is in the cloud.
    std::unique_ptr<CloudInstance> syncedInstanceWithFeed(const QString& backend, NVLFeed** feed)
    {
        auto instance = makeInstance(QStringLiteral("A"), backend);
        if (!instance) {
            return nullptr;
        }
        *feed = instance->addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")});
        putIntoCloud(*instance, {instance.get()});
        return synced(*instance) ? std::move(instance) : nullptr;
    }

    static bool synced(CloudInstance& instance)
    {
        auto* library = instance.library();
        return library->storeInCloudDatabase() && library->firstCloudStoreCompleted() &&
               library->firstCloudFetchCompleted() && instance.cloud().libraryChangeManager() &&
               instance.cloud().libraryChangeManager()->shouldProcessChanges();
    }

    std::optional<Record> serverRecord(const QString& backend, const QString& recordName)
    {
        auto database = opener(backend)(QStringLiteral("reader"));
        const RecordID id{recordName, mapping::libraryZoneID()};
        auto fetched = database->fetchRecords({id});
        if (!fetched || !fetched->value(id).has_value()) {
            return std::nullopt;
        }
        return *fetched->value(id);
    }

    // Every instance fetches twice, so that each sees what the others sent in between.
    void syncAll(const QList<CloudInstance*>& all)
    {
        for (int round = 0; round < 2; ++round) {
            CloudInstance::pump(m_clock, all, std::chrono::seconds(2));
            for (auto* instance : all) {
                instance->cloud().fetchRecordChanges(false);
                CloudInstance::pump(m_clock, all, std::chrono::seconds(1));
            }
        }
    }

    // Pumps in short rounds until `done`, for what the pushes bring in their own time.
    bool pumpUntil(const QList<CloudInstance*>& all, const std::function<bool()>& done, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                CloudInstance::pump(m_clock, all, std::chrono::milliseconds(500));
                return done();
            },
            timeoutMs);
    }

    // The PostgreSQL server as alice, through the relay.
    CloudInstance::Opener relayedOpener(int relayPort)
    {
        return [this, relayPort](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
            auto options = m_postgres->clientOptions(QStringLiteral("alice"), clientID,
                                                     m_directory.filePath(QStringLiteral("assets-%1").arg(clientID)));
            options.port = relayPort;
            auto opened = PostgresCloudBackend::open(options);
            return opened ? std::move(*opened) : nullptr;
        };
    }

    // A, with a feed of these items, and B, reaching the database through `openerOfB`, both
    // listening for pushes, staying offline for a second after a lost connection, and synced.
    bool listeningPair(const QString& backend, const CloudInstance::Opener& openerOfB, const QStringList& titles,
                       std::unique_ptr<CloudInstance>& a, std::unique_ptr<CloudInstance>& b)
    {
        constexpr std::chrono::seconds retry{1};
        a = std::make_unique<CloudInstance>(QStringLiteral("A"), m_clock, opener(backend), true, false, QString(),
                                            retry);
        if (!a->load()) {
            return false;
        }
        a->addFeed(QStringLiteral("Feed"), titles);
        putIntoCloud(*a, {a.get()});
        b = std::make_unique<CloudInstance>(QStringLiteral("B"), m_clock, openerOfB, true, false, QString(), retry);
        return b->load() &&
               pumpUntil(
                   {a.get(), b.get()}, [&] { return synced(*a) && synced(*b) && b->tree() == a->tree(); }, 30000);
    }

    // A with its one feed of one item, and B, which downloaded it.
    struct SyncedPair {
        std::unique_ptr<CloudInstance> a;
        std::unique_ptr<CloudInstance> b;
        NVLFeed* feed = nullptr;
        QString item;
    };
    bool syncedPair(const QString& backend, SyncedPair& pair)
    {
        pair.a = syncedInstanceWithFeed(backend, &pair.feed);
        pair.b = pair.a ? joinedInstance(backend, *pair.a) : nullptr;
        if (pair.b) {
            pair.item = pair.a->tree().filter(QStringLiteral("'Item'")).value(0).section(QLatin1Char(' '), 1, 1);
        }
        return pair.b && pair.feed && !pair.item.isEmpty();
    }

    // B, which finds `a`'s library in the cloud at its first run and downloads it.
    std::unique_ptr<CloudInstance> joinedInstance(const QString& backend, CloudInstance& a)
    {
        auto b = makeInstance(QStringLiteral("B"), backend);
        if (!b) {
            return nullptr;
        }
        CloudInstance::pump(m_clock, {&a, b.get()});
        return synced(*b) ? std::move(b) : nullptr;
    }

    // A, listening for pushes on an account that `signedIn` signs in and out, and B, both synced
    // with A's one feed, whose identifier goes to `identifier`.
    bool signedInPair(const QString& backend, const std::shared_ptr<std::atomic<bool>>& signedIn,
                      std::unique_ptr<CloudInstance>& a, std::unique_ptr<CloudInstance>& b, QString& identifier)
    {
        CloudInstance::Opener account = [open = opener(backend), signedIn](const QString& client) {
            return *signedIn ? open(client) : nullptr;
        };
        a = std::make_unique<CloudInstance>(QStringLiteral("A"), m_clock, account, true);
        if (!a->load()) {
            return false;
        }
        identifier = a->addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")})
                         ->value(QStringLiteral("identifier"))
                         .toString();
        putIntoCloud(*a, {a.get()});
        b = makeInstance(QStringLiteral("B"), backend);
        return b && pumpUntil(
                        {a.get(), b.get()}, [&] { return synced(*a) && synced(*b); }, 30000);
    }

    // B, having fetched what A sent, renames the feed; true once the push has brought it to A.
    bool renameArrivesByPush(CloudInstance& a, CloudInstance& b, const QString& identifier)
    {
        b.cloud().fetchRecordChanges(false);
        CloudInstance::pump(m_clock, {&a, &b}, std::chrono::seconds(1));
        b.set(b.object(NVLFeed::entityName(), identifier), QStringLiteral("name"), QStringLiteral("After sign-in"));
        b.save();
        return pumpUntil(
            {&a, &b},
            [&] {
                auto* copy = a.object(NVLFeed::entityName(), identifier);
                return copy && copy->value(QStringLiteral("name")).toString() == QLatin1String("After sign-in");
            },
            10000);
    }

    // The values of an item that the edits across a cut touch; empty once it is gone.
    static QVariantMap itemValues(CloudInstance& instance, const QString& identifier)
    {
        auto* item = instance.object(QStringLiteral("FeedItem"), identifier);
        if (!item) {
            return {};
        }
        QVariantMap values;
        for (const auto* key : {"title", "link", "descriptionText"}) {
            const auto value = item->value(QLatin1String(key));
            values.insert(QLatin1String(key), StoreValue::isNil(value) ? QVariant() : value);
        }
        return values;
    }

    static bool nothingPending(CloudInstance& instance)
    {
        auto* manager = instance.cloud().libraryChangeManager();
        auto* journal = manager ? manager->journal() : nullptr;
        return journal && journal->changeSetCount(NVLLibraryChangeSet::Waiting).value_or(-1) == 0 &&
               journal->changeSetCount(NVLLibraryChangeSet::InFlight).value_or(-1) == 0 &&
               !instance.cloud().cloudOperationsAreSuspended();
    }

    // A's edit of the item (or its feed's removal) while B cannot hear of it; B's title.
    static void editOnBothSides(CloudInstance& a, CloudInstance& b, const QString& edit, const QString& feed,
                                const QString& item)
    {
        if (edit == QLatin1String("removal")) {
            QVERIFY(a.context()->deleteObject(a.object(NVLFeed::entityName(), feed)).has_value());
        } else {
            a.set(a.object(QStringLiteral("FeedItem"), item),
                  edit == QLatin1String("fields") ? QStringLiteral("descriptionText") : QStringLiteral("title"),
                  edit == QLatin1String("fields") ? QStringLiteral("Description from A")
                                                  : QStringLiteral("Title from A"));
        }
        a.save();
        b.set(b.object(QStringLiteral("FeedItem"), item), QStringLiteral("title"), QStringLiteral("Title from B"));
        b.save();
    }

    // What both libraries hold of the item afterwards, by the kind of edit.
    static void verifyBothEnded(CloudInstance& a, CloudInstance& b, const QString& edit, const QString& item)
    {
        const auto onA = itemValues(a, item);
        QCOMPARE(itemValues(b, item), onA);
        QCOMPARE(b.tree(), a.tree());
        if (edit == QLatin1String("removal")) {
            // A deletion the server holds wins over an edit of what it removed.
            QVERIFY(onA.isEmpty());
            QVERIFY2(a.tree().filter(QRegularExpression(QStringLiteral("^Feed "))).isEmpty(),
                     qPrintable(b.tree().join(u'\n')));
        } else if (edit == QLatin1String("fields")) {
            QCOMPARE(onA.value(QStringLiteral("title")).toString(), QStringLiteral("Title from B"));
            QCOMPARE(onA.value(QStringLiteral("descriptionText")).toString(), QStringLiteral("Description from A"));
        } else {
            const auto title = onA.value(QStringLiteral("title")).toString();
            QVERIFY2(title == QLatin1String("Title from A") || title == QLatin1String("Title from B"),
                     qPrintable(title));
        }
    }

    static void addEditsOnBothSides(bool removal)
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("edit");
        for (const auto* backend : {"sqlite", "postgres"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, different fields").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << QStringLiteral("fields");
            QTest::newRow(qPrintable(QStringLiteral("%1, the same field").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << QStringLiteral("field");
            if (removal) {
                QTest::newRow(qPrintable(QStringLiteral("%1, removal against an edit").arg(QLatin1String(backend))))
                    << QString::fromLatin1(backend) << QStringLiteral("removal");
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        m_postgres = PostgresTestServer::start(&m_postgresWhyNot);
    }

    void init()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("postgres") && !m_postgres) {
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(QStringLiteral("No PostgreSQL server: %1").arg(m_postgresWhyNot)));
        }
        QVERIFY(prepareBackend(backend));
    }

    void twoInstancesSyncEndToEnd_data() { addBackends(); }
    // A puts its library into the cloud; B's first-run question finds it and downloads it; A's
    // title and B's link, edited on one item before either saw the other's, both survive.
    void twoInstancesSyncEndToEnd()
    {
        QFETCH(QString, backend);
        auto a = makeInstance(QStringLiteral("A"), backend);
        QVERIFY(a);
        auto* feed = a->addFeed(QStringLiteral("Feed of A"), {QStringLiteral("First"), QStringLiteral("Second")});
        const auto feedIdentifier = feed->value(QStringLiteral("identifier")).toString();
        putIntoCloud(*a, {a.get()});
        QVERIFY2(synced(*a), qPrintable(a->delegate().calls.join(QLatin1Char(','))));
        QVERIFY(a->delegate().calls.contains(QStringLiteral("cloudDatabaseIsAvailable 0")));
        const auto generation = a->library()->cloudGenerationIdentifier();
        QVERIFY(!generation.isEmpty());
        QVERIFY(serverRecord(backend, QStringLiteral("Feed|") + feedIdentifier).has_value());

        auto b = makeInstance(QStringLiteral("B"), backend);
        QVERIFY(b);
        CloudInstance::pump(m_clock, {a.get(), b.get()});
        QVERIFY(b->delegate().calls.contains(QStringLiteral("shouldPerformInitialFetch")));
        QVERIFY2(synced(*b), qPrintable(b->delegate().calls.join(QLatin1Char(','))));
        QCOMPARE(b->library()->cloudGenerationIdentifier(), generation);
        QCOMPARE(b->tree(), a->tree());

        const auto itemIdentifier =
            a->tree().filter(QStringLiteral("'First'")).value(0).section(QLatin1Char(' '), 1, 1);
        auto* itemOfA = a->object(QStringLiteral("FeedItem"), itemIdentifier);
        auto* itemOfB = b->object(QStringLiteral("FeedItem"), itemIdentifier);
        QVERIFY(itemOfA && itemOfB);
        a->set(itemOfA, QStringLiteral("title"), QStringLiteral("Title from A"));
        b->set(itemOfB, QStringLiteral("link"), QStringLiteral("https://b.example/"));
        a->save();
        b->save();
        syncAll({a.get(), b.get()});
        QCOMPARE(a->tree(), b->tree());
        const auto line = a->tree().filter(itemIdentifier).value(0);
        QVERIFY2(line.contains(QStringLiteral("'Title from A' <https://b.example/>")), qPrintable(line));
        const auto server = serverRecord(backend, QStringLiteral("FeedItem|") + itemIdentifier);
        QVERIFY(server);
        QCOMPARE(server->value(QStringLiteral("title")).toString(), QStringLiteral("Title from A"));
    }

    void offlineEditSurvivesTheRelaunch_data() { addBackends(); }
    // B, offline, sets an item's link and quits; A sets the same item's title; B starts again
    // online. The download at B's launch merges with the link its journal still holds, so both
    // edits end on both machines and nothing stays pending.
    void offlineEditSurvivesTheRelaunch()
    {
        QFETCH(QString, backend);
        SyncedPair pair;
        QVERIFY(syncedPair(backend, pair));
        auto& [a, b, feed, item] = pair;

        b->cloud().networkPathDidChange(false, 2);
        b->set(b->object(QStringLiteral("FeedItem"), item), QStringLiteral("link"),
               QStringLiteral("https://b.example/"));
        b->save();
        CloudInstance::pump(m_clock, {b.get()}, std::chrono::seconds(2));
        b->close();

        a->set(a->object(QStringLiteral("FeedItem"), item), QStringLiteral("title"), QStringLiteral("Title from A"));
        a->save();
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(3));
        QCOMPARE(serverRecord(backend, QStringLiteral("FeedItem|") + item)->value(QStringLiteral("title")).toString(),
                 QStringLiteral("Title from A"));

        QVERIFY(b->relaunch());
        CloudInstance::pump(m_clock, {a.get(), b.get()});
        syncAll({a.get(), b.get()});
        for (auto* instance : {a.get(), b.get()}) {
            const auto line = instance->tree().filter(item).value(0);
            QVERIFY2(line.contains(QStringLiteral("'Title from A' <https://b.example/>")),
                     qPrintable(instance->name() + QLatin1Char(' ') + line));
        }
        auto* journal = b->cloud().libraryChangeManager()->journal();
        QCOMPARE(journal->changeSetCount(NVLLibraryChangeSet::Waiting).value_or(-1), 0);
        QCOMPARE(journal->changeSetCount(NVLLibraryChangeSet::InFlight).value_or(-1), 0);
    }

    void threeInstancesConcurrentEditsEndEqual_data() { addBackends(); }
    void threeInstancesConcurrentEditsEndEqual()
    {
        QFETCH(QString, backend);
        auto a = makeInstance(QStringLiteral("A"), backend);
        QVERIFY(a);
        a->addFeed(QStringLiteral("Shared"), {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        putIntoCloud(*a, {a.get()});
        auto b = makeInstance(QStringLiteral("B"), backend);
        auto c = makeInstance(QStringLiteral("C"), backend);
        QVERIFY(b && c);
        const QList<CloudInstance*> all{a.get(), b.get(), c.get()};
        CloudInstance::pump(m_clock, all);
        QVERIFY(synced(*b) && synced(*c));
        QCOMPARE(b->tree(), a->tree());
        QCOMPARE(c->tree(), a->tree());

        const auto identifierOf = [&](const QString& title) {
            return a->tree().filter(QStringLiteral("'%1'").arg(title)).value(0).section(QLatin1Char(' '), 1, 1);
        };
        const auto one = identifierOf(QStringLiteral("One"));
        const auto two = identifierOf(QStringLiteral("Two"));
        a->set(a->object(QStringLiteral("FeedItem"), one), QStringLiteral("title"), QStringLiteral("One by A"));
        b->set(b->object(QStringLiteral("FeedItem"), one), QStringLiteral("link"), QStringLiteral("https://b/"));
        c->set(c->object(QStringLiteral("FeedItem"), two), QStringLiteral("title"), QStringLiteral("Two by C"));
        b->set(b->object(QStringLiteral("FeedItem"), two), QStringLiteral("link"), QStringLiteral("https://b/2"));
        c->addFeed(QStringLiteral("New on C"), {QStringLiteral("Fresh")});
        for (auto* instance : all) {
            instance->save();
        }
        syncAll(all);
        QCOMPARE(b->tree(), a->tree());
        QCOMPARE(c->tree(), a->tree());
        const auto tree = a->tree();
        QVERIFY(tree.filter(QStringLiteral("'One by A' <https://b/>")).size() == 1);
        QVERIFY(tree.filter(QStringLiteral("'Two by C' <https://b/2>")).size() == 1);
        QVERIFY(tree.filter(QStringLiteral("'Fresh'")).size() == 1);
    }

    void pushesBringEditsWithoutAsking_data() { addBackends(); }
    // The subscriptions the coordinator registers make the other machine's edit arrive by itself:
    // the notification becomes a change fetch.
    void pushesBringEditsWithoutAsking()
    {
        QFETCH(QString, backend);
        auto a = std::make_unique<CloudInstance>(QStringLiteral("A"), m_clock, opener(backend), true);
        QVERIFY(a->load());
        auto* feed = a->addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")});
        putIntoCloud(*a, {a.get()});
        auto b = std::make_unique<CloudInstance>(QStringLiteral("B"), m_clock, opener(backend), true);
        QVERIFY(b->load());
        // B's first download and A's answer to its subscription arrive in their own time on a busy machine.
        QVERIFY(pumpUntil(
            {a.get(), b.get()}, [&] { return synced(*a) && synced(*b); }, 30000));
        a->set(feed, QStringLiteral("name"), QStringLiteral("Pushed"));
        a->save();
        const auto identifier = feed->value(QStringLiteral("identifier")).toString();
        QVERIFY(pumpUntil(
            {a.get(), b.get()},
            [&] {
                auto* copy = b->object(NVLFeed::entityName(), identifier);
                return copy && copy->value(QStringLiteral("name")).toString() == QLatin1String("Pushed");
            },
            10000));
    }

    void instancesOfOneMachineHearEachOther_data() { addBackends(); }
    // Two containers on one machine (one device identifier) are two clients to the database:
    // each hears the other's pushes, and each keeps its client identifier across launches.
    void instancesOfOneMachineHearEachOther()
    {
        QFETCH(QString, backend);
        const auto machine = QStringLiteral("DEVICE-SAME");
        auto a = std::make_unique<CloudInstance>(QStringLiteral("A"), m_clock, opener(backend), true, false, machine);
        QVERIFY(a->load());
        auto* feed = a->addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")});
        const auto identifier = feed->value(QStringLiteral("identifier")).toString();
        putIntoCloud(*a, {a.get()});
        auto b = std::make_unique<CloudInstance>(QStringLiteral("B"), m_clock, opener(backend), true, false, machine);
        QVERIFY(b->load());
        QVERIFY(pumpUntil(
            {a.get(), b.get()}, [&] { return synced(*a) && synced(*b); }, 30000));
        QVERIFY(!a->cloud().clientIdentifier().isEmpty());
        QVERIFY(a->cloud().clientIdentifier() != b->cloud().clientIdentifier());

        const auto renamedOn = [&](CloudInstance& instance, const QString& name) {
            auto* copy = instance.object(NVLFeed::entityName(), identifier);
            return copy && copy->value(QStringLiteral("name")).toString() == name;
        };
        a->set(a->object(NVLFeed::entityName(), identifier), QStringLiteral("name"), QStringLiteral("By A"));
        a->save();
        QVERIFY(pumpUntil(
            {a.get(), b.get()}, [&] { return renamedOn(*b, QStringLiteral("By A")); }, 10000));
        b->set(b->object(NVLFeed::entityName(), identifier), QStringLiteral("name"), QStringLiteral("By B"));
        b->save();
        QVERIFY(pumpUntil(
            {a.get(), b.get()}, [&] { return renamedOn(*a, QStringLiteral("By B")); }, 10000));

        // One computer is one device row on both, which further rounds leave alone.
        const auto devices = [](CloudInstance& instance) {
            QStringList identifiers;
            const auto fetched = instance.context()->fetch(FetchRequest(NVLDevice::entityName()));
            for (const auto* object : fetched.value_or(QList<ManagedObject*>())) {
                identifiers.append(object->value(QStringLiteral("identifier")).toString());
            }
            identifiers.sort();
            return identifiers;
        };
        syncAll({a.get(), b.get()});
        const auto settled = devices(*a);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(devices(*b), settled);
        syncAll({a.get(), b.get()});
        QCOMPARE(devices(*a), settled);
        QCOMPARE(devices(*b), settled);

        const auto before = b->cloud().clientIdentifier();
        QVERIFY(b->relaunch());
        QCOMPARE(b->cloud().clientIdentifier(), before);
    }

    // B reaches the PostgreSQL server through a relay that the test cuts: both machines edit the
    // same item's different fields while B's connections are gone; B notices, goes offline,
    // reconnects once the relay is back, sends its edit and hears A's. Both end with both edits
    // and nothing pending.
    void aLostConnectionComesBack_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }
    void aLostConnectionComesBack()
    {
        LoopbackRelay relay(m_postgres->host(), m_postgres->port());
        QVERIFY(relay.port() > 0);
        std::unique_ptr<CloudInstance> a;
        std::unique_ptr<CloudInstance> b;
        QVERIFY(listeningPair(QStringLiteral("postgres"), relayedOpener(relay.port()), {QStringLiteral("Item")}, a, b));
        const QList<CloudInstance*> both{a.get(), b.get()};
        const auto item = a->tree().filter(QStringLiteral("'Item'")).value(0).section(QLatin1Char(' '), 1, 1);

        relay.cut();
        a->set(a->object(QStringLiteral("FeedItem"), item), QStringLiteral("title"), QStringLiteral("Title from A"));
        a->save();
        b->set(b->object(QStringLiteral("FeedItem"), item), QStringLiteral("link"),
               QStringLiteral("https://b.example/"));
        b->save();
        QVERIFY(pumpUntil(
            both, [&] { return b->cloud().cloudOperationsAreSuspended(); }, 30000));
        relay.restore();

        const auto bothEdits = [&](CloudInstance& instance) {
            return instance.tree().filter(item).value(0).contains(
                QStringLiteral("'Title from A' <https://b.example/>"));
        };
        QVERIFY2(pumpUntil(
                     both, [&] { return bothEdits(*a) && bothEdits(*b); }, 60000),
                 qPrintable(a->tree().filter(item).value(0) + QLatin1String(" / ") + b->tree().filter(item).value(0)));
        QVERIFY(!b->cloud().cloudOperationsAreSuspended());
        QVERIFY(pumpUntil(
            both,
            [&] {
                auto* journal = b->cloud().libraryChangeManager()->journal();
                return journal->changeSetCount(NVLLibraryChangeSet::Waiting).value_or(-1) == 0 &&
                       journal->changeSetCount(NVLLibraryChangeSet::InFlight).value_or(-1) == 0;
            },
            30000));
    }

    void editsAcrossACutEndEqual_data() { addEditsOnBothSides(true); }
    // Both machines listen for pushes; B's link to the database goes down (through a relay on
    // PostgreSQL, at its connections on SQLite) while A changes an item, or removes its feed, and
    // B retitles the item. Once the link is back, B's pushes return before its wait to retry ends
    // and bring A's notice while B is still offline. By themselves the machines end with equal
    // libraries and nothing pending: both edits where they touched different fields, one title
    // where both set it, and no feed where A removed it.
    void editsAcrossACutEndEqual()
    {
        QFETCH(QString, backend);
        QFETCH(QString, edit);
        const bool postgres = backend == QLatin1String("postgres");
        std::unique_ptr<LoopbackRelay> relay;
        if (postgres) {
            relay = std::make_unique<LoopbackRelay>(m_postgres->host(), m_postgres->port());
            QVERIFY(relay->port() > 0);
        }
        std::unique_ptr<CloudInstance> a;
        std::unique_ptr<CloudInstance> b;
        QVERIFY(listeningPair(backend, postgres ? relayedOpener(relay->port()) : opener(backend),
                              {QStringLiteral("F-1"), QStringLiteral("F-2")}, a, b));
        const QList<CloudInstance*> both{a.get(), b.get()};
        const auto feedIdentifier =
            a->tree().filter(QRegularExpression(QStringLiteral("^Feed "))).value(0).section(QLatin1Char(' '), 1, 1);
        const auto item = a->tree().filter(QStringLiteral("'F-2'")).value(0).section(QLatin1Char(' '), 1, 1);
        QVERIFY(!item.isEmpty() && !feedIdentifier.isEmpty());

        postgres ? relay->cut() : b->cutOff(true);
        editOnBothSides(*a, *b, edit, feedIdentifier, item);
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(pumpUntil(
            both, [&] { return b->cloud().cloudOperationsAreSuspended(); }, 30000));
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(2));
        postgres ? relay->restore() : b->cutOff(false);
        // The clock stands: B waits to retry while its pushes reconnect and take A's notice.
        QTest::qWait(2500);

        QVERIFY2(pumpUntil(
                     both,
                     [&] {
                         return itemValues(*a, item) == itemValues(*b, item) && a->tree() == b->tree() &&
                                nothingPending(*a) && nothingPending(*b);
                     },
                     60000),
                 qPrintable(a->tree().join(u'\n') + QLatin1String("\n / \n") + b->tree().join(u'\n')));
        verifyBothEnded(*a, *b, edit, item);
    }

    void conflictMergeReachesTheResolvingMachine_data() { addEditsOnBothSides(false); }
    // B, offline, retitles an item that A changed meanwhile; back online, B's upload meets the
    // newer server record and merges. Without any fetch B then holds the merge: A's description
    // beside its own title, or, for a title both set, the title of the server record's writer.
    void conflictMergeReachesTheResolvingMachine()
    {
        QFETCH(QString, backend);
        QFETCH(QString, edit);
        SyncedPair pair;
        QVERIFY(syncedPair(backend, pair));
        auto& [a, b, feed, item] = pair;

        b->cloud().networkPathDidChange(false, 2);
        editOnBothSides(*a, *b, edit, feed->value(QStringLiteral("identifier")).toString(), item);
        if (QTest::currentTestFailed()) {
            return;
        }
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(3));
        b->cloud().networkPathDidChange(true);
        CloudInstance::pump(m_clock, {b.get()}, std::chrono::seconds(3));
        QVERIFY(nothingPending(*b));

        const auto onB = itemValues(*b, item);
        if (edit == QLatin1String("fields")) {
            QCOMPARE(onB.value(QStringLiteral("title")).toString(), QStringLiteral("Title from B"));
            QCOMPARE(onB.value(QStringLiteral("descriptionText")).toString(), QStringLiteral("Description from A"));
        } else {
            QCOMPARE(onB.value(QStringLiteral("title")).toString(), QStringLiteral("Title from A"));
        }
        const auto server = serverRecord(backend, QStringLiteral("FeedItem|") + item);
        QVERIFY(server);
        QCOMPARE(server->value(QStringLiteral("title")), onB.value(QStringLiteral("title")));
        QCOMPARE(server->value(QStringLiteral("descriptionText")), onB.value(QStringLiteral("descriptionText")));
        a->cloud().fetchRecordChanges(false);
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(2));
        QCOMPARE(itemValues(*a, item), onB);
    }

    void leavingTheCloud_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<std::optional<Error>>("deletionError");
        QTest::addColumn<bool>("copyRemains");
        const auto sqlite = QStringLiteral("sqlite");
        QTest::newRow("online, zone deleted") << sqlite << false << std::optional<Error>() << false;
        QTest::newRow("offline, deletion fails")
            << sqlite << true
            << std::optional<Error>(cloudError(ErrorCode::NetworkUnavailable, QStringLiteral("offline"))) << true;
        QTest::newRow("zone already gone")
            << sqlite << false << std::optional<Error>(cloudError(ErrorCode::ZoneNotFound, QStringLiteral("gone")))
            << false;
    }
    // Turning the cloud off always ends: jobs waiting in suspended queues are dropped, and a zone
    // deletion that fails still takes the library out of the cloud here, telling the user that
    // the server's copy remains; a zone that is gone already needs no word.
    void leavingTheCloud()
    {
        QFETCH(QString, backend);
        QFETCH(bool, offline);
        QFETCH(std::optional<Error>, deletionError);
        QFETCH(bool, copyRemains);
        NVLFeed* feed = nullptr;
        auto a = syncedInstanceWithFeed(backend, &feed);
        QVERIFY(a);
        if (offline) {
            a->cloud().networkPathDidChange(false, 2);
            QVERIFY(a->cloud().cloudOperationsAreSuspended());
            a->cloud().fetchRecordChanges(false);
            a->cloud().fetchRecordChanges(false);
            QVERIFY(a->cloud().operationQueue().operationCount() >= 2);
        }
        if (deletionError) {
            a->faults().failNext(FaultInjectingCloudDatabase::Operation::Zones, *deletionError);
        }
        a->cloud().removeLibraryFromCloud();
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(2));
        QVERIFY(!a->library()->storeInCloudDatabase());
        QVERIFY(!a->library()->firstCloudStoreCompleted());
        QVERIFY(!a->cloud().libraryChangeManager());
        QVERIFY(!QDir(a->journalFolder()).exists());
        QCOMPARE(a->cloud().operationQueue().operationCount(), 0);
        QVERIFY(a->cloud().canEnableCloudStorage());
        const bool zoneRemains = serverRecord(backend, QStringLiteral("Library|Library")).has_value();
        QCOMPARE(zoneRemains, deletionError.has_value());
        QCOMPARE(a->delegate().calls.filter(QStringLiteral("serverCopyRemains")).size(), copyRemains ? 1 : 0);
        // The objects carry no cloud record any more: turning the cloud on again uploads afresh.
        auto* library = a->object(QStringLiteral("Library"), QStringLiteral("Library"));
        QVERIFY(library->value(QStringLiteral("cloudRecordData")).toByteArray().isEmpty());
    }

    void zoneRemovedByAnotherMachine_data() { addBackends(); }
    // A takes the library out of the cloud, deleting the zone; B learns it when its next upload
    // finds no zone, and leaves the cloud too, telling its user.
    void zoneRemovedByAnotherMachine()
    {
        QFETCH(QString, backend);
        NVLFeed* feed = nullptr;
        auto a = syncedInstanceWithFeed(backend, &feed);
        QVERIFY(a);
        auto b = joinedInstance(backend, *a);
        QVERIFY(b);
        a->cloud().removeLibraryFromCloud();
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
        QVERIFY(!a->library()->storeInCloudDatabase());
        auto* copy = b->object(NVLFeed::entityName(), feed->value(QStringLiteral("identifier")).toString());
        b->set(copy, QStringLiteral("name"), QStringLiteral("Edited on B"));
        b->save();
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(3));
        QVERIFY(!b->library()->storeInCloudDatabase());
        QVERIFY(b->delegate().calls.contains(QStringLiteral("removedRemotely")));
        QVERIFY(b->tree().filter(QStringLiteral("Edited on B")).size() == 1); // the edit stays here
    }

    void libraryDeletionNotices_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("uploadedAgain");
        for (const auto& backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            QTest::newRow(qPrintable(backend + QStringLiteral(", still in the cloud"))) << backend << false;
            QTest::newRow(qPrintable(backend + QStringLiteral(", uploaded again"))) << backend << true;
        }
    }
    // A takes the library out of the cloud, and B's push of it is held back. Let through while B
    // is still in the cloud, it takes B out too; let through only once B, which learnt of the
    // deletion from its upload, is putting its library into the cloud afresh, it leaves that
    // upload alone.
    void libraryDeletionNotices()
    {
        QFETCH(QString, backend);
        QFETCH(bool, uploadedAgain);
        NVLFeed* feed = nullptr;
        auto a = syncedInstanceWithFeed(backend, &feed);
        QVERIFY(a);
        auto b = joinedInstance(backend, *a);
        QVERIFY(b);

        // B's notifications, taken as its listener takes them once the test lets them through.
        auto pushDatabase = opener(backend)(QStringLiteral("B"));
        QVERIFY(pushDatabase);
        std::atomic<bool> released = false;
        std::atomic<bool> drained = false;
        NVLCloudNotificationListener listener(
            [&](std::chrono::milliseconds timeout) -> Result<std::optional<CloudNotification>> {
                if (!released) {
                    std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(10)));
                    return std::optional<CloudNotification>();
                }
                auto next = pushDatabase->nextNotification();
                drained = next && !*next;
                return next;
            },
            *b->cloud().privateDatabase(), b->cloud());
        listener.waitInterval = std::chrono::milliseconds(20);
        QSignalSpy handled(&listener, &NVLCloudNotificationListener::notificationHandled);
        listener.registerForPushNotifications();

        a->cloud().removeLibraryFromCloud();
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
        QVERIFY(!a->library()->storeInCloudDatabase());
        if (uploadedAgain) {
            auto* copy = b->object(NVLFeed::entityName(), feed->value(QStringLiteral("identifier")).toString());
            b->set(copy, QStringLiteral("name"), QStringLiteral("Edited on B"));
            b->save();
            CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(3));
            QVERIFY(!b->library()->storeInCloudDatabase());
            QTRY_COMPARE_WITH_TIMEOUT(b->delegate().calls.count(QStringLiteral("removedRemotely")), 1, 5000);
            // The user turns the cloud on again: the zone is made anew, and the upload of the
            // records stalls, so the library record is not there yet when the notices arrive.
            b->faults().hangNext(FaultInjectingCloudDatabase::Operation::ModifyRecords, std::chrono::seconds(3));
            b->library()->setStoreInCloudDatabase(true);
            auto reader = opener(backend)(QStringLiteral("reader"));
            QVERIFY(reader);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return reader->fetchAllZones().value_or(QList<RecordZoneID>()).contains(mapping::libraryZoneID());
                },
                10000));
        }
        released = true;
        QVERIFY(QTest::qWaitFor([&] { return drained.load(); }, 10000));
        QCoreApplication::processEvents();
        const auto deletionSeen = [&] {
            for (const auto& arguments : handled) {
                const auto notification = arguments.at(0).value<subscriptions::RemoteNotification>();
                if (notification.queryReason == subscriptions::RemoteNotification::QueryReason::RecordDeleted) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(deletionSeen());
        if (!uploadedAgain) {
            CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
            QVERIFY(!b->library()->storeInCloudDatabase());
            QTRY_COMPARE_WITH_TIMEOUT(b->delegate().calls.count(QStringLiteral("removedRemotely")), 1,
                                      5000); // told on the main queue after the removal
            return;
        }
        QVERIFY(pumpUntil(
            {a.get(), b.get()}, [&] { return synced(*b); }, 30000));
        QCOMPARE(b->delegate().calls.count(QStringLiteral("removedRemotely")), 1);
        QVERIFY(serverRecord(backend, QStringLiteral("Library|Library")).has_value());
    }

    void pushesResumeAfterAnAccountChange_data() { addBackends(); }
    // The user signs out and in again: the listeners of the old account's database stop, those
    // of the new one start, and another machine's edit still arrives by itself.
    void pushesResumeAfterAnAccountChange()
    {
        QFETCH(QString, backend);
        auto signedIn = std::make_shared<std::atomic<bool>>(true);
        std::unique_ptr<CloudInstance> a, b;
        QString identifier;
        QVERIFY(signedInPair(backend, signedIn, a, b, identifier));

        *signedIn = false;
        a->cloud().accountChangedNotification();
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
        QVERIFY(a->cloud().cloudOperationsAreSuspended());
        *signedIn = true;
        a->cloud().accountChangedNotification();
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
        QCOMPARE(a->cloud().accountStatus(), AccountStatus::Available);
        QVERIFY(!a->cloud().cloudOperationsAreSuspended());
        QVERIFY(renameArrivesByPush(*a, *b, identifier));
    }

    void accountChangeWaitsForTheRunningJob_data() { addBackends(); }
    // The user signs out while an upload still talks to the old account's database: the upload
    // ends there, and only then is the account checked on a database opened anew, which finds
    // nobody signed in. Signing in again brings the listeners back on the new database.
    void accountChangeWaitsForTheRunningJob()
    {
        QFETCH(QString, backend);
        auto signedIn = std::make_shared<std::atomic<bool>>(true);
        std::unique_ptr<CloudInstance> a, b;
        QString identifier;
        QVERIFY(signedInPair(backend, signedIn, a, b, identifier));

        auto* oldDatabase = a->cloud().privateDatabase();
        a->faults().hangNext(FaultInjectingCloudDatabase::Operation::ModifyRecords, std::chrono::seconds(3));
        a->set(a->object(NVLFeed::entityName(), identifier), QStringLiteral("name"),
               QStringLiteral("Sent before signing out"));
        a->save();
        QVERIFY(QTest::qWaitFor(
            [&] {
                m_clock.advance(std::chrono::milliseconds(250));
                QCoreApplication::processEvents();
                return a->cloud().cloudOperationInProgress();
            },
            5000));
        *signedIn = false;
        a->cloud().accountChangedNotification();
        QCoreApplication::processEvents();
        QVERIFY(a->cloud().cloudOperationInProgress());
        QCOMPARE(a->cloud().privateDatabase(), oldDatabase);
        QVERIFY(QTest::qWaitFor([&] { return !a->cloud().cloudOperationInProgress(); }, 10000));
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
        QCOMPARE(serverRecord(backend, QStringLiteral("Feed|") + identifier)->value(QStringLiteral("name")).toString(),
                 QStringLiteral("Sent before signing out"));
        QVERIFY(!a->cloud().privateDatabase());
        QVERIFY(a->cloud().accountStatus() != AccountStatus::Available);
        QVERIFY(a->cloud().cloudOperationsAreSuspended());

        *signedIn = true;
        a->cloud().accountChangedNotification();
        CloudInstance::pump(m_clock, {a.get(), b.get()}, std::chrono::seconds(1));
        QCOMPARE(a->cloud().accountStatus(), AccountStatus::Available);
        QVERIFY(!a->cloud().cloudOperationsAreSuspended());
        QVERIFY(a->cloud().privateDatabase());
        QVERIFY(renameArrivesByPush(*a, *b, identifier));
    }

    void libraryRecordSavedAtTheNextLaunch_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("saveFails");
        for (const auto& backend : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
            QTest::newRow(qPrintable(backend + QStringLiteral(", quit before the save"))) << backend << false;
            QTest::newRow(qPrintable(backend + QStringLiteral(", save failed"))) << backend << true;
        }
    }
    // The library record that tells the other machines that the library is in the cloud is saved
    // after the full upload. When the application quits before that save, or the save fails and
    // the user does not retry, the next launch saves it before the download.
    void libraryRecordSavedAtTheNextLaunch()
    {
        QFETCH(QString, backend);
        QFETCH(bool, saveFails);
        auto a = makeInstance(QStringLiteral("A"), backend);
        QVERIFY(a);
        a->addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")});
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(1));
        // The full upload is held a moment, so that the queue stops before the record's save.
        a->faults().hangNext(FaultInjectingCloudDatabase::Operation::ModifyRecords, std::chrono::milliseconds(500));
        a->library()->setStoreInCloudDatabase(true);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return dynamic_cast<NVLStoreFullLibraryOperation*>(a->cloud().currentCloudOperation().get()) != nullptr;
            },
            5000));
        a->cloud().operationQueue().setSuspended(true);
        QVERIFY(QTest::qWaitFor([&] { return a->library()->firstCloudStoreCompleted(); }, 10000));
        QCOMPARE(a->cloud().operationQueue().operationCount(), 1);
        if (saveFails) {
            a->faults().failNext(FaultInjectingCloudDatabase::Operation::ModifyRecords,
                                 cloudError(ErrorCode::InvalidArguments, QStringLiteral("refused")));
            a->cloud().operationQueue().setSuspended(false);
            CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(1));
            QCOMPARE(a->delegate().calls.filter(QStringLiteral("errorWithRetry")).size(), 1);
        }
        a->close();
        const auto libraryRecord = [&] { return serverRecord(backend, QStringLiteral("Library|Library")); };
        QVERIFY(libraryRecord().has_value());
        QVERIFY(!libraryRecord()->value(QStringLiteral("firstCloudStoreCompleted")).toBool());

        // Saved before the download, not only by a later upload that happens to carry the record.
        std::optional<bool> savedBeforeTheDownload;
        a->delegate().initialFetchWillStart = [&] {
            savedBeforeTheDownload = libraryRecord()->value(QStringLiteral("firstCloudStoreCompleted")).toBool();
        };
        QVERIFY(a->relaunch());
        CloudInstance::pump(m_clock, {a.get()});
        QVERIFY2(synced(*a), qPrintable(a->delegate().calls.join(QLatin1Char(','))));
        QCOMPARE(savedBeforeTheDownload, std::optional<bool>(true));
        QVERIFY(libraryRecord()->value(QStringLiteral("firstCloudStoreCompleted")).toBool());
    }

    void firstUploadSurvivesGoingOffline_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
    }
    // Going offline cancels the first upload under way; the library stays in the cloud and the
    // upload runs again when the network is back.
    void firstUploadSurvivesGoingOffline()
    {
        QFETCH(QString, backend);
        auto a = makeInstance(QStringLiteral("A"), backend);
        QVERIFY(a);
        a->addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")});
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(1));
        a->faults().hangNext(FaultInjectingCloudDatabase::Operation::ModifyRecords, std::chrono::milliseconds(300));
        a->library()->setStoreInCloudDatabase(true);
        QVERIFY(QTest::qWaitFor([&] { return a->cloud().cloudOperationInProgress(); }, 5000));
        a->cloud().networkPathDidChange(false, 2);
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(2));
        QVERIFY(a->library()->storeInCloudDatabase());
        QVERIFY(!a->library()->firstCloudStoreCompleted());
        a->cloud().networkPathDidChange(true);
        CloudInstance::pump(m_clock, {a.get()});
        QVERIFY2(synced(*a), qPrintable(a->delegate().calls.join(QLatin1Char(','))));
    }

    void retryAfterTakesTheCloudOfflineAndBack_data() { addBackends(); }
    // A busy server's retry-after takes the queues offline for that long; the upload goes when
    // the timer brings them back.
    void retryAfterTakesTheCloudOfflineAndBack()
    {
        QFETCH(QString, backend);
        NVLFeed* feed = nullptr;
        auto a = syncedInstanceWithFeed(backend, &feed);
        QVERIFY(a && feed);
        const auto feedName = QStringLiteral("Feed|") + feed->value(QStringLiteral("identifier")).toString();
        a->faults().failNext(FaultInjectingCloudDatabase::Operation::ModifyRecords,
                             FaultInjectingCloudDatabase::retryAfterError(30));
        a->set(feed, QStringLiteral("name"), QStringLiteral("Renamed"));
        a->save();
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(3));
        QVERIFY(a->cloud().cloudOperationsAreSuspended());
        QVERIFY(a->cloud().isRetryTimerPending());
        QCOMPARE(serverRecord(backend, feedName)->value(QStringLiteral("name")).toString(), QStringLiteral("Feed"));
        QVERIFY(a->delegate().calls.filter(QStringLiteral("error")).isEmpty());
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(30));
        QVERIFY(!a->cloud().cloudOperationsAreSuspended());
        QCOMPARE(serverRecord(backend, feedName)->value(QStringLiteral("name")).toString(), QStringLiteral("Renamed"));
    }

    void generationChangeKeepsTheLibraryInTheCloud_data() { addBackends(); }
    // Another machine made the cloud copy anew: the full merge uploads this library into it and
    // leaves it in the cloud, so later edits still go up.
    void generationChangeKeepsTheLibraryInTheCloud()
    {
        QFETCH(QString, backend);
        NVLFeed* feed = nullptr;
        auto a = syncedInstanceWithFeed(backend, &feed);
        QVERIFY(a && feed);
        const auto feedName = QStringLiteral("Feed|") + feed->value(QStringLiteral("identifier")).toString();
        {
            auto database = opener(backend)(QStringLiteral("other"));
            auto record = *serverRecord(backend, QStringLiteral("Library|Library"));
            record.setValue(QStringLiteral("cloudGenerationIdentifier"), QStringLiteral("NEW-GENERATION"));
            QVERIFY(database->modifyRecords({{record}, {}, SavePolicy::ChangedKeys, true}).has_value());
        }
        a->cloud().checkRecordZoneExistsOnLibraryLoad();
        CloudInstance::pump(m_clock, {a.get()});
        QCOMPARE(a->library()->cloudGenerationIdentifier(), QStringLiteral("NEW-GENERATION"));
        QVERIFY2(synced(*a), qPrintable(a->delegate().calls.join(QLatin1Char(','))));
        a->set(a->object(NVLFeed::entityName(), feed->value(QStringLiteral("identifier")).toString()),
               QStringLiteral("name"), QStringLiteral("After the merge"));
        a->save();
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(3));
        QCOMPARE(serverRecord(backend, feedName)->value(QStringLiteral("name")).toString(),
                 QStringLiteral("After the merge"));
    }

    void errorPolicy_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<Error>("error");
        QTest::addColumn<bool>("goesOffline");
        QTest::addColumn<QString>("reported");
        const auto timedOut = [](int retries) {
            Error error(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::TimedOutError, QStringLiteral("late"));
            error.setUserInfoValue(NVLCloudOperation::RetryCountKey, retries);
            return error;
        };
        const auto sqlite = QStringLiteral("sqlite");
        QTest::newRow("network failure: offline for 10 s")
            << sqlite << cloudError(ErrorCode::NetworkFailure, QStringLiteral("down")) << true << QString();
        QTest::newRow("retry-after 0: asks the user")
            << sqlite << FaultInjectingCloudDatabase::retryAfterError(0) << false << QStringLiteral("errorWithRetry 7");
        QTest::newRow("time-out, second retry") << sqlite << timedOut(2) << true << QString();
        QTest::newRow("time-out, third retry: asks the user")
            << sqlite << timedOut(3) << false << QStringLiteral("errorWithRetry 10002");
        QTest::newRow("cancelled: dropped")
            << sqlite << Error(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError, {}) << false
            << QString();
        QTest::newRow("bad request: reported")
            << sqlite << cloudError(ErrorCode::InvalidArguments, QStringLiteral("bad")) << false
            << QStringLiteral("errorWithRetry 12");
    }
    // The central policy: a retryable error takes the cloud offline until the timer (10 s without
    // a retry-after) and then runs the step; others ask the user, whose "no" takes it offline.
    void errorPolicy()
    {
        QFETCH(QString, backend);
        QFETCH(Error, error);
        QFETCH(bool, goesOffline);
        QFETCH(QString, reported);
        auto a = makeInstance(QStringLiteral("A"), backend);
        QVERIFY(a);
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(1));
        int retried = 0;
        a->cloud().handleError(error, [&retried] { ++retried; });
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(1));
        QCOMPARE(a->cloud().cloudOperationsAreSuspended(), goesOffline || !reported.isEmpty());
        QCOMPARE(a->cloud().isRetryTimerPending(), goesOffline);
        QCOMPARE(a->delegate().calls.filter(QStringLiteral("rror")),
                 reported.isEmpty() ? QStringList() : QStringList{reported});
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(10));
        QCOMPARE(retried, goesOffline ? 1 : 0);
        if (goesOffline) {
            QVERIFY(!a->cloud().cloudOperationsAreSuspended());
        }
    }

    void networkAndFirstRun_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
    }
    // Without a network the user cannot take the cloud online; a first run that cannot reach the
    // database offers nothing and leaves the question open.
    void networkAndFirstRun()
    {
        QFETCH(QString, backend);
        CloudInstance unreachable(QStringLiteral("U"), m_clock, [](const QString&) { return nullptr; });
        QVERIFY(unreachable.load());
        CloudInstance::pump(m_clock, {&unreachable}, std::chrono::seconds(1));
        QVERIFY(unreachable.delegate().calls.isEmpty());
        QVERIFY(!unreachable.library()->storeInCloudDatabase());
        QVERIFY(!unreachable.defaults().boolForKey(NVLCloudDatabaseManager::DidCheckForCloudDatabaseKey));
        unreachable.cloud().networkPathDidChange(false, 2);
        QVERIFY(unreachable.cloud().cloudOperationsAreSuspended());
        const auto refused = unreachable.cloud().enableCloudOperationsOnRequest();
        QVERIFY(!refused);
        QVERIFY(refused.error().is(NVLCloudDatabaseManager::ErrorDomainName, NVLCloudDatabaseManager::NoNetworkError));
        QCOMPARE(refused.error().localizedDescription(), QStringLiteral("No network available."));
        QVERIFY(unreachable.cloud().cloudOperationsAreSuspended());
        unreachable.cloud().networkPathDidChange(true);
        QVERIFY(!unreachable.cloud().cloudOperationsAreSuspended());

        // A library that reaches the database asks, finds no cloud library and says so.
        auto a = makeInstance(QStringLiteral("A"), backend);
        QVERIFY(a);
        CloudInstance::pump(m_clock, {a.get()}, std::chrono::seconds(1));
        QCOMPARE(a->delegate().calls, QStringList{QStringLiteral("cloudDatabaseIsAvailable 0")});
    }

    void accountFollowsTheCloudSettings_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("settings") << QStringLiteral("sqlite");
    }
    // Without an opener of its own the coordinator uses the database the cloud settings name: the
    // SQLite file by default; PostgreSQL once the settings say so, where without a stored
    // password nobody is signed in and the cloud goes offline.
    void accountFollowsTheCloudSettings()
    {
        QTemporaryDir container;
        qputenv("NIVOLO_CONTAINER_DIR", container.path().toUtf8());
        UserDefaults defaults(container.filePath(QStringLiteral("defaults.ini")));
        NVLCloudDatabaseManager::Configuration configuration;
        configuration.clock = &m_clock;
        configuration.userDefaults = &defaults;
        configuration.deviceIdentifier = QStringLiteral("DEVICE-S");
        NVLCloudDatabaseManager cloud(configuration);
        const auto settle = [&] {
            for (int round = 0; round < 5; ++round) {
                cloud.utilityQueue().waitUntilAllOperationsAreFinished();
                QCoreApplication::processEvents();
            }
        };
        cloud.accountChangedNotification();
        settle();
        QCOMPARE(cloud.accountStatus(), AccountStatus::Available);
        QCOMPARE(cloud.localizedAccountStatus(), QStringLiteral("Available"));
        QVERIFY(QFile::exists(NVLCloudDatabaseManager::defaultCloudDatabasePath()));
        QVERIFY(dynamic_cast<SqliteCloudBackend*>(cloud.privateDatabase()));

        CloudAccountSettings settings;
        settings.backend = CloudBackendKind::Postgres;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = m_postgres ? m_postgres->port() : 1;
        settings.userName = QStringLiteral("nobody-stored");
        QVERIFY(CloudAccount::setSettings(settings).has_value()); // posts the account notice
        settle();
        QVERIFY(cloud.accountStatus() != AccountStatus::Available);
        QVERIFY(!cloud.privateDatabase());
        QVERIFY(cloud.cloudOperationsAreSuspended());
        qunsetenv("NIVOLO_CONTAINER_DIR");
    }

    void aSyncedDateIsArmedOnTheSchedulingComputer_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
    }
    // A publishes the scheduled feeds; B dates the feed's item an hour ahead. The sync brings the
    // date to A, which publishes the feed at that minute; B arms nothing.
    void aSyncedDateIsArmedOnTheSchedulingComputer()
    {
        QFETCH(QString, backend);
        SyncedPair pair;
        QVERIFY(syncedPair(backend, pair));
        auto& [a, b, feed, item] = pair;
        auto devices = a->context()->fetch(FetchRequest(NVLDevice::entityName()));
        QVERIFY(devices && !devices->isEmpty());
        auto* schedulingDevice = dynamic_cast<NVLDevice*>(devices->first());
        a->library()->setScheduledFeedsDevice(schedulingDevice);
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        a->save();
        syncAll({a.get(), b.get()});

        // Both containers are on this machine: each manager is told which computer it runs on.
        NVLPublishLog log;
        struct Computer {
            NotificationCenter center;
            int publishes = 0;
            ObserverToken token;
            std::unique_ptr<NVLPublishingManager> manager;
        };
        Computer onA;
        Computer onB;
        const auto start = [&](Computer& computer, CloudInstance& instance, const QString& device) {
            NVLPublishingManager::Configuration configuration;
            configuration.libraryManager = &instance.manager();
            configuration.log = &log;
            configuration.clock = &m_clock;
            configuration.notificationCenter = &computer.center;
            configuration.currentDeviceIdentifier = device;
            computer.token =
                computer.center.addObserver(NVLPublishingManagerDidAddOperationNotification, nullptr, nullptr,
                                            [&computer](const Notification&) { ++computer.publishes; });
            computer.manager = std::make_unique<NVLPublishingManager>(configuration);
            computer.manager->libraryDidLoad();
            computer.manager->updateScheduleAtStartup();
        };
        start(onA, *a, schedulingDevice->deviceIdentifier());
        start(onB, *b, QStringLiteral("another computer"));
        const auto stop = qScopeGuard([&] {
            for (Computer* computer : {&onA, &onB}) {
                computer->manager->waitUntilIdle();
                computer->manager.reset();
            }
        });

        const QDateTime minute = NVLPublishingScheduledItem::fireDateForPublishDate(m_clock.now()).addSecs(3600);
        b->set(b->object(QStringLiteral("FeedItem"), item), QStringLiteral("pubDate"), minute);
        b->save();
        syncAll({a.get(), b.get()});
        const auto* itemOfA = a->object(QStringLiteral("FeedItem"), item);
        QVERIFY(itemOfA);
        QCOMPARE(itemOfA->value(QStringLiteral("pubDate")).toDateTime(), minute);
        QTRY_COMPARE(onA.manager->scheduledFireDateForItem(itemOfA->objectID()), std::optional<QDateTime>(minute));
        QVERIFY(!onB.manager->feedsScheduled());

        m_clock.advanceTo(minute.addSecs(-1));
        QCoreApplication::processEvents();
        QCOMPARE(onA.publishes, 0);
        m_clock.advanceTo(minute);
        QTRY_COMPARE(onA.publishes, 1);
        QCOMPARE(onB.publishes, 0);
    }
};

// The scenarios, each a ctest entry of its own (tests/cloud/CMakeLists.txt names them).
static const QHash<QString, QStringList> Scenarios{
    {QStringLiteral("sync"),
     {QStringLiteral("twoInstancesSyncEndToEnd"), QStringLiteral("offlineEditSurvivesTheRelaunch"),
      QStringLiteral("threeInstancesConcurrentEditsEndEqual"), QStringLiteral("pushesBringEditsWithoutAsking"),
      QStringLiteral("instancesOfOneMachineHearEachOther")}},
    {QStringLiteral("connection"),
     {QStringLiteral("aLostConnectionComesBack"), QStringLiteral("editsAcrossACutEndEqual"),
      QStringLiteral("conflictMergeReachesTheResolvingMachine"), QStringLiteral("firstUploadSurvivesGoingOffline"),
      QStringLiteral("retryAfterTakesTheCloudOfflineAndBack")}},
    {QStringLiteral("leaving"),
     {QStringLiteral("leavingTheCloud"), QStringLiteral("zoneRemovedByAnotherMachine"),
      QStringLiteral("libraryDeletionNotices"), QStringLiteral("generationChangeKeepsTheLibraryInTheCloud")}},
    {QStringLiteral("account"),
     {QStringLiteral("pushesResumeAfterAnAccountChange"), QStringLiteral("accountChangeWaitsForTheRunningJob"),
      QStringLiteral("libraryRecordSavedAtTheNextLaunch"), QStringLiteral("accountFollowsTheCloudSettings")}},
};

NIVOLO_TEST_PARTS_MAIN(CloudCoordinatorTest, Scenarios)

#include "tst_cloudcoordinator.moc"
