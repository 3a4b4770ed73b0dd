#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/feed/NVLFeed.h"

#include <QJsonArray>

// A password typed in the Settings tab but not kept in the keyring is the one the publish uses,
// for this run: no prompt asks for it, and the readers find the feed.
class RoadPasswordTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

private Q_SLOTS:
    // | where                                   | typed / chosen                          | readers read         |
    // | first-run sheet ▸ Standard tile         | title, link, description                | channel              |
    // | Settings ▸ Feed: SFTP                   | address, port, user, password typed,    | the feed at the web  |
    // |                                         | "Keep the password in the keyring" off  | address              |
    // | toolbar Publish ▸ sheet ▸ Publish       | host key: Trust and Connect; no prompt  |                      |
    void passwordNotKeptPublishes()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("password"));
        QVERIFY(site.isValid());
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(RoadApplication::createStandardFeed(QStringLiteral("Quay Notices"),
                                                 QStringLiteral("https://quay.example/"),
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
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadPasswordTest>(argc, argv);
}

#include "tst_road_password.moc"
