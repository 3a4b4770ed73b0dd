#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/feed/NVLFeed.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QToolButton>

// A password typed in the Settings tab but not kept in the keyring is the one the publish uses,
// for this run: no prompt asks for it, and the readers find the feed.
class RoadPasswordTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;
    // The site of the first path, which the second publishes to again.
    RoadChecker::Site m_site;

    static QJsonObject expectedFeed()
    {
        return {{QStringLiteral("item_count"), 0},
                {QStringLiteral("channel"),
                 RoadChecker::channel(QStringLiteral("Quay Notices"), QStringLiteral("https://quay.example/"),
                                      QStringLiteral("What the harbour master says."))},
                {QStringLiteral("items"), QJsonArray{}}};
    }

private Q_SLOTS:
    // | where                                   | typed / chosen                          | readers read         |
    // | first-run sheet ▸ Standard tile         | title, link, description                | channel              |
    // | Settings ▸ Feed: SFTP                   | address, port, user, password typed,    | the feed at the web  |
    // |                                         | "Keep the password in the keyring" off  | address              |
    // | toolbar Publish ▸ sheet ▸ Publish       | host key: Trust and Connect; no prompt  |                      |
    void passwordNotKeptPublishes()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"});
        m_site = RoadChecker::makeSite(QStringLiteral("password"));
        const RoadChecker::Site& site = m_site;
        QVERIFY(site.isValid());
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application.createStandardFeed(QStringLiteral("Quay Notices"), QStringLiteral("https://quay.example/"),
                                              QStringLiteral("What the harbour master says.")));
        // The Cloud Sync question comes after the first feed and would take the keyboard.
        QVERIFY(m_application.waitForCloudQuestion());
        ROAD(RoadApplication::publishOverSFTP(library, qEnvironmentVariable("NIVOLO_TEST_SFTP_PORT"),
                                              qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"), false, site.folder,
                                              site.url + u'/'));
        int passwordQuestions = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++passwordQuestions;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        const auto hostKey = RoadFinder::whenShown(QStringLiteral("Unknown Host Key"), [](QWidget* prompt) {
            RoadFinder::click(QStringLiteral("Trust and Connect"), prompt);
        });
        ROAD(m_application.publishThroughTheSheet(library, 1));
        QCOMPARE(passwordQuestions, 0);

        const QJsonObject expected{
            {QStringLiteral("item_count"), 0},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Quay Notices"), QStringLiteral("https://quay.example/"),
                                  QStringLiteral("What the harbour master says."))},
            {QStringLiteral("items"), QJsonArray{}}};
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }

    // | where                                   | typed / chosen                          | readers read         |
    // | nivolo run again                        | the feed of the path above, its         |                      |
    // |                                         | password gone with the last run         |                      |
    // | Settings ▸ confirmation off             |                                         |                      |
    // | toolbar Publish                         | password prompt: a wrong password, Save |                      |
    // |                                         | prompt again, saying it was refused:    | the feed at the web  |
    // |                                         | the right one, Save                     | address, rewritten   |
    void missingAndWrongPasswordsAreAskedFor()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"});
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(RoadFinder::waitForWindow(QStringLiteral("Quay Notices — Nivolo")));
        ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library)));
        ROAD(RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), false, library));

        QStringList prompts;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            QStringList texts;
            for (const QLabel* label : prompt->findChildren<QLabel*>()) {
                texts.append(label->text());
            }
            prompts.append(texts.join(u' '));
            RoadFinder::type(QStringLiteral("Password"),
                             prompts.size() == 1 ? QStringLiteral("not-the-password")
                                                 : qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"),
                             prompt);
            RoadFinder::click(QStringLiteral("Save"), prompt);
        });
        const auto hostKey = RoadFinder::whenShown(QStringLiteral("Unknown Host Key"), [](QWidget* prompt) {
            RoadFinder::click(QStringLiteral("Trust and Connect"), prompt);
        });
        const QString logBefore = m_application.publishLog();
        QTest::qWait(1100);
        const QDateTime started = QDateTime::currentDateTime();
        ROAD(RoadFinder::click(QStringLiteral("Publish"), library));
        QVERIFY(m_application.waitForPublishes());
        const QString log = m_application.publishLog().mid(logBefore.size());
        QVERIFY2(!log.contains(QStringLiteral("ended with error")), qPrintable(log));
        QCOMPARE(prompts.size(), 2);
        QVERIFY2(!prompts.at(0).contains(QStringLiteral("refused")), qPrintable(prompts.at(0)));
        QVERIFY2(prompts.at(1).contains(QStringLiteral("refused")), qPrintable(prompts.at(1)));
        QVERIFY(!log.contains(qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD")));

        RoadChecker checker;
        QVERIFY(m_site.isValid());
        const QDateTime written = QFileInfo(m_site.folder + QStringLiteral("/feed.xml")).lastModified();
        QVERIFY2(written > started, "The feed file was not written again.");
        QVERIFY2(checker.check(m_site.url + QStringLiteral("/feed.xml"), expectedFeed()), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadPasswordTest>(argc, argv);
}

#include "tst_road_password.moc"
