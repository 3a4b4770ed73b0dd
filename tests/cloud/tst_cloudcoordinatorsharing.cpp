// Feed sharing through the cloud coordinators of two users: Alice's instance shares one of her
// feeds with Carol, Carol's instance accepts the invitation and its coordinator's shared download
// brings the feed in; edits go both ways, by explicit change fetches or by the subscriptions alone.
// The share tool's import records reach the inbox through the coordinator's download. On the SQLite
// file and on a PostgreSQL server.

#include "../platform/cloudkit/PostgresTestServer.h"
#include "CloudInstance.h"
#include "TestServers.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/NVLSaveCloudShareOperation.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SqliteCloudBackend.h"

#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

// Runs app instances against one cloud database per data row and checks what reaches the other
// side by reading each instance's tree() and its delegate's last error. initTestCase() starts the
// PostgreSQL server once, and init() then gives each row a cloud of its own. opener() picks the
// backend and the user, and inCloud() hands back an instance after its first sync or null. A test
// then edits one side, pumps all its instances on the shared m_clock and looks at the result, with
// arrives() doing the waiting for edits in either direction.
class CloudCoordinatorSharingTest final : public QObject {
    Q_OBJECT

private:
    // Holds the SQLite clouds, the asset folders and the import container. Declared before
    // m_postgres, so it is destroyed after it and the folder outlives the server object.
    QTemporaryDir m_directory;
    // Null when no server could be started; m_postgresWhyNot then has the reason that init()
    // reports.
    std::unique_ptr<PostgresTestServer> m_postgres;
    QString m_postgresWhyNot;
    // One clock for all instances of a test, set to a fixed start so that runs do not depend on
    // the time of day.
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
    // Numbers the SQLite files. init() raises it before each row that runs, so the first row uses
    // cloud-1.sqlite and the next cloud-2.sqlite, and no row sees another's records.
    int m_count = 0;

    // The database of `user` in this test's cloud, as client `clientID`.
    CloudInstance::Opener opener(const QString& backend, const QString& user)
    {
        if (backend == QLatin1String("postgres")) {
            // Captures this because the server and the folder are read when the database is
            // opened, so the opener must not outlive the test object. Assets get a folder for each
            // user and client, for example assets-alice-cleaner.
            return [this, user](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
                auto opened = PostgresCloudBackend::open(m_postgres->clientOptions(
                    user, clientID, m_directory.filePath(QStringLiteral("assets-%1-%2").arg(user, clientID))));
                return opened ? std::move(*opened) : nullptr;
            };
        }
        // The path is fixed now and copied into the opener, so a later open still finds the same
        // file. It depends on the row but not on the user: Alice and Carol open one file under
        // different user names, which is what lets them share.
        const auto path = m_directory.filePath(QStringLiteral("cloud-%1.sqlite").arg(m_count));
        return [path, user](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
            auto opened = SqliteCloudBackend::open({path, user, clientID, RequestLimits{}});
            return opened ? std::move(*opened) : nullptr;
        };
    }

    // Brings up an instance with the given feeds, switches its library to the cloud and waits for
    // the first sync. Returns null when loading or syncing fails, so callers check the pointer
    // before anything else.
    std::unique_ptr<CloudInstance> inCloud(const QString& name, const QString& backend, const QString& user,
                                           bool pushes, const QList<QPair<QString, QStringList>>& feeds,
                                           bool imports = false)
    {
        auto instance = std::make_unique<CloudInstance>(name, m_clock, opener(backend, user), pushes, imports);
        if (!instance->load()) {
            return nullptr;
        }
        // The feeds are added while the library is still local, so the first store to the cloud
        // already finds them there.
        for (const auto& [feed, titles] : feeds) {
            instance->addFeed(feed, titles);
        }
        CloudInstance::pump(m_clock, {instance.get()}, std::chrono::seconds(1));
        instance->library()->setStoreInCloudDatabase(true);
        CloudInstance::pump(m_clock, {instance.get()});
        auto* library = instance->library();
        // The store, both fetches and the change manager must all be in place. Otherwise a test
        // could start editing halfway through the setup and fail later, far from the cause.
        const bool synced = library->firstCloudStoreCompleted() && library->firstCloudFetchCompleted() &&
                            library->firstSharedRecordFetchCompleted() && instance->cloud().libraryChangeManager();
        return synced ? std::move(instance) : nullptr;
    }

    // Finds the first tree line that starts with the prefix, an identifier and the name, and
    // returns its second word: "Feed F1 Shared ..." gives "F1". The quotes are optional because
    // item titles are quoted in the tree and feed names are not. The name goes into the pattern
    // unescaped, so it must hold no regex characters. Without a match the result is empty.
    static QString identifierOf(CloudInstance& instance, const QString& prefix, const QString& name)
    {
        return instance.tree()
            .filter(QRegularExpression(QStringLiteral("^%1 \\S+ '?%2'? ").arg(prefix, name)))
            .value(0)
            .section(QLatin1Char(' '), 1, 1);
    }

    // Pumps until `done`; with pushes nothing else happens, without them every instance asks for
    // its changes first.
    bool arrives(const QList<CloudInstance*>& all, bool pushes, const std::function<bool()>& done)
    {
        // Gives the edit just saved a chance to go up before anyone asks for changes.
        CloudInstance::pump(m_clock, all, std::chrono::seconds(1));
        if (!pushes) {
            for (auto* instance : all) {
                instance->cloud().fetchRecordChanges(false);
                CloudInstance::pump(m_clock, all, std::chrono::seconds(1));
            }
        }
        // The limit of 10000 ms is real time, while each try also pumps the instances on the
        // manual clock. `done` is called repeatedly, so it has to read the tree afresh each time;
        // false means the edit did not come in time.
        return QTest::qWaitFor(
            [&] {
                CloudInstance::pump(m_clock, all, std::chrono::milliseconds(500));
                return done();
            },
            10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        // What the import inbox writes between the instances' own steps stays in the test's folder.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(QStringLiteral("container")).toUtf8());
        // A failed start is no error here: the SQLite rows still run, and init() deals with the
        // PostgreSQL rows.
        m_postgres = PostgresTestServer::start(&m_postgresWhyNot);
    }

    // Runs before every data row and reads its backend, so each test function here needs a
    // "backend" column.
    void init()
    {
        QFETCH(QString, backend);
        if (backend == QLatin1String("postgres") && !m_postgres) {
            // The macro has to leave init() at this point, as the opener used below dereferences
            // m_postgres.
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(QStringLiteral("No PostgreSQL server: %1").arg(m_postgresWhyNot)));
        }
        ++m_count;
        // SQLite rows need no cleaning, since the raised count gives them a new file.
        if (backend == QLatin1String("postgres")) {
            for (const auto& user : {QStringLiteral("alice"), QStringLiteral("carol")}) {
                // The server outlives a test: its zones and accepted shares go.
                auto database = opener(backend, user)(QStringLiteral("cleaner"));
                QVERIFY(database);
                // A list that cannot be fetched counts as empty, and the results of the removals
                // are ignored; only a database that does not open fails the row.
                for (const auto& share : database->acceptedShares().value_or(QList<SharedZone>())) {
                    (void)database->removeShare(share.zoneID);
                }
                for (const auto& zone : database->fetchAllZones().value_or(QList<RecordZoneID>())) {
                    (void)database->deleteZone(zone);
                }
            }
        }
    }

    void aSharedFeedFlowsThroughTheCoordinators_data()
    {
        QTest::addColumn<QString>("backend");
        // Chooses how edits travel: with false, arrives() calls fetchRecordChanges() on each
        // instance; with true it only pumps and leaves the rest to the subscriptions.
        QTest::addColumn<bool>("pushes");
        QTest::newRow("sqlite") << QStringLiteral("sqlite") << false;
        QTest::newRow("sqlite pushes") << QStringLiteral("sqlite") << true;
        QTest::newRow("postgres") << QStringLiteral("postgres") << false;
        QTest::newRow("postgres pushes") << QStringLiteral("postgres") << true;
    }

    void aSharedFeedFlowsThroughTheCoordinators()
    {
        QFETCH(QString, backend);
        QFETCH(bool, pushes);
        // The feed "Own" is the counterpart that is never shared; its item "Mine" must not turn up
        // at Carol's.
        auto a = inCloud(QStringLiteral("A"), backend, QStringLiteral("alice"), pushes,
                         {{QStringLiteral("Shared"), {QStringLiteral("One"), QStringLiteral("Two")}},
                          {QStringLiteral("Own"), {QStringLiteral("Mine")}}});
        // Carol starts without feeds, so any feed in her tree later came through the share.
        auto c = inCloud(QStringLiteral("C"), backend, QStringLiteral("carol"), pushes, {});
        QVERIFY(a && c);
        const QList<CloudInstance*> all{a.get(), c.get()};
        const auto feed = identifierOf(*a, QStringLiteral("Feed"), QStringLiteral("Shared"));
        // An empty identifier would turn the " of %1" filters below into " of ", which fits items
        // of any feed.
        QVERIFY(!feed.isEmpty());

        auto context = a->manager().newBackgroundContext();
        auto share = NVLSaveCloudShareOperation::saveCloudShareOperation(
            {a->cloud().privateDatabase(), a->cloud().sharedDatabase()}, context.get(), feed, m_clock);
        share->setParticipants({QStringLiteral("carol")});
        // The operation was built with a plain pointer to this context, so it now takes ownership
        // too. This comes before it is queued, because the context must live as long as the
        // operation that works in it.
        share->setOwnedContext(std::move(context));
        a->cloud().addCloudOperation(share);
        CloudInstance::pump(m_clock, all);
        // Checked before the error, since an operation that never ran would have no error to show
        // either.
        QVERIFY(share->isFinished());
        const auto shareError = share->cloudOperationError();
        QVERIFY2(!shareError, shareError ? qPrintable(shareError->debugDescription()) : "");

        // A link that is no invitation is refused and accepts nothing.
        c->cloud().acceptShare(QUrl(QStringLiteral("nivolo://share?owner=alice")));
        CloudInstance::pump(m_clock, all, std::chrono::seconds(1));
        // The link names an owner but carries nothing else of an invitation, so it has to end in
        // InvalidArguments.
        QVERIFY(c->delegate().lastError && c->delegate().lastError->code() == ErrorCode::InvalidArguments);
        QVERIFY(c->cloud().privateDatabase()->acceptedShares()->isEmpty());
        // Cleared so that the check after the real invitation sees that attempt's error and not
        // this one's.
        c->delegate().lastError.reset();

        c->cloud().acceptShare(share->invitationURL(QStringLiteral("alice")));
        CloudInstance::pump(m_clock, all);
        QCOMPARE(c->delegate().lastError, std::nullopt);
        const auto tree = c->tree();
        QCOMPARE(tree.filter(QStringLiteral("Feed ")).size(), 1);
        // The feed keeps Alice's identifier on Carol's side, which is why the same `feed` value
        // works in filters on both trees.
        QVERIFY2(tree.filter(QStringLiteral("Feed ")).first().startsWith(QStringLiteral("Feed %1 Shared ").arg(feed)),
                 qPrintable(tree.join(QLatin1Char('\n'))));
        // Items name their feed as " of <identifier>", so the two lines are "One" and "Two".
        QCOMPARE(tree.filter(QStringLiteral(" of %1").arg(feed)).size(), 2);
        QVERIFY(tree.filter(QStringLiteral("Mine")).isEmpty());

        // Looked up before the title changes, and in Carol's own tree: the edit starts from the
        // object she received.
        const auto one = identifierOf(*c, QStringLiteral("Item"), QStringLiteral("One"));
        c->set(c->object(QStringLiteral("FeedItem"), one), QStringLiteral("title"), QStringLiteral("One by Carol"));
        c->save();
        QVERIFY(arrives(all, pushes, [&] { return !a->tree().filter(QStringLiteral("'One by Carol'")).isEmpty(); }));

        const auto two = identifierOf(*a, QStringLiteral("Item"), QStringLiteral("Two"));
        a->set(a->object(QStringLiteral("FeedItem"), two), QStringLiteral("title"), QStringLiteral("Two by Alice"));
        a->save();
        QVERIFY(arrives(all, pushes, [&] { return !c->tree().filter(QStringLiteral("'Two by Alice'")).isEmpty(); }));
        // Compares the items' whole lines in order, so both edits must have ended up alike on the
        // two sides.
        QCOMPARE(c->tree().filter(QStringLiteral(" of %1").arg(feed)),
                 a->tree().filter(QStringLiteral(" of %1").arg(feed)));

        // Carol's own writes move the shared zone on too; the fetch they cause sends nothing back,
        // so once settled the zone stands still and no job is left.
        CloudInstance::pump(m_clock, all, std::chrono::seconds(2));
        const auto settled = c->cloud().privateDatabase()->acceptedShares();
        QVERIFY(settled && settled->size() == 1);
        // These 200 ms are real time, in which late events from other threads can still come in;
        // the pump after it then runs whatever they started.
        QTest::qWait(200);
        CloudInstance::pump(m_clock, all, std::chrono::seconds(2));
        QCOMPARE(*c->cloud().privateDatabase()->acceptedShares(), *settled);
        // An operation still queued here would mean that the two sides keep answering each other's
        // changes.
        QVERIFY(c->cloud().allCloudOperations().isEmpty());
    }

    void aPodcastFeedsCategoriesReachTheParticipant_data()
    {
        // No pushes column here: both instances run without them.
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }
    // A shared podcast feed's top-level category is owned by the podcast attributes (it has no
    // parent category); it lives in the feed's zone with the attributes as its record's parent,
    // and reaches Carol with its subcategory.
    void aPodcastFeedsCategoriesReachTheParticipant()
    {
        QFETCH(QString, backend);
        auto a = inCloud(QStringLiteral("A"), backend, QStringLiteral("alice"), false,
                         {{QStringLiteral("Podcast"), {QStringLiteral("Episode")}}});
        auto c = inCloud(QStringLiteral("C"), backend, QStringLiteral("carol"), false, {});
        QVERIFY(a && c);
        const QList<CloudInstance*> all{a.get(), c.get()};
        const auto feed = identifierOf(*a, QStringLiteral("Feed"), QStringLiteral("Podcast"));
        auto* attributes = a->context()->insertNewObject<NVLLibraryObject>(QStringLiteral("PodcastChannelAttributes"));
        // Wrapped as the base pointer type ManagedObject*, the type the checks below ask the
        // variant for.
        a->set(attributes, QStringLiteral("feed"),
               QVariant::fromValue<ManagedObject*>(a->object(NVLFeed::entityName(), feed)));
        a->set(attributes, QStringLiteral("title"), QStringLiteral("The Podcast"));
        auto* arts = a->context()->insertNewObject<NVLLibraryObject>(QStringLiteral("PodcastCategory"));
        a->set(arts, QStringLiteral("text"), QStringLiteral("Arts"));
        // "Arts" gets the attributes and no parent, while "Design" below gets only a parent, so
        // the two cases of a category's owner are both covered.
        a->set(arts, QStringLiteral("podcastAttributes"), QVariant::fromValue<ManagedObject*>(attributes));
        auto* design = a->context()->insertNewObject<NVLLibraryObject>(QStringLiteral("PodcastCategory"));
        a->set(design, QStringLiteral("text"), QStringLiteral("Design"));
        a->set(design, QStringLiteral("parent"), QVariant::fromValue<ManagedObject*>(arts));
        a->save();
        CloudInstance::pump(m_clock, all, std::chrono::seconds(3));

        auto share = a->shareFeed(feed, QStringLiteral("carol"));
        CloudInstance::pump(m_clock, all);
        QVERIFY(share->isFinished() && !share->cloudOperationError());
        c->cloud().acceptShare(share->invitationURL(QStringLiteral("alice")));
        CloudInstance::pump(m_clock, all);
        QCOMPARE(c->delegate().lastError, std::nullopt);

        const auto artsID = mapping::cloudRecordID(*arts);
        // In the library zone the category would stay outside what Carol was given; the message
        // shows the zone it was found in.
        QVERIFY2(artsID.zoneID != mapping::libraryZoneID(), qPrintable(artsID.zoneID.zoneName));
        // A missing parent becomes an empty reference, so the comparison fails with a message
        // instead of reading an empty optional. Together with the next check this pins the chain
        // from "Design" to "Arts" to the attributes.
        QCOMPARE(mapping::cloudRecord(*arts).parent().value_or(Reference{}).recordID,
                 mapping::cloudRecordID(*attributes));
        QCOMPARE(mapping::cloudRecord(*design).parent().value_or(Reference{}).recordID, artsID);

        // Found by the identifier of Alice's object, which the records carry across unchanged.
        auto* carolsArts =
            c->object(QStringLiteral("PodcastCategory"), arts->value(QStringLiteral("identifier")).toString());
        QVERIFY2(carolsArts, qPrintable(c->tree().join(QLatin1Char('\n'))));
        auto* carolsAttributes = carolsArts->value(QStringLiteral("podcastAttributes")).value<ManagedObject*>();
        QVERIFY(carolsAttributes);
        // The cast gives both sides of QCOMPARE one type. Equal pointers show that the relation
        // leads to the very object in Carol's context, not to a second copy of the feed.
        QCOMPARE(carolsAttributes->value(QStringLiteral("feed")).value<ManagedObject*>(),
                 static_cast<ManagedObject*>(c->object(NVLFeed::entityName(), feed)));
        auto* carolsDesign =
            c->object(QStringLiteral("PodcastCategory"), design->value(QStringLiteral("identifier")).toString());
        QVERIFY(carolsDesign);
        QCOMPARE(carolsDesign->value(QStringLiteral("parent")).value<ManagedObject*>(),
                 static_cast<ManagedObject*>(carolsArts));
    }

    void shareToolImportsReachTheInbox_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgres") << QStringLiteral("postgres");
    }

    // The share tool leaves an import record in the library zone; the coordinator's change fetch
    // makes it one item of its feed and the record goes once taken.
    void shareToolImportsReachTheInbox()
    {
        QFETCH(QString, backend);
        // The last argument turns imports on, which the other tests leave off. "Old" is there so
        // that the import is seen to join the feed's items, not replace them.
        auto a = inCloud(QStringLiteral("A"), backend, QStringLiteral("alice"), false,
                         {{QStringLiteral("Inbox"), {QStringLiteral("Old")}}}, true);
        QVERIFY(a);
        const auto feed = identifierOf(*a, QStringLiteral("Feed"), QStringLiteral("Inbox"));
        // The tool is a bare database of the same user under another client name, with no instance
        // or library behind it.
        auto tool = opener(backend, QStringLiteral("alice"))(QStringLiteral("Sharlet"));
        QVERIFY(tool);
        // The record name is the type, a bar and an identifier. It is kept so that the same record
        // can be asked for again at the end.
        const RecordID id{QStringLiteral("SharletImport|1F6C2D4E-9A1B-4C3D-8E7F-1234567890AB"),
                          mapping::libraryZoneID()};
        Record import(QStringLiteral("SharletImport"), id);
        import.setValue(QStringLiteral("feedIdentifier"), feed);
        import.setValue(QStringLiteral("title"), QStringLiteral("Shared page"));
        import.setValue(QStringLiteral("link"), QStringLiteral("https://example.org/page"));
        // Only the first list, the records to save, is filled. Errors are reported per record, so
        // the list of errors has to be empty as well.
        QVERIFY(tool->modifyRecords({{import}, {}})->errors.isEmpty());

        // Pushes are off, so the instance hears of the tool's record by asking.
        a->cloud().fetchRecordChanges(false);
        CloudInstance::pump(m_clock, {a.get()});
        QCOMPARE(a->tree().filter(QStringLiteral("'Shared page' <https://example.org/page> of %1").arg(feed)).size(),
                 1);
        // "Old" and the imported page make two.
        QCOMPARE(a->tree().filter(QStringLiteral(" of %1").arg(feed)).size(), 2);
        // The record's removal is a write of its own after the item is made, so it gets another
        // round before the tool looks for the record.
        CloudInstance::pump(m_clock, {a.get()});
        QCOMPARE(tool->fetchRecords({id})->value(id).error().code(), ErrorCode::UnknownItem);
        // Fetched again, the import is not a second item.
        a->cloud().fetchRecordChanges(false);
        CloudInstance::pump(m_clock, {a.get()});
        QCOMPARE(a->tree().filter(QStringLiteral(" of %1").arg(feed)).size(), 2);
    }
};

// Runs the tests under QCoreApplication, which supplies the event loop that qWaitFor() and qWait()
// need without a display.
QTEST_GUILESS_MAIN(CloudCoordinatorSharingTest)

#include "tst_cloudcoordinatorsharing.moc"
