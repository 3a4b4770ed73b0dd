// The invitation link opened as an argument, against the SQLite cloud file two users share (as
// the cloud tests do): Alice shares a feed with Carol, Carol's Nivolo is handed the link and her
// library receives the feed; Dave, whose library is not in the cloud, is told so and accepts nothing.

#include "../WidgetTestServices.h"
#include "../cloud/CloudInstance.h"
#include "ScriptedUserInteraction.h"
#include "TestEditorServices.h"

#include "app/NVLLibraryController.h"
#include "app/entrypoints/NVLEntryPointsController.h"
#include "cloud/NVLSaveCloudShareOperation.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"

#include <QApplication>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

// Runs the path of a share invitation from one user's library to another's, with three
// CloudInstance objects that share one SQLite file and one manual clock. One instance shares a
// feed and the finished operation yields the link. An Application built over each receiver then
// takes that link through handleArguments, as a command line argument would arrive. Cloud work
// advances only while pump runs, so the test pumps after each step before it checks what a library
// holds.
class TestInvitationLink final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    // Starts at 14 November 2023, 22:13:20 UTC, and is handed to each instance and to pump, so the
    // three share one notion of time.
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};

    CloudInstance::Opener opener(const QString& user) const
    {
        // The path is the same for whoever asks and only the user name differs, which is what lets
        // one instance see what another stored.
        return CloudInstance::sqliteOpener(m_directory.filePath(QStringLiteral("cloud.sqlite")), user);
    }

    static QStringList itemTitles(CloudInstance& instance) { return instance.itemTitles(); }

    // What the running application hands its arguments to, over this instance's library.
    struct Application {
        // Declared first because editorServices is built from a reference to it. Members are
        // destroyed in reverse order, so entry goes before the window it was given.
        ScriptedUserInteraction interaction;
        TestEditorServices editorServices{interaction};
        std::unique_ptr<NVLLibraryController> window;
        std::unique_ptr<NVLEntryPointsController> entry;

        explicit Application(CloudInstance& instance)
        {
            window = std::make_unique<NVLLibraryController>(instance.library(), instance.manager(),
                                                            editorServices.services());
            NVLEntryPointsController::Services services;
            services.interaction = &interaction;
            services.libraryManager = &instance.manager();
            services.cloud = &instance.cloud();
            entry = std::make_unique<NVLEntryPointsController>(services);
            entry->libraryDidLoad(window.get());
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(QStringLiteral("container")).toUtf8());
    }

    void invitationArgumentReceivesTheFeed()
    {
        auto alice = std::make_unique<CloudInstance>(QStringLiteral("A"), m_clock, opener(QStringLiteral("alice")));
        auto carol = std::make_unique<CloudInstance>(QStringLiteral("C"), m_clock, opener(QStringLiteral("carol")));
        auto dave = std::make_unique<CloudInstance>(QStringLiteral("D"), m_clock, opener(QStringLiteral("dave")));
        QVERIFY(alice->load() && carol->load() && dave->load());
        NVLFeed* feed = alice->addFeed(QStringLiteral("Harbour"), {QStringLiteral("One"), QStringLiteral("Two")});
        QVERIFY(feed);
        const QString feedID = feed->identifier();
        // Only two of the three libraries are stored. The third is loaded but left out on purpose,
        // which makes it the refusing receiver below.
        QVERIFY(alice->storeInCloud() && carol->storeInCloud());
        const QList<CloudInstance*> all{alice.get(), carol.get(), dave.get()};
        auto share = alice->shareFeed(feedID, QStringLiteral("carol"));
        CloudInstance::pump(m_clock, all);
        QVERIFY(share->isFinished() && !share->cloudOperationError());
        // Fully encoded, because the link has to survive as a plain string argument.
        const QString invitation = share->invitationURL(QStringLiteral("alice")).toString(QUrl::FullyEncoded);

        // Dave's library is not in the cloud: the alert, and no share accepted.
        Application daves(*dave);
        daves.entry->handleArguments({invitation});
        QCOMPARE(daves.interaction.alertsShown.size(), 1);
        QCOMPARE(daves.interaction.alertsShown.constFirst().message,
                 QStringLiteral("Cannot accept the share for “%1”.").arg(feedID));
        CloudInstance::pump(m_clock, all);
        // Checked after another pump, so a share accepted in spite of the alert would have had
        // time to deliver its items.
        QVERIFY(itemTitles(*dave).isEmpty());

        Application carols(*carol);
        carols.entry->handleArguments({invitation});
        QVERIFY(carols.interaction.alertsShown.isEmpty());
        // Receiving takes several rounds: each turn asks for record changes, pumps, and compares
        // the titles in order. It gives up after 20 seconds.
        QVERIFY(QTest::qWaitFor(
            [&] {
                carol->cloud().fetchRecordChanges(false);
                CloudInstance::pump(m_clock, all, std::chrono::milliseconds(500));
                return itemTitles(*carol) == QStringList({QStringLiteral("One"), QStringLiteral("Two")});
            },
            20000));
        QCOMPARE(carol->delegate().lastError, std::nullopt);
    }
};

QTEST_MAIN(TestInvitationLink)
#include "tst_invitationlink.moc"
