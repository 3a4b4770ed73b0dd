/*
 * Runs weblog detection against pages served by a local HTTP server and checks what ends up on the
 * weblog. The pages are copied into the server's folder once, with its address filled in; each
 * test row then gets a new publishing fixture. One helper runs an operation to its end and hands
 * back its result, which the two data-driven tests compare with the expected settings or the
 * expected error code.
 */
#include "../publishing/PublishingTestFixture.h"
#include "TestServers.h"

#include "weblog/NVLDetectWeblogSettingsOperation.h"

#include "model/weblog/NVLWeblog.h"

#include "platform/foundation/OperationQueue.h"

#include <QTest>

// Detection against the fixture pages of tests/data/weblog, served by the loopback HTTP server.
class TestWeblogDetection : public QObject {
    Q_OBJECT

private:
    // Exists only between init() and cleanup(); fixture() dereferences it without a check, so it
    // must not be called outside a test.
    std::unique_ptr<PublishingTestFixture> m_fixtureOwner;
    PublishingTestFixture& fixture() { return *m_fixtureOwner; }
    QString m_base;

    // error is empty both after success and before the end, so called is what tells the two apart.
    struct Outcome {
        std::optional<nvl::Error> error;
        bool called = false;
    };

    // Gives confirm as the answer to every endpoint question and, if asked is not null, records
    // the endpoints in question. The site URL is the base plus the page name, such as
    // ".../files/weblog-detection/home-relative.html".
    Outcome detect(NVLWeblog* weblog, const QString& page, bool confirm, QList<QUrl>* asked = nullptr)
    {
        weblog->setSiteURL(QUrl(m_base + QLatin1Char('/') + page));
        auto operation = std::make_shared<NVLDetectWeblogSettingsOperation>(weblog);
        Outcome outcome;
        operation->setDetectionCompletionBlock([&](const std::optional<nvl::Error>& error) {
            outcome.error = error;
            outcome.called = true;
        });
        operation->setEndpointConfirmation([confirm, asked](const QUrl& endpoint) {
            if (asked) {
                asked->append(endpoint);
            }
            return confirm;
        });
        nvl::OperationQueue queue;
        queue.addOperation(operation);
        // qWaitFor keeps the event loop running while it waits. After ten seconds there is only a
        // warning; the Outcome then has no error, and the callers' later checks fail.
        if (!QTest::qWaitFor([&] { return outcome.called; }, 10000)) {
            qWarning() << "Detection did not end.";
        }
        return outcome;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString url = qEnvironmentVariable("NIVOLO_TEST_HTTP_URL");
        const QString root = qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT");
        // Both are needed: the address to fetch from and the folder to write the pages into.
        if (url.isEmpty() || root.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER(
                "The loopback HTTP server is not running (scripts/with-test-servers.sh --only http).");
        }
        // The server shows its root folder under /files, so this address and the folder written
        // below must name the same place.
        m_base = url + QStringLiteral("/files/weblog-detection");
        QDir().mkpath(root + QStringLiteral("/weblog-detection"));
        const QDir fixtures(QStringLiteral(NIVOLO_TEST_DATA_DIR "/weblog"));
        for (const QString& name : fixtures.entryList(QDir::Files)) {
            QByteArray data = PublishingTestFixture::readFile(fixtures.filePath(name));
            // The server's address is known only at run time, so the pages carry a placeholder for
            // it.
            data.replace("@BASE@", m_base.toUtf8());
            QFile file(root + QStringLiteral("/weblog-detection/") + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
        }
    }

    void init()
    {
        m_fixtureOwner = std::make_unique<PublishingTestFixture>();
        fixture().setUp();
        QVERIFY(fixture().isReady());
    }

    void cleanup()
    {
        fixture().tearDown();
        m_fixtureOwner.reset();
    }

    void detects_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("software");
        // Holds only the end of the expected URL, because host and port come from the environment.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("blogID");
        QTest::newRow("reordered attributes, engine WordPress") << "home-reordered.html"
                                                                << "Field Notes" << qint64(1) << "/xmlrpc.php"
                                                                << "1";
        QTest::newRow("relative links, no title, other engine")
            << "home-relative.html" << QString() << qint64(1001) << "/rpc/endpoint"
            << "blog-7";
        QTest::newRow("empty engine, MovableType") << "home-movabletype.html"
                                                   << "Movable" << qint64(2) << "/mt-xmlrpc.cgi"
                                                   << "3";
    }

    void detects()
    {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QFETCH(qint64, software);
        QFETCH(QString, endpoint);
        QFETCH(QString, blogID);
        NVLWeblog* weblog = fixture().makeFeed()->publishingSettings()->weblog();
        // A name to be overwritten. The row without a title expects an empty name, which shows
        // that detection clears the old one.
        weblog->setName(QStringLiteral("Before"));
        QList<QUrl> asked;
        const Outcome outcome = detect(weblog, page, true, &asked);
        QVERIFY2(!outcome.error, qPrintable(outcome.error ? outcome.error->debugDescription() : QString()));
        QCOMPARE(weblog->name(), name);
        QCOMPARE(weblog->software(), software);
        QVERIFY2(weblog->endpointURL().toString().endsWith(endpoint), qPrintable(weblog->endpointURL().toString()));
        // The comparison of the URL's end would also accept another host, so the host is checked
        // separately.
        QCOMPARE(weblog->endpointURL().host(), QUrl(m_base).host());
        QCOMPARE(weblog->blogID(), blogID);
        // A plain http endpoint is used only because the user confirmed it.
        QCOMPARE(asked.size(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("code");
        QTest::newRow("lower-case rel") << "home-lowercase-rel.html"
                                        << NVLDetectWeblogSettingsOperationError::CannotDetect;
        QTest::newRow("only an unknown interface preferred")
            << "home-unpreferred.html" << NVLDetectWeblogSettingsOperationError::CannotDetect;
        QTest::newRow("endpoint on another host, refused")
            << "home-otherhost.html" << NVLDetectWeblogSettingsOperationError::EndpointNotConfirmed;
        // A page that cannot be fetched gives the same code as a page without usable settings.
        QTest::newRow("no page") << "missing.html" << NVLDetectWeblogSettingsOperationError::CannotDetect;
    }

    void failures()
    {
        QFETCH(QString, page);
        QFETCH(int, code);
        NVLWeblog* weblog = fixture().makeFeed()->publishingSettings()->weblog();
        weblog->setName(QStringLiteral("Before"));
        // Every endpoint question is refused here, which is what the other-host row needs to end
        // in EndpointNotConfirmed.
        const Outcome outcome = detect(weblog, page, false);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain(), NVLDetectWeblogSettingsOperationErrorDomain);
        QCOMPARE(outcome.error->code(), code);
        // Nothing reaches the weblog, not even the title read before the failure.
        QCOMPARE(weblog->name(), QStringLiteral("Before"));
        QVERIFY(weblog->endpointURL().isEmpty());
    }
};

QTEST_MAIN(TestWeblogDetection)
#include "tst_weblogdetection.moc"
