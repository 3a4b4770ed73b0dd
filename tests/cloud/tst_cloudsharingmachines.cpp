// A feed shared with a user who has two machines: the place the user gives the feed in the own
// library (its shared attributes, in the user's own zone) reaches the other machine, whichever
// machine the feed arrived on first, and the owner's records are not written back.

#include "CloudInstance.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLSaveCloudShareOperation.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLSharedFeedAttributes.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/store/FetchRequest.h"

#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

// Runs three application instances against one cloud file: A for the owner alice, C and D for the
// two machines of carol. Work is queued by an instance and carried out when pump() is called, so a
// step in the test is an action followed by a pump, and a check comes after that. Reading goes
// through text lines made from the library, either the instance's tree() or attributes() below.
class CloudSharingMachinesTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    // One clock for all instances; it is handed to them on creation and to pump(), so the
    // instances agree on the time.
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};
    int m_count = 0;

    // Answers a function that opens the current row's cloud file for one user; the instance
    // supplies the client ID. The path is fixed when opener() is called, so instances made in the
    // same row share one file and thereby one cloud. A failed opening answers null.
    CloudInstance::Opener opener(const QString& user)
    {
        const auto path = m_directory.filePath(QStringLiteral("cloud-%1.sqlite").arg(m_count));
        return [path, user](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
            auto opened = SqliteCloudBackend::open({path, user, clientID, RequestLimits{}});
            return opened ? std::move(*opened) : nullptr;
        };
    }

    // Makes an instance, fills it with the given feeds and stores its library in the cloud. Null
    // means that loading or storing failed, so callers check the pointer before use.
    std::unique_ptr<CloudInstance> inCloud(const QString& name, const QString& user,
                                           const QList<QPair<QString, QStringList>>& feeds = {})
    {
        auto instance = std::make_unique<CloudInstance>(name, m_clock, opener(user));
        if (!instance->load()) {
            return nullptr;
        }
        for (const auto& [feed, titles] : feeds) {
            instance->addFeed(feed, titles);
        }
        return instance->storeInCloud() ? std::move(instance) : nullptr;
    }

    // Each shared-attributes object of the library: "<identifier> of <feed> in <folder name>".
    static QStringList attributes(CloudInstance& instance)
    {
        QStringList lines;
        // A separate background context shows what has reached the store, independent of objects
        // the main context still holds.
        auto reader = instance.manager().newBackgroundContext();
        reader->performAndWait([&] {
            // A failed fetch counts as an empty list, which then shows up as a failed comparison
            // in the calling test.
            for (auto* object : reader->fetch(FetchRequest(QStringLiteral("SharedFeedAttributes")))
                                    .value_or(QList<ManagedObject*>())) {
                auto* shared = dynamic_cast<NVLSharedFeedAttributes*>(object);
                const auto* folder = shared->parentFolder();
                lines.append(QStringLiteral("%1 of %2 in %3")
                                 .arg(shared->identifier(), shared->feed() ? shared->feed()->identifier() : QString(),
                                      folder ? folder->value(QStringLiteral("name")).toString() : QString()));
            }
        });
        lines.sort();
        return lines;
    }

    // The name of the folder the feed stands in (the root folder is "Feeds").
    static QString folderOf(CloudInstance& instance, const QString& feed)
    {
        // Takes two steps through the tree's lines. The feed's line ends in " in " and a folder
        // identifier; the line starting with "Folder" and that identifier has the folder's name as
        // its third word. Folder names in this test therefore have to be single words: of "My
        // feeds" the result would be "My".
        const auto tree = instance.tree();
        const auto folder = tree.filter(QRegularExpression(QStringLiteral("^Feed %1 ").arg(feed)))
                                .value(0)
                                .section(QStringLiteral(" in "), -1);
        return tree.filter(QRegularExpression(QStringLiteral("^Folder %1 ").arg(folder)))
            .value(0)
            .section(QLatin1Char(' '), 2, 2);
    }

    // Files the feed into a new top folder of that name in the instance's main context.
    static void fileInto(CloudInstance& instance, const QString& feed, const QString& name)
    {
        // Works on the main context and saves, as a user's action would. Sending the change is
        // left to the pump() that callers run next.
        auto* shared = dynamic_cast<NVLFeed*>(instance.object(NVLFeed::entityName(), feed));
        auto* folder = instance.context()->insertNewObject<NVLFolder>(QStringLiteral("Folder"));
        instance.set(folder, QStringLiteral("name"), name);
        folder->setParentFolder(instance.library()->rootFolder());
        shared->setParentFolder(folder);
        instance.save();
    }

    static void fetch(const QList<CloudInstance*>& all, CloudInstance& instance, ManualClock& clock)
    {
        // All instances are pumped, not just the one that fetches, so work still waiting on
        // another machine is done as well.
        instance.cloud().fetchRecordChanges(false);
        CloudInstance::pump(clock, all);
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, so each row gets a cloud file of its own:
    // cloud-1.sqlite, then cloud-2.sqlite.
    void init() { ++m_count; }

    void participantsMachinesKeepOnePlaceForTheFeed_data()
    {
        QTest::addColumn<bool>("secondMachineFirst");
        QTest::newRow("second machine after the upload") << false;
        QTest::newRow("second machine before the upload") << true;
    }

    void participantsMachinesKeepOnePlaceForTheFeed()
    {
        QFETCH(bool, secondMachineFirst);
        auto a = inCloud(QStringLiteral("A"), QStringLiteral("alice"),
                         {{QStringLiteral("Shared"), {QStringLiteral("One"), QStringLiteral("Two")}}});
        auto c = inCloud(QStringLiteral("C"), QStringLiteral("carol"));
        auto d = inCloud(QStringLiteral("D"), QStringLiteral("carol"));
        QVERIFY(a && c && d);
        const QList<CloudInstance*> all{a.get(), c.get(), d.get()};
        // The feed's line in the tree has its identifier as the second word; sections are counted
        // from zero, hence 1.
        const auto feed = a->tree().filter(QStringLiteral(" Shared ")).value(0).section(QLatin1Char(' '), 1, 1);
        QVERIFY(!feed.isEmpty());

        auto share = a->shareFeed(feed, QStringLiteral("carol"));
        CloudInstance::pump(m_clock, all);
        QVERIFY(share->isFinished() && !share->cloudOperationError());
        const auto zone = sharing::shareZoneID(feed);
        // Marks the state of the owner's zone once the share is complete and before carol accepts
        // it. The last check asks for changes since this token, so it has to be taken after the
        // pump that finishes sharing.
        const auto ownersToken = a->cloud().privateDatabase()->fetchZoneChanges(zone, {}, 0)->changeToken;

        // The second machine may see the feed before the first has sent its shared attributes:
        // it then makes the same record itself.
        if (secondMachineFirst) {
            // Holds back what C would send, so its shared attributes exist locally while D
            // downloads the feed and has to create the object without having seen them.
            c->cloud().libraryChangeManager()->setShouldProcessChanges(false);
        }
        c->cloud().acceptShare(share->invitationURL(QStringLiteral("alice")));
        CloudInstance::pump(m_clock, all);
        QCOMPARE(c->delegate().lastError, std::nullopt);
        // The identifier is derived from the feed's, so two machines that have not heard of each
        // other arrive at the same record name. When C sends its record at last, it meets D's as
        // one object; random identifiers would leave two places for one feed.
        const auto expected = mapping::sharedFeedAttributesIdentifier(feed);
        const QStringList atTheTop{QStringLiteral("%1 of %2 in Feeds").arg(expected, feed)};
        QCOMPARE(attributes(*c), atTheTop);
        if (secondMachineFirst) {
            fetch(all, *d, m_clock);
            QCOMPARE(attributes(*d), atTheTop);
            c->cloud().libraryChangeManager()->setShouldProcessChanges(true);
            CloudInstance::pump(m_clock, all);
        }
        const RecordID attributesID{QStringLiteral("SharedFeedAttributes|") + expected, mapping::libraryZoneID()};
        // Checks the cloud itself: the attributes are in carol's library zone, from where her
        // other machine gets them.
        QVERIFY(c->cloud().privateDatabase()->fetchRecords({attributesID})->value(attributesID).has_value());

        fetch(all, *d, m_clock);
        QCOMPARE(attributes(*d), atTheTop);
        QCOMPARE(folderOf(*d, feed), QStringLiteral("Feeds"));

        // Filed on one machine, the feed moves on the other, and back.
        fileInto(*c, feed, QStringLiteral("Carols"));
        CloudInstance::pump(m_clock, all);
        fetch(all, *d, m_clock);
        QCOMPARE(folderOf(*d, feed), QStringLiteral("Carols"));
        QCOMPARE(attributes(*d), QStringList{QStringLiteral("%1 of %2 in Carols").arg(expected, feed)});

        fileInto(*d, feed, QStringLiteral("Elsewhere"));
        CloudInstance::pump(m_clock, all);
        fetch(all, *c, m_clock);
        QCOMPARE(folderOf(*c, feed), QStringLiteral("Elsewhere"));
        QCOMPARE(attributes(*c), QStringList{QStringLiteral("%1 of %2 in Elsewhere").arg(expected, feed)});
        // The folders are carol's alone; the owner's feed stays where it was.
        QCOMPARE(folderOf(*a, feed), QStringLiteral("Feeds"));

        // None of it went into the owner's zone.
        const auto written = a->cloud().privateDatabase()->fetchZoneChanges(zone, ownersToken, 0);
        QVERIFY(written.has_value());
        QStringList names;
        for (const auto& record : written->changedRecords) {
            names.append(record.recordID().recordName);
        }
        QVERIFY2(names.isEmpty(), qPrintable(names.join(QLatin1Char(' '))));
        // Nothing may be left queued either; a waiting job could still write to the owner's zone
        // after the check.
        QVERIFY(c->cloud().allCloudOperations().isEmpty() && d->cloud().allCloudOperations().isEmpty());
    }
};

QTEST_GUILESS_MAIN(CloudSharingMachinesTest)

#include "tst_cloudsharingmachines.moc"
