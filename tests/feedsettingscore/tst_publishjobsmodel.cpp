/*
 * Drives the publish sheet's model over a real fixture library holding one feed and one item with
 * an enclosure, which gives two upload jobs on the same server. Each test gets a new fixture and
 * feed, then saves the library and hands the resulting jobs to the model. One test covers rows,
 * flags and the optional upload switch; the other starts a secret collection, holds the prompt's
 * callback, and answers it later to see what the model does meanwhile and afterwards.
 */
#include "../publishing/PublishingTestFixture.h"

#include "feedsettingscore/PublishJobsModel.h"

#include <QTest>

// The publish sheet's rows and the secrets it gathers before a publish, without a display.
class PublishJobsModelTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PublishingTestFixture> m_fixture;
    // Not owned here: the fixture makes the feed in init(), and the pointer must not be used once
    // cleanup() has torn the fixture down.
    NVLFeed* m_feed = nullptr;

    // The feed file and one enclosure, both to the feed's server.
    NVLPublishFileUploads jobs()
    {
        // As the library window does: the upload list reads the library as saved.
        if (auto saved = m_fixture->libraryManager->saveLibrary(); !saved) {
            qWarning() << saved.error().debugDescription();
        }
        return m_fixture->publishingManager->publishFileUploadsForFeed(m_feed);
    }

    // The feed's server asks for a password it does not hold.
    NVLServer* serverWithoutPassword()
    {
        // The user name is set but no password, and this must happen before the model collects,
        // since that is what makes it prompt.
        NVLServer* server = m_feed->publishingSettings()->server();
        server->setProtocol(NVLServer::FTPProtocol);
        server->setUserName(QStringLiteral("ann"));
        return server;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        m_feed = m_fixture->makeFeed();
        m_feed->channel()->setDescriptionText(QStringLiteral("Tides and weather."));
        m_fixture->addItemWithEnclosure(m_feed, QStringLiteral("Monday"), QStringLiteral("monday.mp3"), "audio");
    }

    void cleanup()
    {
        // Tear down while the fixture still exists, then drop it, so the next init() starts from
        // nothing.
        m_fixture->tearDown();
        m_fixture.reset();
    }

    // Only the optional jobs have a switch; the web address comes from the job's server.
    void rowsAndSwitches()
    {
        PublishJobsModel model;
        model.setJobs(m_feed, jobs());
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 2);
        // Row 0 is the feed file, which must be uploaded; row 1 is the enclosure, which may be
        // skipped.
        const QModelIndex feedFile = model.index(0, PublishJobsModel::PathColumn);
        const QModelIndex enclosure = model.index(1, PublishJobsModel::PathColumn);
        QVERIFY(!model.flags(feedFile).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(model.flags(enclosure).testFlag(Qt::ItemIsUserCheckable));
        // Clearing the flag is not enough: setData has to refuse the change as well, and the job's
        // shouldUpload stays true.
        QVERIFY(!model.setData(feedFile, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(model.uploads().at(0)->shouldUpload);
        // The switch writes through to the job itself, so the upload list and the check state read
        // back below agree.
        QVERIFY(model.setData(enclosure, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!model.uploads().at(1)->shouldUpload);
        QCOMPARE(model.data(enclosure, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.data(model.index(1, PublishJobsModel::AddressColumn), Qt::DisplayRole)
                    .toString()
                    .contains(QStringLiteral("example.com")));
    }

    void collectsSecrets_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("typed and saved") << true;
        QTest::newRow("cancelled") << false;
    }

    // One prompt for the server both jobs share; while it is up a second Publish asks nothing.
    void collectsSecrets()
    {
        QFETCH(bool, save);
        NVLServer* server = serverWithoutPassword();
        PublishJobsModel model;
        model.setJobs(m_feed, jobs());
        int asked = 0;
        // Keeps the prompt's callback instead of calling it, which leaves the collection open for
        // as long as the test wants.
        std::function<void(bool)> pending;
        const auto askPassword = [&](NVLServer* prompted, std::function<void(bool)> answered) {
            ++asked;
            QCOMPARE(prompted, server);
            pending = std::move(answered);
        };
        const auto askPassphrase = [](NVLSFTPServerSettings*, std::function<void(bool)> answered) {
            QFAIL("A server without a key file was asked for a passphrase.");
            answered(false);
        };
        // The outer optional tells whether the model has reported at all, the inner one whether it
        // reported secrets or a cancel. A single optional could not tell "not yet" from
        // "cancelled".
        std::optional<std::optional<PublishJobsModel::Secrets>> result;
        model.collectSecrets(askPassword, askPassphrase,
                             [&](std::optional<PublishJobsModel::Secrets> secrets) { result = std::move(secrets); });
        QVERIFY(model.isCollecting());
        QCOMPARE(asked, 1);
        // A second call during a collection is dropped: it neither prompts, so the count stays at
        // 1, nor reports through its own callback.
        model.collectSecrets(askPassword, askPassphrase,
                             [](std::optional<PublishJobsModel::Secrets>) { QFAIL("A second collection ran."); });
        QCOMPARE(asked, 1);
        if (save) {
            // The callback carries only a bool, so the typed password reaches the model through
            // the server object and has to be set before the answer is given.
            server->setPassword(QStringLiteral("typed"));
        }
        pending(save);
        // The report may come on a later turn of the event loop, so the test waits for it.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(asked, 1);
        QVERIFY(!model.isCollecting());
        if (save) {
            QVERIFY(result->has_value());
            // Two jobs, one server, one entry: the secret is keyed by the server's identifier and
            // not by the job.
            QCOMPARE(**result, (PublishJobsModel::Secrets{{server->identifier(), QStringLiteral("typed")}}));
        } else {
            QVERIFY(!result->has_value());
        }
    }
};

QTEST_MAIN(PublishJobsModelTest)
#include "tst_publishjobsmodel.moc"
