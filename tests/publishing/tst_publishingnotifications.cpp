#include "PublishingTestFixture.h"

#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLWebSubHub.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

// Pings and WebSub notifications against real peers on loopback: Python's XML-RPC server, and a
// hub that decodes the form body, both started by the test on a port of their own.
class TestPublishingNotifications final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<PublishingTestFixture> m_fixture;
    std::unique_ptr<QProcess> m_server;
    QString m_base;
    QList<QJsonObject> m_requests;

    void readRequests()
    {
        while (m_server->canReadLine()) {
            const QJsonObject request = QJsonDocument::fromJson(m_server->readLine()).object();
            if (!request.isEmpty()) {
                m_requests.append(request);
            }
        }
    }

    NVLFeed* feedWithNotifications(const QStringList& pingMethods, const QStringList& hubURLs)
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLFeedPublishingSettings* settings = feed->publishingSettings();
        settings->setUpdateFeedURL(true);
        for (const QString& method : pingMethods) {
            auto* service = m_fixture->insert<NVLPingService>();
            service->setMethod(method);
            service->setUrl(QUrl(m_base + QStringLiteral("/RPC2")));
            service->setFeedPublishingSettings(settings);
        }
        for (const QString& url : hubURLs) {
            auto* hub = m_fixture->insert<NVLWebSubHub>();
            hub->setUrl(QUrl(url));
            hub->setFeedPublishingSettings(settings);
        }
        return feed;
    }

    // A port nobody listens on.
    static quint16 closedPort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            return 9;
        }
        return probe.serverPort();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<QProcess>();
        m_server->start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(NIVOLO_SOURCE_DIR "/tests/publishing/notification_server.py")});
        QVERIFY(m_server->waitForStarted(5000));
        QVERIFY(m_server->waitForReadyRead(10000));
        const QByteArray line = m_server->readLine().trimmed();
        QVERIFY2(line.startsWith("PORT "), line.constData());
        m_base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.mid(5)));
        connect(m_server.get(), &QProcess::readyReadStandardOutput, this, &TestPublishingNotifications::readRequests);
    }

    void cleanupTestCase()
    {
        m_server->kill();
        m_server->waitForFinished(5000);
    }

    void init()
    {
        m_requests.clear();
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
    }

    void cleanup()
    {
        m_fixture->tearDown();
        m_fixture.reset();
        nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("ServerDebug"));
        // Written now: the run may end before the settings would be written on their own.
        nvl::UserDefaults::standardUserDefaults().synchronize();
    }

    void pingsCallTheirMethodWithTheFeedsValues_data()
    {
        QTest::addColumn<bool>("updateFeedURL");
        QTest::newRow("source address kept from the publish") << true;
        // A feed that never stores its address: the ping names the address just published.
        QTest::newRow("no source address") << false;
    }

    void pingsCallTheirMethodWithTheFeedsValues()
    {
        QFETCH(bool, updateFeedURL);
        NVLFeed* feed = feedWithNotifications({QString(), QStringLiteral("weblogUpdates.extendedPing")}, {});
        feed->publishingSettings()->setUpdateFeedURL(updateFeedURL);
        auto operation = m_fixture->publish(feed);
        QVERIFY(!operation->operationError());
        m_fixture->publishingManager->notificationQueue().waitUntilAllOperationsAreFinished();
        QTRY_COMPARE(m_requests.size(), 2);
        const QString feedURL = QStringLiteral("https://example.com/feed.xml");
        QHash<QString, QJsonArray> byMethod;
        for (const QJsonObject& request : std::as_const(m_requests)) {
            QCOMPARE(request.value(QStringLiteral("kind")).toString(), QStringLiteral("ping"));
            QCOMPARE(request.value(QStringLiteral("contentType")).toString(), QStringLiteral("text/xml"));
            byMethod.insert(request.value(QStringLiteral("method")).toString(),
                            request.value(QStringLiteral("params")).toArray());
        }
        // An empty method is the standard ping with title and the (just published) feed URL.
        QCOMPARE(byMethod.value(QStringLiteral("weblogUpdates.ping")),
                 (QJsonArray{QStringLiteral("Test Feed"), feedURL}));
        QCOMPARE(byMethod.value(QStringLiteral("weblogUpdates.extendedPing")),
                 (QJsonArray{QStringLiteral("Test Feed"), QStringLiteral("https://example.com/"),
                             QStringLiteral("https://example.com/"), feedURL}));
        // Without "ServerDebug" one line per ping, none for the answer.
        const QString log = m_fixture->logText();
        QCOMPARE(log.count(QStringLiteral("Sending Ping to ")), 2);
        QVERIFY(!log.contains(QStringLiteral("XML-RPC Response")));
    }

    void hubsGetTheFormBody()
    {
        nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("ServerDebug"), true);
        NVLFeed* feed =
            feedWithNotifications({}, {m_base + QStringLiteral("/hub"), m_base + QStringLiteral("/hub/500")});
        QVERIFY(!m_fixture->publish(feed)->operationError());
        m_fixture->publishingManager->notificationQueue().waitUntilAllOperationsAreFinished();
        QTRY_COMPARE(m_requests.size(), 2);
        for (const QJsonObject& request : std::as_const(m_requests)) {
            QCOMPARE(request.value(QStringLiteral("kind")).toString(), QStringLiteral("hub"));
            QCOMPARE(request.value(QStringLiteral("contentType")).toString(),
                     QStringLiteral("application/x-www-form-urlencoded"));
            const QJsonObject form = request.value(QStringLiteral("form")).toObject();
            QCOMPARE(form.value(QStringLiteral("hub.mode")).toString(), QStringLiteral("publish"));
            QCOMPARE(form.value(QStringLiteral("hub.url")).toString(), QStringLiteral("https://example.com/feed.xml"));
        }
        // An error status still counts as updated; only a transport failure is one.
        QTRY_COMPARE(m_fixture->logText().count(QStringLiteral("Hub Updated Successfully: ")), 2);
        QVERIFY(!m_fixture->logText().contains(QStringLiteral("Failed")));
    }

    void unreachableAndForeignAddressesAreLogged()
    {
        const QString closed = QStringLiteral("http://127.0.0.1:%1/hub").arg(closedPort());
        NVLFeed* feed = feedWithNotifications({}, {closed, QStringLiteral("file:///etc/passwd")});
        QVERIFY(!m_fixture->publish(feed)->operationError());
        m_fixture->publishingManager->notificationQueue().waitUntilAllOperationsAreFinished();
        QTRY_COMPARE(m_fixture->logText().count(QStringLiteral("Failed. Error:")), 2);
        QVERIFY(m_fixture->logText().contains(QStringLiteral("Updating Hub %1 Failed").arg(closed)));
        QCOMPARE(m_requests.size(), 0);
    }

    // Credentials in a ping or hub address never reach the log: every line, the request dumps of
    // "ServerDebug" and the failure lines included, shows the address without its password.
    void passwordsStayOutOfTheLog()
    {
        nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("ServerDebug"), true);
        const QString authority = QStringLiteral("http://notifier:s3cret-word@127.0.0.1:");
        const QString base = authority + m_base.section(u':', 2);
        NVLFeed* feed = feedWithNotifications(
            {}, {base + QStringLiteral("/hub"), authority + QString::number(closedPort()) + QStringLiteral("/hub")});
        auto* service = m_fixture->insert<NVLPingService>();
        service->setUrl(QUrl(base + QStringLiteral("/RPC2")));
        service->setFeedPublishingSettings(feed->publishingSettings());
        QVERIFY(!m_fixture->publish(feed)->operationError());
        m_fixture->publishingManager->notificationQueue().waitUntilAllOperationsAreFinished();
        QTRY_COMPARE(m_requests.size(), 2);
        QTRY_VERIFY(m_fixture->logText().contains(QStringLiteral("Failed. Error:")));
        QTRY_VERIFY(m_fixture->logText().contains(QStringLiteral("XML-RPC Response")));
        const QString log = m_fixture->logText();
        QVERIFY2(!log.contains(QStringLiteral("s3cret-word")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Sending Ping to http://notifier@127.0.0.1:")));
        QVERIFY(log.contains(QStringLiteral("Updating Hub http://notifier@127.0.0.1:")));
    }
};

QTEST_GUILESS_MAIN(TestPublishingNotifications)
#include "tst_publishingnotifications.moc"
