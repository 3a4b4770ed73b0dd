// Shared feeds: invitations, what a shared zone may bring, whose feed a shared feed is, and a
// share offered and accepted between two users of one PostgreSQL server.

#include "TestServers.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudSharing.h"
#include "cloud/SharletCloudImports.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/generated/NivoloEntityTable.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include "../platform/cloudkit/PostgresTestServer.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nvl;
using namespace nvl::cloud;
using namespace nvl::cloud::sharing;

namespace {

// The two identifiers differ in their first digit alone. FeedID is the shared feed and names its
// zone; OtherFeedID stands for what must not be taken for it, such as another feed or another
// share, and also serves as the identifier of an item. The part before the bar of a record name
// tells them apart: "Feed|" plus OtherFeedID is a feed, "FeedItem|" plus OtherFeedID an item.
const QString FeedID = QStringLiteral("0F6C2D4E-9A1B-4C3D-8E7F-1234567890AB");
const QString OtherFeedID = QStringLiteral("1F6C2D4E-9A1B-4C3D-8E7F-1234567890AB");

// The zone of the shared feed as a participant addresses it: the zone name is built from the feed
// identifier, and the owner is a user name instead of the current-user name. The owner part is
// what makes the zone another user's.
RecordZoneID bobsZone()
{
    return RecordZoneID{ShareZonePrefix + FeedID, QStringLiteral("bob")};
}

// Records what acceptShare() reports, so that a test can count it: a refused invitation ends in
// errors, an accepted one in fetched. It downloads nothing itself; the test fetches the zone
// afterwards.
struct Participant final : SharingDelegate {
    QList<ShareInvitation> fetched;
    QList<Error> errors;
    void didEncounterErrorAcceptingShare(const Error& error, const ShareInvitation&) override { errors.append(error); }
    void fetchAcceptedShare(const ShareInvitation& invitation) override { fetched.append(invitation); }
};

} // namespace

class TestCloudSharing final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The model is loaded once for the whole class. When initTestCase() fails, Qt Test runs
        // none of the test functions, so they may dereference m_model without a check.
        auto model = NivoloEntityTable::loadModel();
        QVERIFY(model.has_value());
        m_model = *model;
    }

    void invitationRoundTrip()
    {
        // The space and the ampersand are there to break careless encoding: a bare ampersand would
        // end the owner's value after "bob smith" and start a new query parameter.
        const ShareInvitation invitation{QStringLiteral("bob smith&co"), FeedID};
        const QUrl url = invitationURL(invitation);
        QCOMPARE(url.scheme(), QStringLiteral("nivolo"));
        QCOMPARE(invitationFromURL(url), invitation);
        // An invitation also travels as text, so the fully encoded string has to parse back to the
        // same value as the QUrl object did.
        QCOMPARE(invitationFromURL(QUrl(url.toString(QUrl::FullyEncoded))), invitation);
        // The invitation was built from an owner and a feed alone; its zone is derived from the
        // feed identifier.
        QCOMPARE(invitation.zoneID().zoneName, ShareZonePrefix + FeedID);
    }

    void badInvitations_data()
    {
        QTest::addColumn<QString>("url");
        const QString zone = ShareZonePrefix + FeedID;
        QTest::newRow("other scheme") << QStringLiteral("https://share?owner=bob&zone=%1&feed=%2").arg(zone, FeedID);
        QTest::newRow("other host") << QStringLiteral("nivolo://open?owner=bob&zone=%1&feed=%2").arg(zone, FeedID);
        QTest::newRow("no owner") << QStringLiteral("nivolo://share?zone=%1&feed=%2").arg(zone, FeedID);
        QTest::newRow("empty owner") << QStringLiteral("nivolo://share?owner=&zone=%1&feed=%2").arg(zone, FeedID);
        // With two owners a parser that takes the first or the last value would pick one silently;
        // the repeated parameter has to be refused instead.
        QTest::newRow("two owners")
            << QStringLiteral("nivolo://share?owner=bob&owner=eve&zone=%1&feed=%2").arg(zone, FeedID);
        // This name means whoever is signed in. An invitation carrying it would lead the accepting
        // user to a zone of their own.
        QTest::newRow("the current-user name")
            << QStringLiteral("nivolo://share?owner=__defaultOwner__&zone=%1&feed=%2").arg(zone, FeedID);
        // Joined with plus signs because arg() looks for a percent sign followed by digits, which
        // is also how the escaped control character is written.
        QTest::newRow("control character")
            << QStringLiteral("nivolo://share?owner=b%01ob&zone=") + zone + QStringLiteral("&feed=") + FeedID;
        QTest::newRow("the library zone") << QStringLiteral("nivolo://share?owner=bob&zone=Nivolo&feed=%1").arg(FeedID);
        QTest::newRow("zone of another feed")
            << QStringLiteral("nivolo://share?owner=bob&zone=%1&feed=%2").arg(ShareZonePrefix + OtherFeedID, FeedID);
        // Here, and in the row after it, zone and feed agree with each other, so comparing the two
        // is not enough to refuse them. The identifier itself has to have the right form.
        QTest::newRow("the library's identifier")
            << QStringLiteral("nivolo://share?owner=bob&zone=Feed-Library&feed=Library");
        QTest::newRow("no identifier") << QStringLiteral("nivolo://share?owner=bob&zone=Feed-x&feed=x");
        QTest::newRow("a path") << QStringLiteral("nivolo://share/../x?owner=bob&zone=%1&feed=%2").arg(zone, FeedID);
    }

    void badInvitations()
    {
        QFETCH(QString, url);
        // The parser answers an empty optional for a bad URL, so a refusal needs no error value to
        // compare.
        QVERIFY(!invitationFromURL(QUrl(url)));
    }

    void feedContentEntities_data()
    {
        // Feed content is the feed and what hangs below it. The place a user gives a shared feed,
        // its SharedFeedAttributes, is not content, because it belongs to the library of the user
        // who files the feed. A name the model does not know has to answer false as well.
        QTest::addColumn<QString>("entity");
        QTest::addColumn<bool>("content");
        QTest::newRow("feed") << QStringLiteral("Feed") << true;
        QTest::newRow("item") << QStringLiteral("FeedItem") << true;
        QTest::newRow("enclosure") << QStringLiteral("ItemEnclosure") << true;
        QTest::newRow("feed settings") << QStringLiteral("FeedSettings") << true;
        QTest::newRow("library") << QStringLiteral("Library") << false;
        QTest::newRow("root folder") << QStringLiteral("RootFolder") << false;
        QTest::newRow("folder") << QStringLiteral("Folder") << false;
        QTest::newRow("device") << QStringLiteral("Device") << false;
        QTest::newRow("import") << QStringLiteral("SharletImport") << false;
        QTest::newRow("shared attributes") << QStringLiteral("SharedFeedAttributes") << false;
        QTest::newRow("server") << QStringLiteral("Server") << false;
        QTest::newRow("unknown") << QStringLiteral("Nothing") << false;
    }

    void feedContentEntities()
    {
        QFETCH(QString, entity);
        QFETCH(bool, content);
        QCOMPARE(isFeedContentEntity(*m_model, entity), content);
    }

    void sharedRecordVerdicts_data()
    {
        // An empty type stands for a deletion, where the record name is all there is to judge by.
        // The localZone column says where the user's library already holds an object of that name.
        // For example, the item is accepted with localZone 0 or 1, and refused as
        // LocalObjectInOtherZone with 2 or 3.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("zoneOwner");
        QTest::addColumn<QString>("zoneName");
        QTest::addColumn<int>("localZone"); // 0 none, 1 the shared zone, 2 the library zone, 3 another share
        QTest::addColumn<int>("verdict");
        const QString share = ShareZonePrefix + FeedID;
        const int accept = int(SharedRecordVerdict::Accept);
        const int otherZone = int(SharedRecordVerdict::OtherZone);
        const int notContent = int(SharedRecordVerdict::NotFeedContent);
        const int localElsewhere = int(SharedRecordVerdict::LocalObjectInOtherZone);
        const QString item = QStringLiteral("FeedItem|") + OtherFeedID;
        QTest::newRow("new item") << "FeedItem" << item << "bob" << share << 0 << accept;
        QTest::newRow("known item of the share") << "FeedItem" << item << "bob" << share << 1 << accept;
        QTest::newRow("the feed") << "Feed" << ("Feed|" + FeedID) << "bob" << share << 1 << accept;
        QTest::newRow("deleted item") << "" << item << "bob" << share << 1 << accept;
        QTest::newRow("library") << "Library"
                                 << "Library|Library"
                                 << "bob" << share << 2 << notContent;
        // With no type given, the part of the name before the bar has to reveal that this is the
        // library. The local object lies in the library zone too, yet the expected verdict is the
        // one about content, so that check takes precedence.
        QTest::newRow("deleted library") << ""
                                         << "Library|Library"
                                         << "bob" << share << 2 << notContent;
        QTest::newRow("root folder") << "RootFolder"
                                     << "RootFolder|RootFolder"
                                     << "bob" << share << 0 << notContent;
        QTest::newRow("folder") << "Folder" << ("Folder|" + OtherFeedID) << "bob" << share << 0 << notContent;
        QTest::newRow("device") << "Device" << ("Device|" + OtherFeedID) << "bob" << share << 0 << notContent;
        QTest::newRow("import") << "SharletImport" << ("SharletImport|" + OtherFeedID) << "bob" << share << 0
                                << notContent;
        // The type alone would pass as feed content; the name would lead to the library object.
        // Both have to agree before a record is accepted.
        QTest::newRow("type and name disagree") << "FeedItem"
                                                << "Library|Library"
                                                << "bob" << share << 0 << notContent;
        // The same record as in the first row, but the name now belongs to an item in the user's
        // own library zone. Accepting it would let another user overwrite that item.
        QTest::newRow("matches an own item") << "FeedItem" << item << "bob" << share << 2 << localElsewhere;
        QTest::newRow("matches another share's item") << "FeedItem" << item << "bob" << share << 3 << localElsewhere;
        QTest::newRow("deletes an own item") << "" << item << "bob" << share << 2 << localElsewhere;
        // The record and the zone being read match each other in this row; the verdict comes from
        // the zone not being a share's zone.
        QTest::newRow("record of another zone") << "FeedItem" << item << "bob"
                                                << "Nivolo" << 0 << otherZone;
        // Zone name and record match here as well. The current user as the owner is what rules the
        // zone out, since nobody takes part in their own share.
        QTest::newRow("own zone as shared") << "FeedItem" << item << "__defaultOwner__" << share << 0 << otherZone;
    }

    void sharedRecordVerdicts()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, zoneOwner);
        QFETCH(QString, zoneName);
        QFETCH(int, localZone);
        QFETCH(int, verdict);
        const RecordZoneID shared{zoneName, zoneOwner};
        // The record is placed in the very zone that is being read, so a verdict of OtherZone in
        // the table is about the zone itself. A record whose zone differs from the one read is
        // tried at the end of this function.
        const RecordID id{name, shared};
        // Turns the column's code into the zone of the local object. Code 3 is a share of
        // OtherFeedID owned by carol, so it differs from the zone being read in both name and
        // owner.
        const std::optional<RecordZoneID> local =
            localZone == 0   ? std::nullopt
            : localZone == 1 ? std::optional(shared)
            : localZone == 2 ? std::optional(mapping::libraryZoneID())
                             : std::optional(RecordZoneID{ShareZonePrefix + OtherFeedID, QStringLiteral("carol")});
        // Compared as int because the table carries the verdicts in an int column.
        QCOMPARE(int(sharedRecordVerdict(*m_model, shared, type, id, local)), verdict);
        // A record of another zone is never accepted for this one.
        QCOMPARE(sharedRecordVerdict(*m_model, bobsZone(), type, RecordID{name, mapping::libraryZoneID()}, local),
                 SharedRecordVerdict::OtherZone);
    }

    // The owner's feed, the owner's shared feed and another user's feed, as the model and the
    // deletion see them.
    void whoseFeed_data()
    {
        QTest::addColumn<int>("kind"); // 0 unshared, 1 shared by this user, 2 shared with this user
        QTest::addColumn<bool>("local");
        QTest::newRow("unshared") << 0 << true;
        QTest::newRow("own share") << 1 << true;
        QTest::newRow("another user's") << 2 << false;
    }

    void whoseFeed()
    {
        QFETCH(int, kind);
        QFETCH(bool, local);
        // All data rows run on one test object, so the counter gives each row a new store file:
        // l1.sqlite, l2.sqlite, l3.sqlite. With a fixed name a row would open the objects of the
        // row before it.
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("l%1.sqlite").arg(++m_count)), m_model);
        QVERIFY(store.has_value());
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(*store);
        auto* feed = context.insertNewObject<NVLFeed>(QStringLiteral("Feed"));
        auto* settings = context.insertNewObject<NVLFeedPublishingSettings>(QStringLiteral("FeedPublishingSettings"));
        auto* item = context.insertNewObject<NVLFeedItem>(QStringLiteral("FeedItem"));
        QVERIFY(feed && settings && item);
        QVERIFY(feed->setValue(QStringLiteral("identifier"), FeedID));
        feed->setPublishingSettings(settings);
        item->setFeed(feed);
        // The zone in which the feed's records are expected: the library zone while the feed is
        // unshared, the current user's share zone for kind 1, bob's zone for kind 2. The checks
        // below compare against it.
        RecordZoneID zone = mapping::libraryZoneID();
        if (kind == 1) {
            zone = shareZoneID(FeedID);
        } else if (kind == 2) {
            zone = bobsZone();
        }
        if (kind != 0) {
            // The feed learns its zone from the encoded system fields of its share record. An
            // unshared feed has no such data, so nothing is set for kind 0.
            feed->setCloudShareData(shareRecord(zone, FeedID, QStringLiteral("Bob's feed")).encodedSystemFields());
        }
        // Settings may be changed by the owner, whether or not the feed is shared. A participant
        // cannot change them and gets a warning text instead, so the text is empty exactly when
        // the change is allowed.
        QCOMPARE(settings->canChangeFutureItemsAction(), local);
        QCOMPARE(settings->futureItemsActionWarningMessage().isEmpty(), local);
        // The item has no share data of its own. Its zone has to follow from the feed it belongs
        // to, otherwise its edits would be addressed to the library zone.
        QCOMPARE(libraryObjectZoneID(*item), zone);
        QCOMPARE(libraryObjectZoneID(*feed), zone);
        QCOMPARE(owningFeed(*item), feed);
        // Deleting a feed of one's own removes its records from the server. Deleting another
        // user's feed must leave those records alone and give up the zone instead, so the two
        // parts of the plan exclude each other.
        const auto plan = feedDeletionPlan(*feed);
        QCOMPARE(plan.deleteServerRecords, local);
        QCOMPARE(plan.zoneToLeave.has_value(), !local);
        if (!local) {
            QCOMPARE(*plan.zoneToLeave, bobsZone());
        }
    }

    // Against a library: a shared record whose name is one of the user's own items is refused.
    void filterAgainstTheLibrary()
    {
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("l%1.sqlite").arg(++m_count)), m_model);
        QVERIFY(store.has_value());
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(*store);
        auto* feed = context.insertNewObject<NVLFeed>(QStringLiteral("Feed"));
        auto* item = context.insertNewObject<NVLFeedItem>(QStringLiteral("FeedItem"));
        QVERIFY(feed && item);
        item->setFeed(feed);
        // The test never sets this identifier; the item has one after insertion. The name built
        // from it is then used in bob's zone, so that the incoming record collides with the user's
        // item.
        const QString ownItem = QStringLiteral("FeedItem|") + item->value(QStringLiteral("identifier")).toString();
        ZoneChanges changes;
        changes.changedRecords = {
            Record(QStringLiteral("FeedItem"), RecordID{ownItem, bobsZone()}),
            Record(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|") + OtherFeedID, bobsZone()})};
        changes.deletedRecordIDs = {RecordID{ownItem, bobsZone()}};
        // This overload looks up local objects in the context. Nothing has been saved, so the
        // lookup has to find objects that are merely inserted.
        const auto filtered = filterSharedZoneChanges(bobsZone(), changes, &context);
        QCOMPARE(filtered.changedRecords.size(), 1);
        QCOMPARE(filtered.changedRecords.first().recordID().recordName, QStringLiteral("FeedItem|") + OtherFeedID);
        QVERIFY(filtered.deletedRecordIDs.isEmpty());
        // The changed record and the deletion bear the same ID and are both listed; the list does
        // not merge them.
        QCOMPARE(filtered.rejected.size(), 2);
    }

    // Imports of the share tool: one item each, the record kept when the item cannot be saved,
    // never one from a shared zone.
    void sharletImports()
    {
        // Builds an import record whose name and item identifier come from one argument, so "A"
        // gives the record SharletImport|A. The field "unrelated" is there to show that unknown
        // fields do not reach the handler.
        const auto import = [](const QString& name, const RecordZoneID& zone, const QString& title) {
            Record record(imports::SharletImportRecordType, RecordID{QStringLiteral("SharletImport|") + name, zone});
            record.setValue(QStringLiteral("feedIdentifier"), FeedID);
            record.setValue(QStringLiteral("itemIdentifier"), name);
            record.setValue(QStringLiteral("title"), title);
            record.setValue(QStringLiteral("link"), QStringLiteral("https://example.com/") + name);
            record.setValue(QStringLiteral("unrelated"), QStringLiteral("x"));
            return record;
        };
        const Record first = import(QStringLiteral("A"), mapping::libraryZoneID(), QStringLiteral("First"));
        const Record failing = import(QStringLiteral("B"), mapping::libraryZoneID(), QStringLiteral("Fails"));
        const Record shared = import(QStringLiteral("C"), bobsZone(), QStringLiteral("From Bob"));
        const Record item(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|D"), mapping::libraryZoneID()});
        QList<QVariantMap> taken;
        const auto outcome =
            imports::takeSharletImports({first, failing, shared, item}, [&](const QVariantMap& values) -> Result<void> {
                // A failing save is simulated by the title, which lets one call of
                // takeSharletImports() cover success and failure together.
                if (values.value(QStringLiteral("title")) == QStringLiteral("Fails")) {
                    return Unexpected(Error(QStringLiteral("Test"), 1, QStringLiteral("disk full")));
                }
                taken.append(values);
                return ok();
            });
        QCOMPARE(taken.size(), 1);
        // The whole map is compared, so an additional field such as "unrelated" would fail the
        // test just as a missing one would.
        QCOMPARE(taken.first(), (QVariantMap{{QStringLiteral("feedIdentifier"), FeedID},
                                             {QStringLiteral("itemIdentifier"), QStringLiteral("A")},
                                             {QStringLiteral("title"), QStringLiteral("First")},
                                             {QStringLiteral("link"), QStringLiteral("https://example.com/A")}}));
        // A is taken, B fails in the handler, C is refused for its zone and D for its type.
        // Neither C nor D was handed over, or taken would hold more than one map. Failed records
        // are kept apart from taken ones so that they can stay in the cloud for another attempt.
        QCOMPARE(outcome.taken, QSet<RecordID>{first.recordID()});
        QCOMPARE(outcome.failed, QList<RecordID>{failing.recordID()});
        QCOMPARE(outcome.refused, (QList<RecordID>{shared.recordID(), item.recordID()}));
    }

    // Alice offers a feed's zone to Bob; Bob accepts from the URL, sees the feed's records and
    // nothing else of Alice's; what the filter keeps of a zone that holds more.
    void offerAndAcceptOnPostgres()
    {
        QString whyNot;
        auto server = PostgresTestServer::start(&whyNot);
        if (!server) {
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(whyNot));
        }
        // Opens one user's connection to the common server, with an asset folder of its own. A
        // failure ends the run through qFatal(), because QVERIFY expands to a plain return and
        // cannot be used in a lambda that answers a value.
        const auto open = [&](const QString& user) {
            auto backend = PostgresCloudBackend::open(server->clientOptions(
                user, QStringLiteral("client"), m_directory.filePath(user + QStringLiteral("-assets"))));
            if (!backend) {
                qFatal("%s", qPrintable(backend.error().debugDescription()));
            }
            return std::move(*backend);
        };
        auto alice = open(QStringLiteral("alice"));
        auto bob = open(QStringLiteral("bob"));

        // As alice addresses the zone, it belongs to the current user. Bob reaches the same zone
        // further down with alice as the owner's name.
        const RecordZoneID aliceShare = shareZoneID(FeedID);
        QVERIFY(alice->saveZone(mapping::libraryZoneID()));
        QVERIFY(alice->saveZone(aliceShare));
        Record ownFeed(QStringLiteral("Feed"),
                       RecordID{QStringLiteral("Feed|") + OtherFeedID, mapping::libraryZoneID()});
        Record feed(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|") + FeedID, aliceShare});
        Record item(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|") + OtherFeedID, aliceShare});
        item.setValue(QStringLiteral("title"), QStringLiteral("Shared item"));
        item.setParent(Reference{feed.recordID()});
        // A record that has no business in a shared zone.
        Record folder(QStringLiteral("Folder"), RecordID{QStringLiteral("Folder|") + FeedID, aliceShare});
        QVERIFY(alice->modifyRecords({{ownFeed}, {}}));
        QVERIFY(alice->modifyRecords({{feed, item, folder, shareRecord(aliceShare, FeedID, QStringLiteral("F"))}, {}}));

        QVERIFY(alice->shareZone(aliceShare, QStringLiteral("bob"), true));
        const QUrl url = invitationURL({QStringLiteral("alice"), FeedID});

        // A URL for a share never offered is refused and reported.
        Participant participant;
        // The invitation is well formed, but no zone for OtherFeedID was offered, so the refusal
        // has to come from the server's side. The next call fails earlier, because its URL has
        // neither zone nor feed, and it is reported through the delegate all the same.
        QVERIFY(!acceptShare({QStringLiteral("alice"), OtherFeedID}, *bob, participant));
        QCOMPARE(participant.errors.size(), 1);
        QVERIFY(!acceptShare(QUrl(QStringLiteral("nivolo://share?owner=alice")), *bob, participant));
        QCOMPARE(participant.errors.size(), 2);

        auto invitation = invitationFromURL(url);
        QVERIFY(invitation);
        QVERIFY(acceptShare(url, *bob, participant));
        QCOMPARE(participant.fetched.size(), 1);

        const RecordZoneID seen = invitation->zoneID();
        // An empty token asks for the zone from its beginning. What arrives is the raw content,
        // including the folder, which the filter then has to remove.
        auto changes = bob->fetchZoneChanges(seen, {}, 100);
        QVERIFY2(changes.has_value(), changes ? "" : qPrintable(changes.error().debugDescription()));
        // The lookup finds nothing, as in a library that is still empty, so the records are judged
        // by their zone, type and name alone.
        const auto filtered =
            filterSharedZoneChanges(*m_model, seen, *changes, [](const RecordID&) { return std::nullopt; });
        QStringList names;
        for (const auto& record : filtered.changedRecords) {
            names.append(record.recordID().recordName);
        }
        names.sort();
        // The share record passes the filter although it is not an entity of feed content. Both
        // lists are sorted because the order of arrival is not part of the test.
        QStringList expected{QStringLiteral("Feed|") + FeedID, QStringLiteral("FeedItem|") + OtherFeedID,
                             ShareRecordName};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(filtered.rejected, (QList<RecordID>{RecordID{QStringLiteral("Folder|") + FeedID, seen}}));

        // Alice's own zone stays hers.
        auto denied = bob->fetchZoneChanges(RecordZoneID{QStringLiteral("Nivolo"), QStringLiteral("alice")}, {}, 100);
        // The backend may answer with an error or with an empty result; either way bob learns of
        // no record.
        QVERIFY(!denied || (denied->changedRecords.isEmpty() && denied->deletedRecordIDs.isEmpty()));

        // Bob's edit of the shared item reaches Alice's zone.
        Record edited;
        // The edit starts from a copy of the fetched record, which already carries the ID in
        // alice's zone, instead of a new record built by hand.
        for (const auto& record : filtered.changedRecords) {
            if (record.recordType() == QStringLiteral("FeedItem")) {
                edited = record;
            }
        }
        edited.setValue(QStringLiteral("title"), QStringLiteral("Edited by Bob"));
        auto saved = bob->modifyRecords({{edited}, {}});
        // A call can succeed as a whole while a single record in it failed, so the partial error
        // is checked too.
        QVERIFY2(saved && !saved->partialError(), saved ? "" : qPrintable(saved.error().debugDescription()));
        // Alice asks with her own form of the ID, whose zone has the current user as owner, and
        // has to find the record bob saved under her name.
        const auto back = alice->fetchRecords({item.recordID()}).value();
        QCOMPARE(back.value(item.recordID()).value().value(QStringLiteral("title")).toString(),
                 QStringLiteral("Edited by Bob"));
    }

private:
    // The stores and asset folders of the tests live here; the directory is removed together with
    // the test object.
    QTemporaryDir m_directory;
    std::shared_ptr<ManagedObjectModel> m_model;
    int m_count = 0;
};

QTEST_GUILESS_MAIN(TestCloudSharing)
#include "tst_cloudsharing.moc"
