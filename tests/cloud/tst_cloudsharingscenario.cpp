// A feed shared between two users, through the cloud jobs: Alice's instance A shares one of her two
// feeds with Carol; Carol's instance C accepts the invitation URL and downloads the feed; edits go
// both ways; C reaches nothing else of Alice's; C deleting the feed leaves the share and Alice keeps
// it. The same on the SQLite file and on a PostgreSQL server.

#include "TestServers.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "cloud/NVLSaveCloudShareOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLSharedFeedAttributes.h"
#include "model/generated/NivoloEntityTable.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SharedCloudDatabase.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStore.h"

#include "../platform/cloudkit/PostgresTestServer.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

namespace {

using Opener = std::function<std::unique_ptr<CloudDatabase>(const QString& user, const QString& client)>;

// Keeps the errors of acceptShare(). An accepted share needs no reaction here, because the tests
// start the download themselves with a fetch of the shared scope.
struct Participant final : sharing::SharingDelegate {
    QList<Error> errors;
    void didEncounterErrorAcceptingShare(const Error& error, const sharing::ShareInvitation&) override
    {
        errors.append(error);
    }
    void fetchAcceptedShare(const sharing::ShareInvitation&) override {}
};

// One user's application instance: a library of its own and its databases.
struct Instance {
    // The order of the members matters: shared is built on a reference to *database and is
    // declared after it, so it is destroyed first. The queue is declared last and goes before the
    // databases its jobs use.
    std::shared_ptr<PersistentStore> store;
    std::unique_ptr<CloudDatabase> database;
    std::unique_ptr<SharedCloudDatabase> shared;
    OperationQueue queue;

    // Hands out plain pointers that the Instance keeps owning, so it has to outlive the jobs made
    // with them.
    CloudDatabases databases() const { return {database.get(), shared.get()}; }

    // Runs one job on a background context of the library and answers its error.
    std::optional<Error> run(const std::function<std::shared_ptr<NVLCloudOperation>(ManagedObjectContext*)>& make)
    {
        // Every job gets a fresh context on the store. The operation is built with a plain pointer
        // to it and then takes over ownership, which keeps the context alive for as long as the
        // job; the move therefore has to come after make().
        auto context = ManagedObjectContext::newBackgroundContext(store);
        auto operation = make(context.get());
        operation->setOwnedContext(std::move(context));
        queue.addOperation(operation);
        // Waits with the event loop running, for at most 20000 milliseconds. A job that hangs
        // becomes an error value, so callers that compare with std::nullopt fail instead of
        // waiting forever.
        if (!QTest::qWaitFor([&] { return operation->isFinished(); }, 20000)) {
            return cloudError(ErrorCode::InternalError, QStringLiteral("The job did not finish."));
        }
        return operation->cloudOperationError();
    }

    // In these tests the private scope brings what is in a user's own zones, including those the
    // user shares with others; the shared scope brings the zones other users have offered.
    std::optional<Error> fetch(DatabaseScope scope)
    {
        return run([&](ManagedObjectContext* context) {
            return std::make_shared<NVLFetchRecordChangesOperation>(databases(), context, scope);
        });
    }

    // The job reads the library through its own context, so the objects named in the changes must
    // have been saved to the store before this call. The callers below save first for that reason.
    std::optional<Error> upload(const PendingUpload& changes)
    {
        return run([&](ManagedObjectContext* context) {
            return NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(databases(), context, changes);
        });
    }

    // Reads the library in a context of its own.
    void read(const std::function<void(ManagedObjectContext&)>& reader) const
    {
        // A new context per call means the reader sees the state in the store after the last job.
        // A QVERIFY or QCOMPARE that fails inside the reader leaves just the lambda: the test is
        // marked as failed, but the calling function goes on.
        auto context = ManagedObjectContext::newBackgroundContext(store);
        context->performAndWait([&] { reader(*context); });
    }
};

NVLFeed* feedNamed(ManagedObjectContext& context, const QString& identifier)
{
    // Answers null when the library has no such feed; the tests rely on that to show that a feed
    // is absent.
    return dynamic_cast<NVLFeed*>(
        NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), &context, identifier));
}

QStringList itemTitles(ManagedObjectContext& context, const QString& feedIdentifier)
{
    // A missing feed gives an empty list, the same as a feed without items. Sorting makes the
    // result independent of the order in which the items are held.
    QStringList titles;
    if (auto* feed = feedNamed(context, feedIdentifier)) {
        for (auto* item : feed->items()) {
            titles.append(item->title());
        }
    }
    titles.sort();
    return titles;
}

} // namespace

class SharingScenario final : public QObject {
    Q_OBJECT

public:
    // An empty opener is allowed: it stands for a server that could not be started, with whyNot as
    // the reason.
    SharingScenario(Opener open, QString whyNot = {}) : m_open(std::move(open)), m_whyNot(std::move(whyNot)) {}

private:
    Opener m_open;
    QString m_whyNot;
    QTemporaryDir m_directory;
    std::shared_ptr<ManagedObjectModel> m_model;
    int m_count = 0;

    // Makes one machine of a user. Instances with the same user and different client names, such
    // as A and B for alice, see the same zones but have separate stores.
    std::unique_ptr<Instance> instance(const QString& user, const QString& client)
    {
        auto made = std::make_unique<Instance>();
        // One job at a time, so the jobs of an instance run in the order in which they were added.
        made->queue.setMaxConcurrentOperationCount(1);
        // The counter keeps store files apart across tests. When all tests run, the files are T-1,
        // I-2, A2-3, C2-4, A-5, C-6 and B-7.
        auto store = PersistentStore::open(
            m_directory.filePath(QStringLiteral("%1-%2.sqlite").arg(client).arg(++m_count)), m_model);
        if (!store) {
            qFatal("%s", qPrintable(store.error().debugDescription()));
        }
        made->store = *store;
        made->database = m_open(user, client);
        made->shared = std::make_unique<SharedCloudDatabase>(*made->database);
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(made->store);
        auto* library = context.insertNewObject<NVLLibrary>(QStringLiteral("Library"));
        // The identifier is taken from the user's name, so two instances of one user agree on it
        // and instances of different users do not.
        library->setCloudGenerationIdentifier(user);
        if (!context.save()) {
            qFatal("cannot save the library");
        }
        return made;
    }

    // A feed of `items` items in the library's root folder; answers its identifier.
    static QString addFeed(Instance& instance, const QString& name, int items)
    {
        QString identifier;
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(instance.store);
        // The library is a single object found under the fixed identifier "Library", which
        // instance() created. Its root folder is used without being inserted by the tests.
        auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), &context, QStringLiteral("Library")));
        auto* feed = context.insertNewObject<NVLFeed>(NVLFeed::entityName());
        (void)feed->setValue(QStringLiteral("name"), name);
        feed->setParentFolder(library->rootFolder());
        // Titles are the feed's name and an index from zero: a feed "Shared" with three items gets
        // "Shared 0", "Shared 1" and "Shared 2". Later checks rely on these texts.
        for (int index = 0; index < items; ++index) {
            auto* item = context.insertNewObject<NVLFeedItem>(QStringLiteral("FeedItem"));
            item->setFeed(feed);
            (void)item->setValue(QStringLiteral("title"), QStringLiteral("%1 %2").arg(name).arg(index));
        }
        identifier = feed->value(QStringLiteral("identifier")).toString();
        if (!context.save()) {
            qFatal("cannot save the feed");
        }
        return identifier;
    }

    // The changes of an edited item title, as the change manager would hand them over.
    static PendingUpload titleEdit(Instance& instance, const QString& feedIdentifier, int index, const QString& title)
    {
        PendingUpload changes;
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(instance.store);
        auto* feed = feedNamed(context, feedIdentifier);
        auto items = feed->items();
        // The index counts in title order at the time of the call, since the order of items() is
        // not to be relied on. An earlier edit can thus shift the positions; the index also has to
        // be below the number of items.
        std::sort(items.begin(), items.end(), [](auto* left, auto* right) { return left->title() < right->title(); });
        auto* item = items.at(index);
        (void)item->setValue(QStringLiteral("title"), title);
        // The record ID comes from the mapping and not from a fixed zone, so the edit of an item
        // in a shared feed is addressed to the share's zone.
        const auto id = mapping::cloudRecordID(*item);
        changes.recordIDsToSave.insert(id);
        // Naming the changed key along with the ID tells the upload which field this edit touched.
        changes.changedKeysByRecordID.insert(id, {QStringLiteral("title")});
        if (!context.save()) {
            qFatal("cannot save the edit");
        }
        return changes;
    }

    // Runs the sharing job to its end and answers the finished operation, because the callers
    // still need its share record and its invitation URL.
    static std::shared_ptr<NVLSaveCloudShareOperation> shareFeed(Instance& owner, const QString& feed,
                                                                 const QString& participant)
    {
        std::shared_ptr<NVLSaveCloudShareOperation> share;
        const auto error = owner.run([&](ManagedObjectContext* context) {
            share = NVLSaveCloudShareOperation::saveCloudShareOperation(owner.databases(), context, feed);
            // The participants are set inside the maker function, since run() queues the operation
            // as soon as that function returns.
            share->setParticipants({participant});
            return share;
        });
        if (error) {
            qFatal("cannot share: %s", qPrintable(error->debugDescription()));
        }
        return share;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Settled before any test touches m_open; calling an empty std::function would throw. The
        // reason given is the text that main() passed in.
        if (!m_open) {
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(m_whyNot));
        }
        auto model = NivoloEntityTable::loadModel();
        QVERIFY(model.has_value());
        m_model = *model;
    }

    // Once the first upload and both first downloads are done, an upload that inserts records also
    // sends the library record with the new totals; before that it does not.
    void uploadsThatInsertCarryTheLibraryTotals()
    {
        auto a = instance(QStringLiteral("alice"), QStringLiteral("T"));
        QVERIFY(a->database->saveZone(mapping::libraryZoneID()).has_value());
        const QString feed = addFeed(*a, QStringLiteral("Counted"), 2);
        // Every call inserts one more item into the feed, saves it and answers the changes for the
        // upload. The ID goes into both sets: the one for saving and the one that marks it as new,
        // since the totals are sent for insertions.
        const auto insertion = [&] {
            PendingUpload changes;
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(a->store);
            auto* item = context.insertNewObject<NVLFeedItem>(QStringLiteral("FeedItem"));
            item->setFeed(feedNamed(context, feed));
            const auto id = mapping::cloudRecordID(*item);
            changes.recordIDsToSave.insert(id);
            changes.insertedRecordIDs.insert(id);
            if (!context.save()) {
                qFatal("cannot save the item");
            }
            return changes;
        };
        QCOMPARE(a->run([&](ManagedObjectContext* context) {
            return std::make_shared<NVLStoreFullLibraryOperation>(a->databases(), context);
        }),
                 std::nullopt);
        const RecordID libraryID{QStringLiteral("Library|Library"), mapping::libraryZoneID()};
        // None of the three completion flags is set yet, so the item is uploaded but the library
        // record stays without the total.
        QCOMPARE(a->upload(insertion()), std::nullopt);
        QVERIFY(!a->database->fetchRecords({libraryID})
                     ->value(libraryID)
                     ->contains(NVLLibrary::TotalPrivateRecordCountField));

        qint64 expected = 0;
        // The flags are set and saved through a context of their own, because the next upload job
        // reads them from the store.
        a->read([&](ManagedObjectContext& context) {
            auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                QStringLiteral("Library"), &context, QStringLiteral("Library")));
            library->setFirstCloudStoreCompleted(true);
            library->setFirstCloudFetchCompleted(true);
            library->setFirstSharedRecordFetchCompleted(true);
            QVERIFY(context.save().has_value());
        });
        QCOMPARE(a->upload(insertion()), std::nullopt);
        a->read([&](ManagedObjectContext& context) {
            Record counted;
            // The expected total comes from the library's own counting, written into an empty
            // record. It is computed after the second insertion, so it has to agree with what that
            // upload sent.
            dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Library"), &context,
                                                                                   QStringLiteral("Library")))
                ->addTotalRecordCountToRecord(mapping::modelMapping(), counted);
            expected = counted.value(NVLLibrary::TotalPrivateRecordCountField).toLongLong();
        });
        const auto library = a->database->fetchRecords({libraryID})->value(libraryID);
        QVERIFY(library.has_value());
        // Two items from addFeed(), two inserted ones and the feed already make five records. The
        // bound keeps the comparison after it from passing on a total that is zero or far too low.
        QVERIFY(expected > 4);
        QCOMPARE(library->value(NVLLibrary::TotalPrivateRecordCountField).toLongLong(), expected);
        // No feed has been shared here, so the shared total is zero.
        QCOMPARE(library->value(NVLLibrary::TotalSharedRecordCountField).toLongLong(), 0);
        // The tests of one run use the same cloud and the same user names. Deleting the zone
        // leaves the next test an empty one to create.
        QVERIFY(a->database->deleteZone(mapping::libraryZoneID()).has_value());
    }

    // The share tool's import records reach the import inbox through the download, one each.
    void importRecordsGoToTheInbox()
    {
        auto a = instance(QStringLiteral("alice"), QStringLiteral("I"));
        QVERIFY(a->database->saveZone(mapping::libraryZoneID()).has_value());
        const QString feed = addFeed(*a, QStringLiteral("Inbox"), 0);
        // Written straight to the database, without a job of the instance, since such a record
        // comes from outside the application. The feed it names exists in the library, although it
        // has no items.
        Record import(
            QStringLiteral("SharletImport"),
            RecordID{QStringLiteral("SharletImport|1F6C2D4E-9A1B-4C3D-8E7F-1234567890AB"), mapping::libraryZoneID()});
        import.setValue(QStringLiteral("feedIdentifier"), feed);
        import.setValue(QStringLiteral("title"), QStringLiteral("Shared page"));
        QVERIFY(a->database->modifyRecords({{import}, {}})->errors.isEmpty());
        QList<QVariantMap> taken;
        QCOMPARE(a->run([&](ManagedObjectContext* context) {
            auto fetch =
                std::make_shared<NVLFetchRecordChangesOperation>(a->databases(), context, DatabaseScope::Private);
            // The handler has to be in place before the operation is queued, which happens when
            // this lambda returns. It notes the values and reports success for each import.
            fetch->setSharletImportHandlers(
                [&taken](const QVariantMap& values) -> Result<void> {
                    taken.append(values);
                    return ok();
                },
                nullptr);
            return fetch;
        }),
                 std::nullopt);
        // Exactly one call is expected: the record arrives as an import, and is not handed over
        // twice.
        QCOMPARE(taken.size(), 1);
        QCOMPARE(taken.first().value(QStringLiteral("feedIdentifier")).toString(), feed);
        QCOMPARE(taken.first().value(QStringLiteral("title")).toString(), QStringLiteral("Shared page"));
        QVERIFY(a->database->deleteZone(mapping::libraryZoneID()).has_value());
    }

    // When the owner stops sharing, the participant loses the zone and the feed.
    void theOwnerStopsSharing()
    {
        auto a = instance(QStringLiteral("alice"), QStringLiteral("A2"));
        auto c = instance(QStringLiteral("carol"), QStringLiteral("C2"));
        QVERIFY(a->database->saveZone(mapping::libraryZoneID()).has_value());
        QVERIFY(c->database->saveZone(mapping::libraryZoneID()).has_value());
        const QString feed = addFeed(*a, QStringLiteral("Once shared"), 1);
        // The whole library has to be in the cloud before a feed of it can be moved into a share's
        // zone.
        QCOMPARE(a->run([&](ManagedObjectContext* context) {
            return std::make_shared<NVLStoreFullLibraryOperation>(a->databases(), context);
        }),
                 std::nullopt);
        auto share = shareFeed(*a, feed, QStringLiteral("carol"));
        Participant participant;
        QVERIFY(sharing::acceptShare(share->invitationURL(QStringLiteral("alice")), *c->database, participant));
        QCOMPARE(c->fetch(DatabaseScope::Shared), std::nullopt);
        // Confirms that carol had the feed; without this the check for its absence at the end
        // would prove nothing.
        c->read([&](ManagedObjectContext& context) { QVERIFY(feedNamed(context, feed)); });

        PendingUpload stop;
        // Sharing is ended by deleting the share record alone. The feed and its item are not
        // named, so they remain alice's.
        stop.recordIDsToDelete.insert(share->share()->recordID());
        QCOMPARE(a->upload(stop), std::nullopt);
        // Checked before carol fetches again: the server has already withdrawn the share, whatever
        // her machine still holds.
        QVERIFY(c->database->acceptedShares()->isEmpty());
        // The zone as carol addresses it: the name of the share's zone with alice as the owner.
        // With the current user as owner it would mean a zone of carol's.
        const RecordID sharedFeed{QStringLiteral("Feed|") + feed,
                                  {sharing::shareZoneID(feed).zoneName, QStringLiteral("alice")}};
        // The answer is that the zone is unknown, not that the record is missing, because the zone
        // as a whole is out of her reach.
        QCOMPARE(c->database->fetchRecords({sharedFeed})->value(sharedFeed).error().code(), ErrorCode::ZoneNotFound);
        // A zone that has disappeared is an ordinary result of the download, not an error; it is
        // also what makes the feed leave carol's library.
        QCOMPARE(c->fetch(DatabaseScope::Shared), std::nullopt);
        c->read([&](ManagedObjectContext& context) { QVERIFY(!feedNamed(context, feed)); });
        for (const auto& zoneID : {mapping::libraryZoneID(), sharing::shareZoneID(feed)}) {
            QVERIFY(a->database->deleteZone(zoneID).has_value());
        }
        QVERIFY(c->database->deleteZone(mapping::libraryZoneID()).has_value());
    }

    void aSharedFeedStaysOneFeedForBothUsers()
    {
        auto a = instance(QStringLiteral("alice"), QStringLiteral("A"));
        auto c = instance(QStringLiteral("carol"), QStringLiteral("C"));
        // Both libraries are in the cloud, as accepting a share requires.
        QVERIFY(a->database->saveZone(mapping::libraryZoneID()).has_value());
        QVERIFY(c->database->saveZone(mapping::libraryZoneID()).has_value());
        const QString shared = addFeed(*a, QStringLiteral("Shared"), 3);
        const QString own = addFeed(*a, QStringLiteral("Own"), 1);
        QCOMPARE(a->run([&](ManagedObjectContext* context) {
            return std::make_shared<NVLStoreFullLibraryOperation>(a->databases(), context);
        }),
                 std::nullopt);

        // Answers the names of all records in one of alice's zones, read from the beginning with
        // an empty token. The names carry no zone, which makes it possible to compare a record's
        // name before and after it moved.
        const auto recordsIn = [&](const RecordZoneID& zoneID) {
            QSet<QString> names;
            const auto changes = a->database->fetchZoneChanges(zoneID, {}, 0);
            for (const auto& record : changes->changedRecords) {
                names.insert(record.recordID().recordName);
            }
            return names;
        };
        // The state before sharing. It is compared later with the content of both zones together,
        // so it has to be taken before shareFeed() runs.
        const auto uploaded = recordsIn(mapping::libraryZoneID());
        // Alice's second machine has the library already.
        auto b = instance(QStringLiteral("alice"), QStringLiteral("B"));
        QCOMPARE(b->fetch(DatabaseScope::Private), std::nullopt);

        // A shares the feed with Carol: it moves into a zone of its own.
        auto share = shareFeed(*a, shared, QStringLiteral("carol"));
        QVERIFY(share->share().has_value());
        const RecordZoneID zone = sharing::shareZoneID(shared);
        const RecordID oldFeedID{QStringLiteral("Feed|") + shared, mapping::libraryZoneID()};
        // The library zone still exists, so the error is about the single record. A participant
        // without access gets ZoneNotFound instead.
        QCOMPARE(a->database->fetchRecords({oldFeedID})->value(oldFeedID).error().code(), ErrorCode::UnknownItem);
        const auto sharedRecords = recordsIn(zone);
        QVERIFY(sharedRecords.contains(QStringLiteral("Feed|") + shared));
        QVERIFY(sharedRecords.contains(sharing::ShareRecordName));
        QVERIFY(!recordsIn(mapping::libraryZoneID()).contains(QStringLiteral("Feed|") + shared));
        QVERIFY(recordsIn(mapping::libraryZoneID()).contains(QStringLiteral("Feed|") + own));
        // Every record is in exactly one of the zones; what the feed only refers to stays.
        QVERIFY(!recordsIn(mapping::libraryZoneID()).intersects(sharedRecords));
        // The feed's shared attributes (its place in the library) joined the library zone.
        auto after = recordsIn(mapping::libraryZoneID()) + sharedRecords;
        // This does two things at once: it checks that exactly one attributes record exists, and
        // it removes that record from the set. The comparison below depends on the removal.
        QCOMPARE(
            after.removeIf([](const QString& name) { return name.startsWith(QLatin1String("SharedFeedAttributes|")); }),
            1);
        const auto expected = uploaded + QSet{sharing::ShareRecordName};
        // On failure the message lists the surplus names before the slash and the missing ones
        // after it.
        QVERIFY2(after == expected,
                 qPrintable(QStringList((after - expected).values()).join(QLatin1Char(' ')) + QStringLiteral(" / ") +
                            QStringList((expected - after).values()).join(QLatin1Char(' '))));
        a->read([&](ManagedObjectContext& context) {
            auto* feed = feedNamed(context, shared);
            // For alice the feed stays a local record although it now has share data. Having share
            // data does not by itself make a feed another user's.
            QVERIFY(feed->isLocalRecord() && !feed->cloudShareData().isEmpty());
            QCOMPARE(mapping::cloudRecordID(*feed->items().first()).zoneID, zone);
        });

        // The second machine follows the move and keeps the feed.
        QCOMPARE(b->fetch(DatabaseScope::Private), std::nullopt);
        b->read([&](ManagedObjectContext& context) {
            auto* feed = feedNamed(context, shared);
            QVERIFY(feed && feed->isLocalRecord() && !feed->cloudShareData().isEmpty());
            QCOMPARE(feed->items().size(), 3);
            QCOMPARE(mapping::cloudRecordID(*feed->items().first()).zoneID, zone);
        });

        // C accepts the invitation and downloads the feed, and only it.
        Participant participant;
        QVERIFY(sharing::acceptShare(share->invitationURL(QStringLiteral("alice")), *c->database, participant));
        QCOMPARE(c->fetch(DatabaseScope::Shared), std::nullopt);
        c->read([&](ManagedObjectContext& context) {
            auto* feed = feedNamed(context, shared);
            QVERIFY(feed);
            // Carol may edit the feed, but it is not hers: this is the difference from the checks
            // on alice's machines.
            QVERIFY(!feed->isLocalRecord());
            QCOMPARE(feed->name(), QStringLiteral("Shared"));
            QVERIFY(feed->parentFolder() && feed->parentFolder()->entity().name() == QStringLiteral("RootFolder"));
            // Its place in Carol's library is Carol's own, kept in her library zone.
            QVERIFY(feed->sharedFeedAttributes());
            // The feed and its attributes have to name the same folder, while the attributes are
            // stored in carol's library zone and not in the share.
            QCOMPARE(feed->sharedFeedAttributes()->parentFolder(), feed->parentFolder());
            QCOMPARE(mapping::recordZoneID(*feed->sharedFeedAttributes()), mapping::libraryZoneID());
            QVERIFY(!feedNamed(context, own));
        });
        c->read([&](ManagedObjectContext& context) {
            QCOMPARE(itemTitles(context, shared),
                     (QStringList{QStringLiteral("Shared 0"), QStringLiteral("Shared 1"), QStringLiteral("Shared 2")}));
        });

        // Edits go both ways.
        QCOMPARE(c->upload(titleEdit(*c, shared, 0, QStringLiteral("Edited by Carol"))), std::nullopt);
        QCOMPARE(a->fetch(DatabaseScope::Private), std::nullopt);
        a->read([&](ManagedObjectContext& context) {
            QVERIFY(itemTitles(context, shared).contains(QStringLiteral("Edited by Carol")));
        });
        // The titles on A are now "Edited by Carol", "Shared 1" and "Shared 2", so index 1 picks
        // "Shared 1". Had the edit from C not arrived, the index would still mean the same item,
        // but the final list would differ.
        QCOMPARE(a->upload(titleEdit(*a, shared, 1, QStringLiteral("Edited by Alice"))), std::nullopt);
        QCOMPARE(c->fetch(DatabaseScope::Shared), std::nullopt);
        c->read([&](ManagedObjectContext& context) {
            QCOMPARE(itemTitles(context, shared),
                     (QStringList{QStringLiteral("Edited by Alice"), QStringLiteral("Edited by Carol"),
                                  QStringLiteral("Shared 2")}));
        });

        // Carol files the feed in a folder of her own: only her shared attributes say so.
        QString carolsFolder;
        // Declared outside the block because the checks on the cloud need it after the context and
        // its objects are gone.
        RecordID attributesID;
        {
            PendingUpload moved;
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(c->store);
            auto* feed = feedNamed(context, shared);
            auto* folder = context.insertNewObject<NVLFolder>(QStringLiteral("Folder"));
            // The new folder takes the feed's present parent, the root folder, before the feed
            // moves. In the opposite order the feed's parent would already be the new folder,
            // which would then become its own parent.
            folder->setParentFolder(feed->parentFolder());
            feed->setParentFolder(folder);
            // The feed is listed although its place is not meant to reach alice. The upload has to
            // keep the folder out of the feed's record itself, and that is what the following
            // checks look at.
            for (const NVLLibraryObject* object :
                 std::initializer_list<const NVLLibraryObject*>{folder, feed, feed->sharedFeedAttributes()}) {
                moved.recordIDsToSave.insert(mapping::cloudRecordID(*object));
            }
            moved.insertedRecordIDs.insert(mapping::cloudRecordID(*folder));
            carolsFolder = mapping::cloudRecordName(*folder);
            attributesID = mapping::cloudRecordID(*feed->sharedFeedAttributes());
            QVERIFY(context.save().has_value());
            QCOMPARE(c->upload(moved), std::nullopt);
        }
        // Alice reads her own zone here. Her feed record may have any parent but carol's folder, a
        // folder that does not exist in her library.
        const RecordID feedInShare{QStringLiteral("Feed|") + shared, zone};
        const auto ownersFeed = a->database->fetchRecords({feedInShare})->value(feedInShare);
        QVERIFY(ownersFeed.has_value());
        QVERIFY(ownersFeed->value(QStringLiteral("parentFolder")).value<Reference>().recordID.recordName !=
                carolsFolder);
        const auto attributes = c->database->fetchRecords({attributesID})->value(attributesID);
        QVERIFY(attributes.has_value());
        // The attributes in carol's own zone do name the new folder, so the move was sent and not
        // just dropped.
        QCOMPARE(attributes->value(QStringLiteral("parentFolder")).value<Reference>().recordID.recordName,
                 carolsFolder);
        QCOMPARE(a->fetch(DatabaseScope::Private), std::nullopt);
        a->read([&](ManagedObjectContext& context) {
            QCOMPARE(feedNamed(context, shared)->parentFolder()->entity().name(), QStringLiteral("RootFolder"));
        });

        // Nothing else of Alice's is in C's reach.
        const RecordZoneID alicesLibrary{mapping::libraryZoneID().zoneName, QStringLiteral("alice")};
        const RecordID ownFeed{QStringLiteral("Feed|") + own, alicesLibrary};
        QCOMPARE(c->database->fetchRecords({ownFeed})->value(ownFeed).error().code(), ErrorCode::ZoneNotFound);
        QVERIFY(!c->database->fetchZoneChanges(alicesLibrary, {}, 0).has_value());
        auto written = c->database->modifyRecords({{Record(QStringLiteral("Feed"), ownFeed)}, {}});
        // A backend may refuse the whole request or report an error for the one record. Both count
        // as a refusal.
        QVERIFY(!written || written->errors.contains(ownFeed));
        const RecordZoneID alicesShare{zone.zoneName, QStringLiteral("alice")};
        // The list of zones visible to carol holds the one share and nothing more, so no other
        // zone could be found by listing them either.
        QCOMPARE(*c->shared->fetchAllZones(), QList<RecordZoneID>{alicesShare});

        // C deleting the feed leaves the share; Alice keeps her feed.
        PendingUpload removal;
        {
            // The IDs are collected from the feed and its children before the feed is deleted,
            // because the objects can no longer be asked afterwards.
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(c->store);
            auto* feed = feedNamed(context, shared);
            removal.recordIDsToDelete = mapping::childRecordIDs(*feed);
            removal.recordIDsToDelete.insert(mapping::cloudRecordID(*feed));
            QVERIFY(context.deleteObject(feed).has_value());
            QVERIFY(context.save().has_value());
        }
        const auto removed = c->upload(removal);
        QVERIFY2(!removed, removed ? qPrintable(removed->debugDescription()) : "");
        QVERIFY(c->database->acceptedShares()->isEmpty());
        // The removal named the records of the feed, yet all of them are still in the zone. The
        // job must have left the share instead of deleting, as feedDeletionPlan() provides for
        // another user's feed.
        QCOMPARE(recordsIn(zone), sharedRecords);
        QCOMPARE(a->fetch(DatabaseScope::Private), std::nullopt);
        a->read([&](ManagedObjectContext& context) { QCOMPARE(itemTitles(context, shared).size(), 3); });
        // A further download must not bring the feed back, which it would if the share still
        // counted as accepted.
        QCOMPARE(c->fetch(DatabaseScope::Shared), std::nullopt);
        c->read([&](ManagedObjectContext& context) { QVERIFY(!feedNamed(context, shared)); });

        // Both of alice's zones are removed as well as carol's, so a later test on the same server
        // finds none of these records.
        for (const auto& zoneID : {mapping::libraryZoneID(), zone}) {
            QVERIFY(a->database->deleteZone(zoneID).has_value());
        }
        QVERIFY(c->database->deleteZone(mapping::libraryZoneID()).has_value());
    }
};

// Runs the same test class twice, with openers for two backends, and answers the sum of the
// failures, so the program succeeds when both runs do. The temporary folder is created first and
// thus outlives both runs.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const auto path = folder.filePath(QStringLiteral("cloud.sqlite"));
    // All users and clients open the same file, which makes it their common cloud; the user name
    // decides what each of them may see.
    SharingScenario onSqlite([path](const QString& user, const QString& client) -> std::unique_ptr<CloudDatabase> {
        auto backend = SqliteCloudBackend::open({path, user, client, {}});
        if (!backend) {
            qFatal("%s", qPrintable(backend.error().debugDescription()));
        }
        return std::move(*backend);
    });
    int failures = QTest::qExec(&onSqlite, argc, argv);

    QString whyNot;
    auto server = PostgresTestServer::start(&whyNot);
    Opener postgres;
    if (server) {
        // Server and folder are captured by reference. Both are declared earlier in this function,
        // so they are still there when the tests open their databases.
        postgres = [&server, &folder](const QString& user, const QString& client) -> std::unique_ptr<CloudDatabase> {
            auto backend = PostgresCloudBackend::open(
                server->clientOptions(user, client, folder.filePath(QStringLiteral("assets-") + user + client)));
            if (!backend) {
                qFatal("%s", qPrintable(backend.error().debugDescription()));
            }
            return std::move(*backend);
        };
    }
    // Without a server the opener stays empty. The second run is still started, so that
    // initTestCase() reports the reason in the test output instead of the run being left out
    // silently.
    SharingScenario onPostgres(postgres, QStringLiteral("PostgreSQL run skipped: ") + whyNot);
    failures += QTest::qExec(&onPostgres, argc, argv);
    return failures;
}

#include "tst_cloudsharingscenario.moc"
