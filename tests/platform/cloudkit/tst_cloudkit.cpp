// The record database's behaviour, checked against every backend that can run here.

#include "PostgresTestServer.h"
#include "TestServers.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SharedCloudDatabase.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <libpq-fe.h>

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <thread>

using namespace nvl;
using namespace nvl::cloud;

namespace {

// The owner is the placeholder for the current user, so this constant means alice's zone in
// alice's database and bob's in bob's. To reach alice's zone, bob's client has to name "alice" as
// the owner.
const RecordZoneID Zone{QStringLiteral("Nivolo"), CurrentUserDefaultName};

RecordID idFor(const QString& name)
{
    return RecordID{name, Zone};
}

// The record has no change tag, so saving it asks for a new record; under the default policy a
// second save under the same name is refused as a conflict.
Record feedRecord(const QString& name, const QString& title)
{
    Record record(QStringLiteral("Feed"), idFor(name));
    record.setValue(QStringLiteral("title"), title);
    return record;
}

// Ties the item to its feed twice: through the "feed" field, whose action decides whether the item
// goes when the feed is deleted, and through the parent. The parent is set for both actions, yet
// by itself it does not make the item cascade.
Record itemRecord(const QString& name, const QString& feedName,
                  Reference::Action action = Reference::Action::DeleteSelf)
{
    Record record(QStringLiteral("FeedItem"), idFor(name));
    record.setValue(QStringLiteral("feed"), QVariant::fromValue(Reference{idFor(feedName), action}));
    record.setParent(Reference{idFor(feedName)});
    return record;
}

// One user's view of a backend: the backend under test and how to open another client on it.
struct BackendUnderTest {
    // Two calls with the same user and different client names give two devices of one user, which
    // see the same records and are told of each other's changes.
    std::function<Result<std::unique_ptr<CloudDatabase>>(const QString& user, const QString& client, RequestLimits)>
        open;
    // Forgets the zone's deletion history; true when the backend can.
    std::function<bool(CloudDatabase&, const RecordZoneID&)> compact;
};

} // namespace

// Runs one set of cases against whatever backend the factory opens. init() gives each case alice's
// database with an empty zone and cleanup() deletes that zone, but the store behind it lasts for
// the whole run. Further zones that a case makes are therefore deleted by the case itself.
class CloudDatabaseConformance : public QObject {
    Q_OBJECT
public:
    explicit CloudDatabaseConformance(BackendUnderTest backend) : m_backend(std::move(backend)) {}

private:
    // Ends the program on failure: QVERIFY returns without a value and so cannot stand in a
    // function that has to return one.
    std::unique_ptr<CloudDatabase> open(const QString& user = QStringLiteral("alice"),
                                        const QString& client = QStringLiteral("one"), RequestLimits limits = {})
    {
        auto database = m_backend.open(user, client, limits);
        if (!database) {
            qFatal("cannot open backend: %s", qPrintable(database.error().debugDescription()));
        }
        return std::move(*database);
    }

    // Ends the program only when the request as a whole is refused; errors of single records stay
    // in the result for the case to check. A request lists the records to save, the ids to delete,
    // the save policy and whether it is atomic. Left out, the last two mean that records changed
    // on the server are refused and that one error undoes the whole batch.
    static ModifyResult modify(CloudDatabase& database, ModifyRequest request)
    {
        auto result = database.modifyRecords(request);
        if (!result) {
            qFatal("modify failed: %s", qPrintable(result.error().debugDescription()));
        }
        return *result;
    }

    // Gives nothing both for a missing record and for a failed request, so cases that care about
    // the error code call fetchRecords() themselves.
    static std::optional<Record> fetch(CloudDatabase& database, const RecordID& id)
    {
        auto result = database.fetchRecords({id});
        if (!result || !result->value(id).has_value()) {
            return std::nullopt;
        }
        return *result->value(id);
    }

    BackendUnderTest m_backend;
    std::unique_ptr<CloudDatabase> m_database;

private Q_SLOTS:
    void init()
    {
        m_database = open();
        QVERIFY(m_database->saveZone(Zone).has_value());
    }

    // Qt Test calls this after a failed case too, so what a case left in Zone does not reach the
    // next one. The result is ignored because a case may have stopped while the zone was deleted.
    void cleanup()
    {
        if (m_database) {
            (void)m_database->deleteZone(Zone);
        }
        m_database.reset();
    }

    void zonesAreMadeListedAndDeleted()
    {
        const RecordZoneID other{QStringLiteral("Other"), CurrentUserDefaultName};
        QVERIFY(m_database->saveZone(other).has_value());
        auto zones = m_database->fetchAllZones();
        QVERIFY(zones.has_value());
        QVERIFY(zones->contains(Zone) && zones->contains(other));
        QVERIFY(m_database->deleteZone(other).has_value());
        QVERIFY(!m_database->fetchAllZones()->contains(other));

        // The zone is gone by now. The error is filed under the record's id, while the request
        // itself succeeds.
        auto result = modify(*m_database, {{Record(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|x"), other})},
                                           {},
                                           SavePolicy::IfServerRecordUnchanged,
                                           false});
        QCOMPARE(result.errors.value(RecordID{QStringLiteral("Feed|x"), other}).code(), ErrorCode::ZoneNotFound);
    }

    void changeTagsGuardSaves()
    {
        auto saved = modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("First"))}, {}});
        QCOMPARE(saved.savedRecords.size(), 1);
        const auto first = saved.savedRecords.first();
        QVERIFY(!first.recordChangeTag().isEmpty());
        QCOMPARE(first.value(QStringLiteral("title")).toString(), QStringLiteral("First"));

        // A save from the fetched version goes through and moves the tag on.
        auto edited = first;
        edited.setValue(QStringLiteral("title"), QStringLiteral("Second"));
        auto second = modify(*m_database, {{edited}, {}});
        QVERIFY(second.errors.isEmpty());
        QVERIFY(second.savedRecords.first().recordChangeTag() != first.recordChangeTag());

        // The stale version is refused with the server's record attached.
        auto stale = first;
        stale.setValue(QStringLiteral("title"), QStringLiteral("Stale"));
        auto refused = modify(*m_database, {{stale}, {}});
        // The refusal carries the server's version, title "Second", so that a client can merge
        // without another fetch. The fetch after it shows that nothing was written.
        const auto error = refused.errors.value(first.recordID());
        QCOMPARE(error.code(), ErrorCode::ServerRecordChanged);
        QCOMPARE(serverRecord(error)->value(QStringLiteral("title")).toString(), QStringLiteral("Second"));
        QCOMPARE(fetch(*m_database, first.recordID())->value(QStringLiteral("title")).toString(),
                 QStringLiteral("Second"));

        // A fresh record under an existing name is a conflict too; a tagged one for a missing record is unknown.
        auto duplicate = modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("Again"))}, {}});
        QCOMPARE(duplicate.errors.value(first.recordID()).code(), ErrorCode::ServerRecordChanged);
        // A deletion names just an id and carries no tag, so it goes through whatever version the
        // server holds. It also sets up the next save, whose tag now belongs to no record.
        QVERIFY(modify(*m_database, {{}, {first.recordID()}}).errors.isEmpty());
        auto vanished = modify(*m_database, {{second.savedRecords.first()}, {}});
        QCOMPARE(vanished.errors.value(first.recordID()).code(), ErrorCode::UnknownItem);
    }

    void changedKeysPolicyWritesOnlyThoseKeys()
    {
        auto record = feedRecord(QStringLiteral("Feed|1"), QStringLiteral("Title"));
        record.setValue(QStringLiteral("link"), QStringLiteral("https://example.com/"));
        record.setValue(QStringLiteral("count"), QVariant::fromValue(qint64(3)));
        const auto saved = modify(*m_database, {{record}, {}}).savedRecords.first();

        // Another writer changes the link meanwhile.
        auto other = saved;
        other.setValue(QStringLiteral("link"), QStringLiteral("https://example.org/"));
        // Moves the tag on, so `saved` is out of date: under the default policy a save based on it
        // would be refused.
        QVERIFY(modify(*m_database, {{other}, {}}).errors.isEmpty());

        // An old copy that changed only the title and removed the count keeps the other writer's link.
        Record partial(QStringLiteral("Feed"), saved.recordID());
        partial.setValue(QStringLiteral("title"), QStringLiteral("New title"));
        // An invalid QVariant marks the key for removal. The server's record has a title, a link
        // and count 3; title and count are the keys touched here, so the merge ends with the new
        // title, the other writer's link and no count.
        partial.setValue(QStringLiteral("count"), QVariant());
        // ChangedKeys skips the tag check, which is why a record without a tag may write to an
        // existing one.
        auto result = modify(*m_database, {{partial}, {}, SavePolicy::ChangedKeys});
        QVERIFY(result.errors.isEmpty());
        const auto merged = fetch(*m_database, saved.recordID());
        QCOMPARE(merged->value(QStringLiteral("title")).toString(), QStringLiteral("New title"));
        QCOMPARE(merged->value(QStringLiteral("link")).toString(), QStringLiteral("https://example.org/"));
        QVERIFY(!merged->contains(QStringLiteral("count")));
    }

    void atomicAndNonAtomicModifies()
    {
        const auto saved = modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("One"))}, {}})
                               .savedRecords.first();
        QVERIFY(modify(*m_database, {{saved}, {}}).errors.isEmpty()); // `saved` is now stale

        // The atomic pass writes nothing, so `saved` is just as stale in the second pass and meets
        // the same conflict. Separate names keep the two innocent records apart.
        for (const bool atomic : {true, false}) {
            const auto name = atomic ? QStringLiteral("Feed|atomic") : QStringLiteral("Feed|loose");
            auto result = modify(*m_database, {{saved, feedRecord(name, QStringLiteral("Innocent"))},
                                               {},
                                               SavePolicy::IfServerRecordUnchanged,
                                               atomic});
            QCOMPARE(result.errors.value(saved.recordID()).code(), ErrorCode::ServerRecordChanged);
            if (atomic) {
                QCOMPARE(result.errors.value(idFor(name)).code(), ErrorCode::BatchRequestFailed);
                QVERIFY(result.savedRecords.isEmpty());
                QVERIFY(!fetch(*m_database, idFor(name)));
            } else {
                QVERIFY(!result.errors.contains(idFor(name)));
                QCOMPARE(result.savedRecords.size(), 1);
                QVERIFY(fetch(*m_database, idFor(name)));
            }
            // The summary error holds one entry per failed record: two in the atomic pass (the
            // conflict and the record held back because of it), one in the loose pass.
            QCOMPARE(partialErrors(*result.partialError()).size(), result.errors.size());
        }
    }

    void referencesCascadeAndAreChecked()
    {
        // Parent and child in one request, in either order.
        auto result = modify(
            *m_database, {{itemRecord(QStringLiteral("FeedItem|1"), QStringLiteral("Feed|1")),
                           feedRecord(QStringLiteral("Feed|1"), QStringLiteral("Feed")),
                           itemRecord(QStringLiteral("FeedItem|2"), QStringLiteral("Feed|1"), Reference::Action::None)},
                          {}});
        // FeedItem|1 stands ahead of its feed in the request, so references have to be checked
        // against the batch as a whole, not record by record as they are written.
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(fetch(*m_database, idFor(QStringLiteral("FeedItem|1")))->parent()->recordID,
                 idFor(QStringLiteral("Feed|1")));

        // A child of a missing record is refused.
        auto orphan = modify(*m_database, {{itemRecord(QStringLiteral("FeedItem|3"), QStringLiteral("Feed|missing"))},
                                           {},
                                           SavePolicy::IfServerRecordUnchanged,
                                           false});
        QCOMPARE(orphan.errors.value(idFor(QStringLiteral("FeedItem|3"))).code(), ErrorCode::ReferenceViolation);
        // So is a child saved while its parent is deleted.
        auto racing = modify(*m_database, {{itemRecord(QStringLiteral("FeedItem|4"), QStringLiteral("Feed|1"))},
                                           {idFor(QStringLiteral("Feed|1"))}});
        // The feed is on the server when this request arrives but would be gone after it, so the
        // child is at fault. The request is atomic by default, so the deletion is undone too and
        // Feed|1 is still there for the steps below.
        QCOMPARE(racing.errors.value(idFor(QStringLiteral("FeedItem|4"))).code(), ErrorCode::ReferenceViolation);
        QCOMPARE(racing.errors.value(idFor(QStringLiteral("Feed|1"))).code(), ErrorCode::BatchRequestFailed);

        // Deleting the feed takes the delete-self item along and leaves the plain reference dangling.
        const auto token = m_database->fetchZoneChanges(Zone, {}, 0)->changeToken;
        // The token taken just before leaves the earlier saves out, so the changes fetched next
        // belong to this deletion alone.
        QVERIFY(modify(*m_database, {{}, {idFor(QStringLiteral("Feed|1"))}}).errors.isEmpty());
        QVERIFY(!fetch(*m_database, idFor(QStringLiteral("FeedItem|1"))));
        QVERIFY(fetch(*m_database, idFor(QStringLiteral("FeedItem|2"))));
        auto changes = m_database->fetchZoneChanges(Zone, token, 0);
        QVERIFY(changes.has_value());
        // The cascaded item is reported like the feed itself, so that other clients can drop it
        // too. Comparing sets leaves the order open.
        QCOMPARE(QSet<RecordID>(changes->deletedRecordIDs.begin(), changes->deletedRecordIDs.end()),
                 (QSet<RecordID>{idFor(QStringLiteral("Feed|1")), idFor(QStringLiteral("FeedItem|1"))}));
    }

    // The save has to replace the reference kept for the item, not add to it. Deleting Feed|1
    // shows that the old one is gone, deleting Feed|2 that the new one works.
    void aRecordSavedWithoutItsDeleteSelfReferenceNoLongerCascades()
    {
        QVERIFY(modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("One")),
                                      feedRecord(QStringLiteral("Feed|2"), QStringLiteral("Two")),
                                      itemRecord(QStringLiteral("FeedItem|1"), QStringLiteral("Feed|1"))},
                                     {}})
                    .errors.isEmpty());
        // The item moves to the other feed.
        auto moved = *fetch(*m_database, idFor(QStringLiteral("FeedItem|1")));
        moved.setValue(QStringLiteral("feed"),
                       QVariant::fromValue(Reference{idFor(QStringLiteral("Feed|2")), Reference::Action::DeleteSelf}));
        moved.setParent(Reference{idFor(QStringLiteral("Feed|2"))});
        QVERIFY(modify(*m_database, {{moved}, {}}).errors.isEmpty());
        QVERIFY(modify(*m_database, {{}, {idFor(QStringLiteral("Feed|1"))}}).errors.isEmpty());
        QVERIFY(fetch(*m_database, idFor(QStringLiteral("FeedItem|1"))));
        QVERIFY(modify(*m_database, {{}, {idFor(QStringLiteral("Feed|2"))}}).errors.isEmpty());
        QVERIFY(!fetch(*m_database, idFor(QStringLiteral("FeedItem|1"))));
    }

    void changeTokensPageThroughChanges()
    {
        QList<Record> records;
        for (int index = 0; index < 5; ++index) {
            records.append(feedRecord(QStringLiteral("Feed|%1").arg(index), QStringLiteral("Feed %1").arg(index)));
        }
        QVERIFY(modify(*m_database, {records, {}}).errors.isEmpty());
        // A limit of 0 means no limit: the five records come in one page with nothing more to
        // follow. Its token is the starting point for the paging below.
        auto start = m_database->fetchZoneChanges(Zone, {}, 0);
        QCOMPARE(start->changedRecords.size(), 5);
        QVERIFY(!start->moreComing);

        auto edited = *fetch(*m_database, idFor(QStringLiteral("Feed|1")));
        edited.setValue(QStringLiteral("title"), QStringLiteral("Edited"));
        // Three changes in one request: an edit, a new record and a deletion. At two per page they
        // need at least two pages, even though they were made together.
        QVERIFY(modify(*m_database, {{edited, feedRecord(QStringLiteral("Feed|9"), QStringLiteral("New"))},
                                     {idFor(QStringLiteral("Feed|3"))}})
                    .errors.isEmpty());

        QStringList changed;
        QStringList deleted;
        auto token = start->changeToken;
        int pages = 0;
        // The token of one page is where the next one starts; following it has to give each change
        // once, with none lost at a page border.
        for (bool more = true; more; ++pages) {
            auto page = m_database->fetchZoneChanges(Zone, token, 2);
            QVERIFY(page.has_value());
            QVERIFY(page->changedRecords.size() + page->deletedRecordIDs.size() <= 2);
            for (const auto& record : page->changedRecords) {
                changed.append(record.recordID().recordName);
            }
            for (const auto& id : page->deletedRecordIDs) {
                deleted.append(id.recordName);
            }
            token = page->changeToken;
            more = page->moreComing;
        }
        changed.sort();
        QCOMPARE(changed, (QStringList{QStringLiteral("Feed|1"), QStringLiteral("Feed|9")}));
        QCOMPARE(deleted, QStringList{QStringLiteral("Feed|3")});
        QVERIFY(pages >= 2);
        // The last token stands past the three changes, so asking again gives an empty page
        // instead of repeating them.
        auto after = m_database->fetchZoneChanges(Zone, token, 2);
        QVERIFY(after->changedRecords.isEmpty() && after->deletedRecordIDs.isEmpty() && !after->moreComing);

        auto databaseChanges = m_database->fetchDatabaseChanges({}, 0);
        QVERIFY(databaseChanges.has_value());
        QVERIFY(databaseChanges->changedZoneIDs.contains(Zone));
    }

    void staleTokensExpire()
    {
        QVERIFY(
            modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("One"))}, {}}).errors.isEmpty());
        const auto token = m_database->fetchZoneChanges(Zone, {}, 0)->changeToken;
        QVERIFY(m_database->fetchZoneChanges(Zone, token, 0).has_value());

        // A token the backend cannot read gets the same code as one that is too old, so the client
        // has one way to recover: start again without a token.
        auto garbage = m_database->fetchZoneChanges(Zone, ServerChangeToken{QByteArray("nonsense")}, 0);
        QCOMPARE(garbage.error().code(), ErrorCode::ChangeTokenExpired);

        // The first call finds out whether the backend can compact and runs while no record has
        // been deleted. The second one drops the record of Feed|1's deletion. The token is from
        // before it, so a client holding it would not learn of the deletion; it has to be refused
        // rather than answered with a gap.
        if (m_backend.compact(*m_database, Zone)) {
            QVERIFY(modify(*m_database, {{}, {idFor(QStringLiteral("Feed|1"))}}).errors.isEmpty());
            QVERIFY(m_backend.compact(*m_database, Zone));
            QCOMPARE(m_database->fetchZoneChanges(Zone, token, 0).error().code(), ErrorCode::ChangeTokenExpired);
        }
        // A zone made again under the same name starts a new history.
        const auto fresh = m_database->fetchZoneChanges(Zone, {}, 0)->changeToken;
        QVERIFY(m_database->deleteZone(Zone).has_value());
        QVERIFY(m_database->saveZone(Zone).has_value());
        // The token was up to date when the zone was deleted, so its age is not the reason: it
        // belongs to a zone that no longer exists, though the name is the same.
        QCOMPARE(m_database->fetchZoneChanges(Zone, fresh, 0).error().code(), ErrorCode::ChangeTokenExpired);
    }

    void requestsAreLimited()
    {
        auto limited = open(QStringLiteral("alice"), QStringLiteral("one"), RequestLimits{3, 200});
        QList<Record> four;
        for (int index = 0; index < 4; ++index) {
            four.append(feedRecord(QStringLiteral("Feed|%1").arg(index), QStringLiteral("x")));
        }
        // Calls modifyRecords() directly, as the request as a whole fails here and modify() would
        // end the program.
        QCOMPARE(limited->modifyRecords({four, {}}).error().code(), ErrorCode::LimitExceeded);
        // One record is within the count of 3, but its title of 400 characters exceeds the size of
        // 200.
        QCOMPARE(limited->modifyRecords({{feedRecord(QStringLiteral("Feed|big"), QString(400, QLatin1Char('x')))}, {}})
                     .error()
                     .code(),
                 ErrorCode::LimitExceeded);
        // Down to three, exactly the allowed count, so the limit itself still passes. The save
        // also shows that the refused request left none of these names behind, or it would run
        // into conflicts.
        four.removeLast();
        QVERIFY(limited->modifyRecords({four, {}})->errors.isEmpty());
    }

    void assetsTravelAsFiles()
    {
        QTemporaryDir folder;
        const auto path = folder.filePath(QStringLiteral("artwork.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("image bytes");
        file.close();
        auto record = feedRecord(QStringLiteral("Feed|1"), QStringLiteral("With art"));
        record.setValue(QStringLiteral("image"), QVariant::fromValue(Asset{path}));
        QVERIFY(modify(*m_database, {{record}, {}}).errors.isEmpty());
        // With the source file gone, the bytes read back below can come only from a copy the
        // backend made.
        QVERIFY(QFile::remove(path));
        const auto fetched = fetch(*m_database, idFor(QStringLiteral("Feed|1")));
        QFile stored(fetched->value(QStringLiteral("image")).value<Asset>().fileURL);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("image bytes"));

        auto missing = feedRecord(QStringLiteral("Feed|2"), QStringLiteral("No art"));
        // The file at this path was removed above. The error is filed under the record, so
        // modify() does not end the program.
        missing.setValue(QStringLiteral("image"), QVariant::fromValue(Asset{path}));
        QCOMPARE(modify(*m_database, {{missing}, {}}).errors.value(missing.recordID()).code(),
                 ErrorCode::AssetFileNotFound);
    }

    void fieldValuesRoundTrip()
    {
        Record record(QStringLiteral("Feed"), idFor(QStringLiteral("Feed|types")));
        // These values would expose a lossy store: 1 << 40 does not fit into 32 bits, the date has
        // 123 ms beyond the full second, and the bytes start with a NUL, which is why their length
        // 3 is given.
        const QVariantMap values{
            {QStringLiteral("text"), QStringLiteral("Ünïcode ✓")},
            {QStringLiteral("number"), QVariant::fromValue(qint64(1) << 40)},
            {QStringLiteral("real"), 2.5},
            {QStringLiteral("flag"), true},
            {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc())},
            {QStringLiteral("data"), QByteArray("\x00\x01\x02", 3)},
            {QStringLiteral("list"), QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        };
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            record.setValue(it.key(), it.value());
        }
        QVERIFY(modify(*m_database, {{record}, {}}).errors.isEmpty());
        const auto fetched = fetch(*m_database, record.recordID());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            QCOMPARE(fetched->value(it.key()), it.value());
        }
        auto only = m_database->fetchRecords({record.recordID()}, QStringList{QStringLiteral("text")});
        QCOMPARE(only->value(record.recordID())->allKeys(), QStringList{QStringLiteral("text")});
        // The system fields are enough to rebuild a record with its id and change tag, so a client
        // can store them and later save without fetching first.
        const auto system = Record::fromSystemFields(fetched->encodedSystemFields());
        QCOMPARE(system->recordID(), record.recordID());
        QCOMPARE(system->recordChangeTag(), fetched->recordChangeTag());
    }

    void subscriptionsNotifyOtherClients()
    {
        auto other = open(QStringLiteral("alice"), QStringLiteral("two"));
        QVERIFY(m_database->saveSubscription({QStringLiteral("library"), Zone}).has_value());
        // A subscription belongs to the user, not to the client that saved it: client one saves it
        // and client two sees it.
        QCOMPARE(other->fetchAllSubscriptions()->size(), 1);
        QVERIFY(
            modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("One"))}, {}}).errors.isEmpty());
        auto pushed = other->nextNotification();
        // The outer value tells that the call worked, the inner one that a notification was
        // waiting.
        QVERIFY(pushed.has_value() && pushed->has_value());
        QCOMPARE((*pushed)->subscriptionID, QStringLiteral("library"));
        QCOMPARE((*pushed)->zoneID, Zone);
        QVERIFY(!other->nextNotification()->has_value());
        QVERIFY(!m_database->nextNotification()->has_value()); // not told of its own change
        // Removed by the case, as alice's subscriptions outlast her client and another case
        // expects to count exactly one.
        QVERIFY(m_database->deleteSubscription(QStringLiteral("library")).has_value());
        QCOMPARE(m_database->deleteSubscription(QStringLiteral("library")).error().code(), ErrorCode::UnknownItem);
    }

    void usersSeeOnlyTheirOwnZones()
    {
        QVERIFY(modify(*m_database, {{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("Private"))}, {}})
                    .errors.isEmpty());
        auto bob = open(QStringLiteral("bob"), QStringLiteral("bobs"));
        // For bob, Zone means a zone of his own. A backend may leave it out or show it empty; what
        // counts is that alice's record is not in it.
        QVERIFY(!bob->fetchAllZones()->contains(Zone) || bob->fetchZoneChanges(Zone, {}, 0)->changedRecords.isEmpty());
        const RecordZoneID alices{Zone.zoneName, QStringLiteral("alice")};
        const RecordID alicesFeed{QStringLiteral("Feed|1"), alices};
        auto read = bob->fetchRecords({alicesFeed});
        QVERIFY(read.has_value());
        QVERIFY(!read->value(alicesFeed).has_value());
        auto write = bob->modifyRecords({{Record(QStringLiteral("Feed"), alicesFeed)}, {}});
        QVERIFY(!write.has_value() || !write->errors.isEmpty());
        QVERIFY(!bob->fetchZoneChanges(alices, {}, 0).has_value());
        QCOMPARE(fetch(*m_database, idFor(QStringLiteral("Feed|1")))->value(QStringLiteral("title")).toString(),
                 QStringLiteral("Private"));
    }

    // Deleting only records that are not there changes nothing and ends the request: what the
    // client writes next is seen by others at once.
    void aRequestThatChangesNothingEndsItself()
    {
        const auto result = modify(*m_database, {{}, {idFor(QStringLiteral("Feed|missing"))}});
        QVERIFY(result.savedRecords.isEmpty());
        QVERIFY(m_database->saveSubscription({QStringLiteral("after"), Zone}).has_value());
        auto other = open(QStringLiteral("alice"), QStringLiteral("two"));
        QCOMPARE(other->fetchAllSubscriptions()->size(), 1);
        QVERIFY(m_database->deleteSubscription(QStringLiteral("after")).has_value());
    }

    // A zone offered to another user opens to them once accepted, for writing only when the share
    // is writable, and closes again when they leave or the owner ends it.
    void sharesOpenAZoneOnceAccepted()
    {
        auto bob = open(QStringLiteral("bob"), QStringLiteral("bobs"));
        const RecordZoneID readOnly{QStringLiteral("Feed-read"), CurrentUserDefaultName};
        const RecordZoneID writable{QStringLiteral("Feed-write"), CurrentUserDefaultName};
        for (const auto& zone : {readOnly, writable}) {
            QVERIFY(m_database->saveZone(zone).has_value());
            QVERIFY(
                modify(*m_database, {{Record(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|1"), zone})}, {}})
                    .errors.isEmpty());
        }
        // An offer needs an existing zone, another user than the owner, and no earlier offer of
        // that zone to the same user. The refusals here and below have a code for each of these.
        QCOMPARE(m_database->shareZone({QStringLiteral("Missing"), CurrentUserDefaultName}, QStringLiteral("bob"), true)
                     .error()
                     .code(),
                 ErrorCode::ZoneNotFound);
        QCOMPARE(m_database->shareZone(readOnly, QStringLiteral("alice"), true).error().code(),
                 ErrorCode::PermissionFailure);
        QVERIFY(m_database->shareZone(readOnly, QStringLiteral("bob"), false).has_value());
        QVERIFY(m_database->shareZone(writable, QStringLiteral("bob"), true).has_value());
        QCOMPARE(m_database->shareZone(writable, QStringLiteral("bob"), true).error().code(),
                 ErrorCode::ServerRejectedRequest);

        const RecordZoneID alicesReadOnly{readOnly.zoneName, QStringLiteral("alice")};
        const RecordZoneID alicesWritable{writable.zoneName, QStringLiteral("alice")};
        const RecordID sharedFeed{QStringLiteral("Feed|1"), alicesReadOnly};
        // Before acceptance the zone looks as if it did not exist; PermissionFailure would tell
        // bob that it does.
        QCOMPARE(bob->fetchRecords({sharedFeed})->value(sharedFeed).error().code(), ErrorCode::ZoneNotFound);
        QVERIFY(bob->acceptedShares()->isEmpty());
        QCOMPARE(bob->acceptShare({QStringLiteral("Nowhere"), QStringLiteral("alice")}).error().code(),
                 ErrorCode::UnknownItem);
        // Nobody accepts a share offered to someone else.
        auto carol = open(QStringLiteral("carol"), QStringLiteral("carols"));
        QCOMPARE(carol->acceptShare(alicesReadOnly).error().code(), ErrorCode::UnknownItem);

        QVERIFY(bob->acceptShare(alicesReadOnly).has_value());
        QVERIFY(bob->acceptShare(alicesWritable).has_value());
        const auto accepted = bob->acceptedShares();
        QVERIFY(accepted.has_value());
        QCOMPARE(accepted->size(), 2);
        // The positions hold because the read-only zone was accepted first and also comes first by
        // name.
        QCOMPARE(accepted->at(0).zoneID, alicesReadOnly);
        QCOMPARE(accepted->at(0).writable, false);
        QCOMPARE(accepted->at(1).writable, true);
        QCOMPARE(fetch(*bob, sharedFeed)->recordID().zoneID, alicesReadOnly);
        QCOMPARE(bob->fetchZoneChanges(alicesReadOnly, {}, 0)->changedRecords.size(), 1);
        auto refused = bob->modifyRecords({{}, {sharedFeed}});
        // Now that bob can see the zone, a forbidden write is PermissionFailure, no longer
        // ZoneNotFound. The error concerns the record, and the request itself succeeds.
        QCOMPARE(refused->errors.value(sharedFeed).code(), ErrorCode::PermissionFailure);
        QCOMPARE(bob->deleteZone(alicesReadOnly).error().code(), ErrorCode::PermissionFailure);
        // An accepted zone stays out of the list of bob's own zones; acceptedShares() is where it
        // shows up.
        QVERIFY(!bob->fetchAllZones()->contains(readOnly));
        QCOMPARE(carol->fetchRecords({sharedFeed})->value(sharedFeed).error().code(), ErrorCode::ZoneNotFound);

        Record fromBob(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|bob"), alicesWritable});
        fromBob.setValue(QStringLiteral("title"), QStringLiteral("From bob"));
        QVERIFY(modify(*bob, {{fromBob}, {}}).errors.isEmpty());
        QCOMPARE(fetch(*m_database, RecordID{QStringLiteral("Feed|bob"), writable})->value(QStringLiteral("title")),
                 QVariant(QStringLiteral("From bob")));

        // Bob leaves one share; Alice ends the other.
        QVERIFY(bob->removeShare(alicesReadOnly).has_value());
        QCOMPARE(bob->removeShare(alicesReadOnly).error().code(), ErrorCode::UnknownItem);
        QCOMPARE(bob->fetchRecords({sharedFeed})->value(sharedFeed).error().code(), ErrorCode::ZoneNotFound);
        QVERIFY(m_database->removeShare(writable).has_value());
        QVERIFY(!bob->fetchZoneChanges(alicesWritable, {}, 0).has_value());
        QVERIFY(bob->acceptedShares()->isEmpty());
        for (const auto& zone : {readOnly, writable}) {
            QVERIFY(m_database->deleteZone(zone).has_value());
        }
    }

    // The shared database lists the accepted zones, tells of their changes, pushes them and
    // refuses the user's own zones; deleting one of its zones leaves the share.
    void theSharedDatabaseFollowsAcceptedZones()
    {
        auto bob = open(QStringLiteral("bob"), QStringLiteral("bobs"));
        SharedCloudDatabase shared(*bob);
        const RecordZoneID zone{QStringLiteral("Feed-shared"), CurrentUserDefaultName};
        const RecordZoneID alices{zone.zoneName, QStringLiteral("alice")};
        QVERIFY(m_database->saveZone(zone).has_value());
        QVERIFY(m_database->shareZone(zone, QStringLiteral("bob"), true).has_value());
        QVERIFY(shared.fetchAllZones()->isEmpty());
        QVERIFY(shared.acceptShare(alices).has_value());
        QCOMPARE(*shared.fetchAllZones(), QList<RecordZoneID>{alices});
        // No zone is named, so the subscription covers the whole shared database. The empty queue
        // checked next makes sure that the later notification stems from alice's save.
        QVERIFY(shared.saveSubscription({QStringLiteral("shared"), std::nullopt}).has_value());
        QVERIFY(!shared.nextNotification()->has_value());

        auto first = shared.fetchDatabaseChanges({}, 0);
        QVERIFY(first.has_value());
        QCOMPARE(first->changedZoneIDs, QList<RecordZoneID>{alices});
        // Asked again from the token just received, nothing is new. The token from this answer is
        // used twice below, for the zone's change and later for its loss.
        auto quiet = shared.fetchDatabaseChanges(first->changeToken, 0);
        QVERIFY(quiet->changedZoneIDs.isEmpty() && quiet->deletedZoneIDs.isEmpty());

        QVERIFY(modify(*m_database, {{Record(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|1"), zone})}, {}})
                    .errors.isEmpty());
        QCOMPARE(shared.fetchDatabaseChanges(quiet->changeToken, 0)->changedZoneIDs, QList<RecordZoneID>{alices});
        const auto pushed = shared.nextNotification();
        QVERIFY(pushed.has_value() && pushed->has_value());
        QCOMPARE((*pushed)->zoneID, alices);
        QCOMPARE(shared.fetchZoneChanges(alices, {}, 0)->changedRecords.size(), 1);

        // The user's own zones are not the shared database's.
        const RecordID own{QStringLiteral("Feed|own"), Zone};
        // A request about a whole zone fails as such, while fetching and saving records report the
        // refusal for the record.
        QCOMPARE(shared.fetchZoneChanges(Zone, {}, 0).error().code(), ErrorCode::PermissionFailure);
        QCOMPARE(shared.fetchRecords({own})->value(own).error().code(), ErrorCode::PermissionFailure);
        QCOMPARE(shared.modifyRecords({{Record(QStringLiteral("Feed"), own)}, {}})->errors.value(own).code(),
                 ErrorCode::PermissionFailure);
        QCOMPARE(shared.fetchDatabaseChanges(ServerChangeToken{QByteArray("garbage")}, 0).error().code(),
                 ErrorCode::ChangeTokenExpired);

        // For the participant, deleting a shared zone means leaving the share; the list of
        // database changes then reports the zone as deleted for him.
        QVERIFY(shared.deleteZone(alices).has_value());
        const auto left = shared.fetchDatabaseChanges(quiet->changeToken, 0);
        QCOMPARE(left->deletedZoneIDs, QList<RecordZoneID>{alices});
        QVERIFY(m_database->fetchAllZones()->contains(zone)); // the owner keeps the zone
        QVERIFY(m_database->deleteZone(zone).has_value());
    }
};

// What only the PostgreSQL backend has: row-level security between database roles, shares, TLS
// checks and wake-ups by LISTEN/NOTIFY.
class PostgresAccessRules : public QObject {
    Q_OBJECT
public:
    // The server is null when none could be started, and `whyNot` then has the reason. A skip or
    // failure in initTestCase() keeps Qt Test from running the test functions, which use the
    // pointer unchecked.
    PostgresAccessRules(PostgresTestServer* server, QString whyNot) : m_server(server), m_whyNot(std::move(whyNot)) {}

private:
    PostgresCloudBackend::Options options(const QString& user, const QString& client = QStringLiteral("one")) const
    {
        // Each pair of user and client gets an asset folder of its own, "alice-one" or "alice-two"
        // for example, so that clients do not share cached files.
        return m_server->clientOptions(user, client, m_cache.filePath(user + QLatin1Char('-') + client));
    }

    std::unique_ptr<PostgresCloudBackend> open(const QString& user, const QString& client = QStringLiteral("one"))
    {
        auto backend = PostgresCloudBackend::open(options(user, client));
        if (!backend) {
            qFatal("cannot open backend: %s", qPrintable(backend.error().debugDescription()));
        }
        return std::move(*backend);
    }

    // A plain libpq session of the user, to try what the backend would never send.
    struct Session {
        PGconn* connection = nullptr;
        // PQfinish accepts null, and it has to be called after a failed connect as well.
        ~Session() { PQfinish(connection); }
        // The affected row count, or the SQLSTATE of the failure.
        QByteArray run(const char* sql)
        {
            PGresult* result = PQexec(connection, sql);
            const auto status = PQresultStatus(result);
            // A query gives the first column of its first row, so it has to return a row, as
            // count(*) does. Other commands give the number of affected rows as text, such as "0"
            // or "2", and a refusal gives for instance "error 42501".
            QByteArray outcome =
                status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                    ? QByteArray(status == PGRES_TUPLES_OK ? PQgetvalue(result, 0, 0) : PQcmdTuples(result))
                    : QByteArray("error ") + PQresultErrorField(result, PG_DIAG_SQLSTATE);
            // The strings from libpq point into the result, so they have to be copied into
            // `outcome` before it is freed.
            PQclear(result);
            return outcome;
        }
    };

    std::unique_ptr<Session> session(const QString& user) const
    {
        // The values array holds bare pointers, so these byte arrays must stay alive until the
        // connect call returns.
        const auto host = m_server->host().toUtf8();
        const auto port = QByteArray::number(m_server->port());
        const auto name = user.toUtf8();
        const auto password = PostgresTestServer::passwordOf(user);
        const auto root = m_server->rootCertificate().toUtf8();
        // Names and values are matched by position and both lists end with a null pointer, so a
        // new entry has to go into both at the same place.
        const char* keywords[] = {"host", "port", "dbname", "user", "password", "sslmode", "sslrootcert", nullptr};
        const char* values[] = {host.constData(),     port.constData(), "nivolo",         name.constData(),
                                password.constData(), "verify-full",    root.constData(), nullptr};
        auto result = std::make_unique<Session>();
        result->connection = PQconnectdbParams(keywords, values, 0);
        if (PQstatus(result->connection) != CONNECTION_OK) {
            qFatal("cannot connect: %s", PQerrorMessage(result->connection));
        }
        return result;
    }

    PostgresTestServer* m_server;
    QString m_whyNot;
    QTemporaryDir m_cache;

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_server) {
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(QStringLiteral("PostgreSQL run skipped: ") + m_whyNot));
        }
    }

    void cleanup()
    {
        for (const auto* user : {"alice", "bob"}) {
            auto backend = open(QString::fromLatin1(user));
            const auto zones = backend->fetchAllZones();
            for (const auto& zone : *zones) {
                (void)backend->deleteZone(zone);
            }
        }
    }

    void rowLevelSecurityKeepsRolesApart()
    {
        auto alice = open(QStringLiteral("alice"));
        QVERIFY(alice->saveZone(Zone).has_value());
        QVERIFY(alice->modifyRecords({{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("Alice's"))}, {}})
                    ->errors.isEmpty());

        // Whatever SQL bob sends, alice's rows stay out of his reach.
        auto bob = session(QStringLiteral("bob"));
        // Row security hides rows instead of raising an error: reads count 0 and changes touch 0
        // rows, although alice has a record and a zone.
        QCOMPARE(bob->run("SELECT count(*) FROM nivolo_cloud.records"), QByteArray("0"));
        QCOMPARE(bob->run("SELECT count(*) FROM nivolo_cloud.zones"), QByteArray("0"));
        QCOMPARE(bob->run("UPDATE nivolo_cloud.records SET tag = 'taken' WHERE owner = 'alice'"), QByteArray("0"));
        QCOMPARE(bob->run("DELETE FROM nivolo_cloud.zones WHERE owner = 'alice'"), QByteArray("0"));
        // Writing a row in alice's name is an error, as there is no row to hide: 42501 is the
        // SQLSTATE for insufficient privilege.
        QCOMPARE(bob->run("INSERT INTO nivolo_cloud.records VALUES"
                          " ('alice', 'Nivolo', 'Feed|2', 'Feed', 't', 0, 0, '\\x00', 99)"),
                 QByteArray("error 42501"));
        QCOMPARE(bob->run("INSERT INTO nivolo_cloud.shares(owner, zone, participant, accepted)"
                          " VALUES ('alice', 'Nivolo', 'bob', true)"),
                 QByteArray("error 42501"));
        QCOMPARE(bob->run("SELECT nivolo_cloud.zone_changed('alice', 'Nivolo', false, 'x')"),
                 QByteArray("error 42501"));
        QCOMPARE(bob->run("SELECT count(*) FROM nivolo_cloud.notifications"), QByteArray("0"));

        auto fetched = alice->fetchRecords({idFor(QStringLiteral("Feed|1"))});
        QCOMPARE(fetched->value(idFor(QStringLiteral("Feed|1")))->recordChangeTag().contains(QLatin1String("taken")),
                 false);
        // The same count from alice's session gives 1, so the zeros above come from the access
        // rules and not from an empty table.
        QCOMPARE(session(QStringLiteral("alice"))->run("SELECT count(*) FROM nivolo_cloud.records"), QByteArray("1"));
    }

    // Goes through the share rules with the backend's own class and ends with the share removed by
    // plain SQL, so the zone has to close without the backend's removeShare().
    void sharesOpenAZoneOnceAccepted()
    {
        auto alice = open(QStringLiteral("alice"));
        auto bob = open(QStringLiteral("bob"));
        const RecordZoneID readOnly{QStringLiteral("Shared"), CurrentUserDefaultName};
        const RecordZoneID writable{QStringLiteral("Together"), CurrentUserDefaultName};
        for (const auto& zone : {readOnly, writable}) {
            QVERIFY(alice->saveZone(zone).has_value());
            QVERIFY(
                alice->modifyRecords({{Record(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|1"), zone})}, {}})
                    ->errors.isEmpty());
        }
        QVERIFY(alice->shareZone(readOnly, QStringLiteral("bob"), false).has_value());
        QVERIFY(alice->shareZone(writable, QStringLiteral("bob"), true).has_value());

        const RecordZoneID alicesReadOnly{readOnly.zoneName, QStringLiteral("alice")};
        const RecordZoneID alicesWritable{writable.zoneName, QStringLiteral("alice")};
        const RecordID sharedFeed{QStringLiteral("Feed|1"), alicesReadOnly};
        // Offered is not accepted.
        QCOMPARE(bob->fetchRecords({sharedFeed})->value(sharedFeed).error().code(), ErrorCode::ZoneNotFound);
        QCOMPARE(bob->acceptShare(RecordZoneID{QStringLiteral("Nowhere"), QStringLiteral("alice")}).error().code(),
                 ErrorCode::UnknownItem);

        QVERIFY(bob->acceptShare(alicesReadOnly).has_value());
        const auto seen = bob->fetchRecords({sharedFeed})->value(sharedFeed);
        QVERIFY(seen.has_value());
        QCOMPARE(seen->recordID().zoneID, alicesReadOnly);
        QCOMPARE(bob->fetchZoneChanges(alicesReadOnly, {}, 0)->changedRecords.size(), 1);
        auto refused = bob->modifyRecords(
            {{Record(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|2"), alicesReadOnly})}, {sharedFeed}});
        QCOMPARE(refused->errors.value(sharedFeed).code(), ErrorCode::PermissionFailure);
        QVERIFY(alice->fetchRecords({RecordID{QStringLiteral("Feed|1"), readOnly}})
                    ->value(RecordID{QStringLiteral("Feed|1"), readOnly})
                    .has_value());
        QVERIFY(!bob->fetchAllZones()->contains(readOnly)); // not his own zone
        QCOMPARE(bob->deleteZone(alicesReadOnly).error().code(), ErrorCode::PermissionFailure);

        QVERIFY(bob->acceptShare(alicesWritable).has_value());
        const RecordID bobsFeed{QStringLiteral("Feed|bob"), alicesWritable};
        Record record(QStringLiteral("Feed"), bobsFeed);
        record.setValue(QStringLiteral("title"), QStringLiteral("From bob"));
        QVERIFY(bob->modifyRecords({{record}, {}})->errors.isEmpty());
        const RecordID inAlicesZone{QStringLiteral("Feed|bob"), writable};
        QCOMPARE(alice->fetchRecords({inAlicesZone})->value(inAlicesZone)->value(QStringLiteral("title")).toString(),
                 QStringLiteral("From bob"));

        // Ending the share closes the zone again.
        QCOMPARE(session(QStringLiteral("alice"))->run("DELETE FROM nivolo_cloud.shares WHERE participant = 'bob'"),
                 QByteArray("2"));
        // The statement before removed two rows, one per zone shared with bob. His open client
        // notices at the next request, without reconnecting.
        QCOMPARE(bob->fetchRecords({bobsFeed})->value(bobsFeed).error().code(), ErrorCode::ZoneNotFound);
    }

    void listenNotifyWakesAWaitingClient()
    {
        auto writer = open(QStringLiteral("alice"), QStringLiteral("one"));
        auto listener = open(QStringLiteral("alice"), QStringLiteral("two"));
        QVERIFY(writer->saveZone(Zone).has_value());
        QVERIFY(writer->saveSubscription({QStringLiteral("library"), Zone}).has_value());
        // Running out of time is no error: the call succeeds and holds no notification. The short
        // wait also shows that the queue is empty before the write.
        QVERIFY(!listener->waitForNotification(std::chrono::milliseconds(50))->has_value());
        // Writes after 200 ms, by when the main thread should be waiting. Until the join the
        // writer belongs to this thread alone and the listener to the main one, so neither
        // connection is used from two threads at once.
        std::thread write([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            (void)writer->modifyRecords({{feedRecord(QStringLiteral("Feed|1"), QStringLiteral("One"))}, {}});
        });
        QElapsedTimer timer;
        timer.start();
        auto pushed = listener->waitForNotification(std::chrono::seconds(20));
        // Joined ahead of the checks: a failing QVERIFY returns at once, and destroying a thread
        // that is still joinable ends the program.
        write.join();
        QVERIFY(pushed.has_value() && pushed->has_value());
        QCOMPARE((*pushed)->zoneID, Zone);
        // The wait may take 20 seconds. A client that noticed the change only at the end of it
        // would fail this bound of 10; one that is woken gets here after about 0.2.
        QVERIFY(timer.elapsed() < 10000);
        QVERIFY(writer->deleteSubscription(QStringLiteral("library")).has_value());
    }

    void connectionsAreCheckedAndRefused_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("rootCertificate");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("tls");
        QTest::addColumn<int>("code");
        const QString certificate = m_server ? m_server->rootCertificate() : QString();
        const auto verify = int(PostgresTls::VerifyFull);
        // The name leads to the same server, but the certificate covers just the numeric address,
        // so full verification fails.
        QTest::newRow("host name not in the certificate")
            << QStringLiteral("localhost") << certificate << QByteArray("alicepw") << QStringLiteral("nivolo") << verify
            << ErrorCode::NetworkFailure;
        QTest::newRow("root certificate file that holds no certificate")
            << QStringLiteral("127.0.0.1") << QStringLiteral(NIVOLO_TEST_DATA_DIR "/../../README.md")
            << QByteArray("alicepw") << QStringLiteral("nivolo") << verify << ErrorCode::NetworkFailure;
        // Wrong credentials have a code of their own, so a client can ask for the password again
        // instead of retrying the network.
        QTest::newRow("wrong password") << QStringLiteral("127.0.0.1") << certificate << QByteArray("wrong")
                                        << QStringLiteral("nivolo") << verify << ErrorCode::NotAuthenticated;
        // The login works, since roles belong to the whole server and the "postgres" database
        // exists; what is missing is the schema.
        QTest::newRow("database without the schema")
            << QStringLiteral("127.0.0.1") << certificate << QByteArray("alicepw") << QStringLiteral("postgres")
            << verify << ErrorCode::ServerRejectedRequest;
        // The address is from a range reserved for documentation. InvalidArguments rather than
        // NetworkFailure means that the setting itself is refused: going without TLS is for
        // loopback.
        QTest::newRow("plain TCP to another machine")
            << QStringLiteral("192.0.2.1") << certificate << QByteArray("alicepw") << QStringLiteral("nivolo")
            << int(PostgresTls::DisabledOnLoopback) << ErrorCode::InvalidArguments;
        // Here the client agrees to go without TLS and the server does not: start() turned its
        // "host" rules into "hostssl", so no rule fits a plain connection.
        QTest::newRow("plain TCP on loopback is not let in")
            << QStringLiteral("127.0.0.1") << certificate << QByteArray("alicepw") << QStringLiteral("nivolo")
            << int(PostgresTls::DisabledOnLoopback) << ErrorCode::NetworkFailure;
    }

    void connectionsAreCheckedAndRefused()
    {
        QFETCH(QString, host);
        QFETCH(QString, rootCertificate);
        QFETCH(QByteArray, password);
        QFETCH(QString, database);
        QFETCH(int, tls);
        QFETCH(int, code);
        // Starts from options that would connect, so that a row fails because of what it changes.
        auto settings = options(QStringLiteral("alice"));
        settings.host = host;
        settings.rootCertificatePath = rootCertificate;
        settings.password = password;
        settings.databaseName = database;
        settings.tls = PostgresTls(tls);
        settings.connectTimeout = std::chrono::seconds(2);
        auto backend = PostgresCloudBackend::open(settings);
        QVERIFY(!backend.has_value());
        QCOMPARE(backend.error().code(), code);
        QVERIFY(!backend.error().debugDescription().contains(QLatin1String("alicepw")));
    }
};

// The cloud settings: one file in the container, the password only in the keychain.
class CloudAccountSettingsTests : public QObject {
    Q_OBJECT
public:
    // The server may be null; just the second half of configuredBackendsOpen() needs it.
    explicit CloudAccountSettingsTests(PostgresTestServer* server) : m_server(server) {}

private:
    PostgresTestServer* m_server;
    QTemporaryDir m_container;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first CloudAccount call of this class, so that settings and database
        // files land in the temporary folder and the user's own stay untouched.
        qputenv("NIVOLO_CONTAINER_DIR", QFile::encodeName(m_container.path()));
        Keychain::setCurrentBackend(std::make_shared<MemoryKeychainBackend>());
    }

    void cleanupTestCase() { Keychain::setCurrentBackend(nullptr); }

    void settingsRoundTripWithThePasswordInTheKeychain()
    {
        // Read before anything is saved, so this case has to run ahead of
        // configuredBackendsOpen(), which shares the container. Qt Test keeps the order of
        // declaration.
        const auto defaults = CloudAccount::settings();
        QVERIFY(defaults.has_value());
        QCOMPARE(defaults->backend, CloudBackendKind::Sqlite);
        QCOMPARE(defaults->tls, PostgresTls::VerifyFull);

        CloudAccountSettings settings;
        settings.backend = CloudBackendKind::Postgres;
        settings.host = QStringLiteral("db.example.org");
        settings.port = 6543;
        settings.databaseName = QStringLiteral("feeds");
        settings.rootCertificatePath = QStringLiteral("/etc/ssl/our-ca.pem");
        settings.userName = QStringLiteral("alice");
        QVERIFY(CloudAccount::setSettings(settings, QByteArray("s3cret")).has_value());
        QCOMPARE(*CloudAccount::settings(), settings);
        QCOMPARE(**CloudAccount::password(settings), QByteArray("s3cret"));
        QVERIFY(CloudAccount::setSettings(settings, QByteArray("changed")).has_value());
        QCOMPARE(**CloudAccount::password(settings), QByteArray("changed"));

        QFile file(m_container.filePath(QStringLiteral("CloudAccount.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto stored = file.readAll();
        QVERIFY(stored.contains("db.example.org"));
        QVERIFY(!stored.contains("s3cret") && !stored.contains("changed"));

        // Another server or user has its own password.
        auto other = settings;
        other.userName = QStringLiteral("bob");
        QVERIFY(!CloudAccount::password(other)->has_value());
        // With no password stored for bob, opening reports a missing login, not a network failure,
        // although the settings point to a made-up host.
        QCOMPARE(CloudAccount::openPrivateDatabase(other, QStringLiteral("one")).error().code(),
                 ErrorCode::NotAuthenticated);
    }

    void configuredBackendsOpen()
    {
        // The backend is left at its default, SQLite, and no password is passed, as none is
        // needed.
        CloudAccountSettings sqlite;
        sqlite.userName = QStringLiteral("alice");
        QVERIFY(CloudAccount::setSettings(sqlite).has_value());
        auto local = CloudAccount::openPrivateDatabase(*CloudAccount::settings(), QStringLiteral("one"));
        QVERIFY(local.has_value());
        QVERIFY(QFile::exists(m_container.filePath(QStringLiteral("CloudRecords.sqlite"))));

        // Comes after the SQLite half, which is checked even without a server.
        if (!m_server) {
            NIVOLO_SKIP_WITHOUT_SERVER("no PostgreSQL server to open");
        }
        CloudAccountSettings postgres;
        postgres.backend = CloudBackendKind::Postgres;
        postgres.host = m_server->host();
        postgres.port = m_server->port();
        postgres.databaseName = m_server->databaseName();
        postgres.rootCertificatePath = m_server->rootCertificate();
        postgres.userName = QStringLiteral("alice");
        QVERIFY(CloudAccount::setSettings(postgres, PostgresTestServer::passwordOf(postgres.userName)).has_value());
        auto remote = CloudAccount::openPrivateDatabase(*CloudAccount::settings(), QStringLiteral("one"));
        QVERIFY2(remote.has_value(), remote ? "" : qPrintable(remote.error().debugDescription()));
        QVERIFY((*remote)->fetchAllZones().has_value());
    }
};

// Runs the conformance cases on SQLite and then, if a server starts, on PostgreSQL, followed by
// the access rules and the settings. Failures add up over the runs, so one failing suite does not
// stop the next, and the exit code is 0 only when none failed.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const auto path = folder.filePath(QStringLiteral("cloud.sqlite"));
    // The clients opened here use the same file, which is how two of them see each other's
    // changes.
    BackendUnderTest sqlite{
        [path](const QString& user, const QString& client,
               RequestLimits limits) -> Result<std::unique_ptr<CloudDatabase>> {
            auto backend = SqliteCloudBackend::open({path, user, client, limits});
            if (!backend) {
                return Unexpected(backend.error());
            }
            return std::unique_ptr<CloudDatabase>(std::move(*backend));
        },
        [](CloudDatabase& database, const RecordZoneID& zone) {
            // The cast holds because the suite passes in databases that came from the `open`
            // beside it.
            return static_cast<SqliteCloudBackend&>(database).compactChangeHistory(zone).has_value();
        }};
    CloudDatabaseConformance onSqlite(sqlite);
    int failures = QTest::qExec(&onSqlite, argc, argv);

    // The same cases against a throw-away PostgreSQL server.
    QString whyNot;
    // Lives until the end of main(), so it outlasts the suites below that hold a bare pointer to
    // it.
    auto server = PostgresTestServer::start(&whyNot);
    if (!server) {
        qWarning("PostgreSQL run of the conformance suite skipped: %s", qPrintable(whyNot));
        // A missing server counts as one failure where servers are required and is otherwise just
        // a warning.
        failures += testServersRequired() ? 1 : 0;
    } else {
        BackendUnderTest postgres{
            [&server, &folder](const QString& user, const QString& client,
                               RequestLimits limits) -> Result<std::unique_ptr<CloudDatabase>> {
                auto options = server->clientOptions(
                    user, client, folder.filePath(QStringLiteral("assets-") + user + QLatin1Char('-') + client));
                options.limits = limits;
                auto backend = PostgresCloudBackend::open(options);
                if (!backend) {
                    return Unexpected(backend.error());
                }
                return std::unique_ptr<CloudDatabase>(std::move(*backend));
            },
            [](CloudDatabase& database, const RecordZoneID& zone) {
                return static_cast<PostgresCloudBackend&>(database).compactChangeHistory(zone).has_value();
            }};
        CloudDatabaseConformance onPostgres(postgres);
        failures += QTest::qExec(&onPostgres, argc, argv);
    }
    // Both suites below also get a null server: the first then stops in initTestCase(), the second
    // still checks the settings and the SQLite part.
    PostgresAccessRules rules(server.get(), whyNot);
    failures += QTest::qExec(&rules, argc, argv);
    CloudAccountSettingsTests account(server.get());
    failures += QTest::qExec(&account, argc, argv);
    return failures;
}

#include "tst_cloudkit.moc"
