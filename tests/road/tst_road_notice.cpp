#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "platform/system/FakeDesktopNotifications.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QToolButton>

// The desktop's notice at the end of a publish tells what happened: a publish that could not reach
// the server says it failed and why; the one after the port is corrected says it is complete, and
// the readers find the feed.
class RoadNoticeTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

private Q_SLOTS:
    // | where                                   | typed / chosen                          | readers read         |
    // | first-run sheet ▸ Standard tile         | title, link, description                | channel              |
    // | Settings ▸ Feed: SFTP                   | a port nothing listens on               |                      |
    // | toolbar Publish ▸ sheet ▸ Publish       | notice: "Couldn't publish “…”: why"     |                      |
    // | Settings ▸ Feed: Port                   | the server's port                       | the feed at the web  |
    // | toolbar Publish ▸ sheet ▸ Publish       | notice: "Publishing “…” complete"       | address              |
    void failedPublishSaysSo()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("notice"));
        QVERIFY(site.isValid());
        // A port that was free a moment ago: nothing answers there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closedPort = QString::number(probe.serverPort());
        probe.close();

        nvl::FakeDesktopNotifications notifications;
        m_application.launcher().notifications = &notifications;
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application.createStandardFeed(QStringLiteral("Lock Keeper"), QStringLiteral("https://lock.example/"),
                                              QStringLiteral("Water levels at the lock.")));
        // The Cloud Sync question comes after the first feed and would take the keyboard.
        QVERIFY(m_application.waitForCloudQuestion());
        ROAD(RoadApplication::publishOverSFTP(library, closedPort, qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD"),
                                              false, site.folder, site.url + u'/'));
        // The toolbar's Publish, the sheet's Publish, and the end of the publish.
        const auto publish = [&] {
            QWidget* sheet = RoadFinder::click(QStringLiteral("Publish"), library)
                                 ? RoadFinder::waitForWindow(QStringLiteral("Publish"))
                                 : nullptr;
            return sheet && RoadFinder::click(QStringLiteral("Publish"), sheet) && m_application.waitForPublishes();
        };
        ROAD(publish());
        QTRY_COMPARE(notifications.shown().size(), 1);
        const QString failed = notifications.shown().constLast().summary;
        QVERIFY2(failed.startsWith(QStringLiteral("Couldn't publish “Lock Keeper”: ")), qPrintable(failed));
        QVERIFY2(failed.size() > QStringLiteral("Couldn't publish “Lock Keeper”: ").size(),
                 "The notice says no cause.");

        QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
        ROAD(feedSection);
        ROAD(RoadFinder::type(QStringLiteral("Port"), qEnvironmentVariable("NIVOLO_TEST_SFTP_PORT"), feedSection));
        const auto hostKey = RoadFinder::whenShown(QStringLiteral("Unknown Host Key"), [](QWidget* prompt) {
            RoadFinder::click(QStringLiteral("Trust and Connect"), prompt);
        });
        ROAD(publish());
        QTRY_COMPARE(notifications.shown().size(), 2);
        QCOMPARE(notifications.shown().constLast().summary, QStringLiteral("Publishing “Lock Keeper” complete"));

        const QJsonObject expected{
            {QStringLiteral("item_count"), 0},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Lock Keeper"), QStringLiteral("https://lock.example/"),
                                  QStringLiteral("Water levels at the lock."))},
            {QStringLiteral("items"), QJsonArray{}}};
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
        m_application.launcher().notifications = nullptr;
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadNoticeTest>(argc, argv);
}

#include "tst_road_notice.moc"
