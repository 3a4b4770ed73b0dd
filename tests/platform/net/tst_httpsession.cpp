/*
 * Drives HTTPSession against a loopback test server, and in one case against an openssl TLS server
 * that the test starts itself. Before each test function and each of its data rows, init connects
 * anew and writes a.txt into a fresh folder, so the cases share no files. A test then builds a
 * session, mostly from quickConfiguration, makes a blocking request and checks either the response
 * and body or the error's code. In the login cases a ScriptedDelegate answers the session's
 * challenges and keeps them for later checks.
 */
#include "TestHTTPServer.h"
#include "TestServers.h"

#include "platform/net/HTTPSession.h"
#include "platform/net/HTTPStatus.h"
#include "platform/net/URLError.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace nvl;
using namespace std::chrono_literals;

namespace {

// Answers challenges from a list of credentials, one per challenge, and records what it was asked.
class ScriptedDelegate final : public HTTPSessionDelegate {
public:
    QList<HTTPCredential> answers;
    QList<HTTPAuthenticationChallenge> challenges;

    // Records before it answers, so a declined challenge is counted too. With the answers wrong
    // and s3cret, the first challenge takes wrong, the second s3cret, and a third would get
    // nullopt, which declines.
    std::optional<HTTPCredential> credentialForChallenge(const HTTPAuthenticationChallenge& challenge) override
    {
        challenges.append(challenge);
        if (answers.isEmpty()) {
            return std::nullopt;
        }
        return answers.takeFirst();
    }
};

// One-second limits keep the failing cases short, well below the 5000 ms that some tests allow.
// Tests that need another limit change their own copy.
HTTPSessionConfiguration quickConfiguration()
{
    HTTPSessionConfiguration configuration;
    configuration.connectTimeout = 1s;
    configuration.stallTimeout = 1s;
    return configuration;
}

} // namespace

class TestHTTPSession final : public QObject {
    Q_OBJECT

private:
    // Replaced by init before each test function and data row. Dropping the old object also
    // removes its temporary folder, so files from an earlier test are gone.
    std::unique_ptr<TestHTTPServer> m_server;

private Q_SLOTS:
    // Qt Test does not run the test function when init skips or fails, so the tests can use
    // m_server without a null check.
    void init()
    {
        m_server = TestHTTPServer::connect();
        if (!m_server) {
            NIVOLO_SKIP_WITHOUT_SERVER("No test HTTP server (run through scripts/with-test-servers.sh)");
        }
        QVERIFY(m_server->writeFile(QStringLiteral("a.txt"), "hello, world\n"));
    }

    void statusErrorText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::newRow("403") << 403 << QStringLiteral("Error 403: Forbidden");
        QTest::newRow("404") << 404 << QStringLiteral("Error 404: Not Found");
        QTest::newRow("500") << 500 << QStringLiteral("Error 500: Internal Server Error");
        QTest::newRow("unknown 599") << 599 << QStringLiteral("Error 599: Server Error");
    }

    // An error status is still a completed exchange: the request has to succeed, with 404 as its
    // statusCode, say, and only HTTPStatus turns that into an Error.
    void statusErrorText()
    {
        QFETCH(int, status);
        QFETCH(QString, description);
        HTTPSession session(quickConfiguration());
        QByteArray body;
        auto response =
            session.dataForRequest(HTTPRequest(m_server->url(QStringLiteral("status/%1").arg(status))), body);
        QVERIFY(response);
        QCOMPARE(response->statusCode, status);
        QVERIFY(HTTPStatus::isError(response->statusCode));
        const Error error = HTTPStatus::error(ErrorDomain::URL, status, status);
        QCOMPARE(error.localizedDescription(), description);
        QCOMPARE(error.code(), status);
    }

    // A TLS failure says what is wrong with the certificate, not only that something is.
    void aCertificateProblemIsNamed()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        const QString certificate = folder.filePath(QStringLiteral("certificate.pem"));
        QProcess made;
        // With -nodes the key has no passphrase, so s_server does not stop to ask for one. The
        // certificate signs itself, which is the problem the session's error has to name.
        made.start(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                    QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-keyout"), key,
                    QStringLiteral("-out"), certificate});
        QVERIFY(made.waitForFinished(20000) && made.exitCode() == 0);
        // Listening without a port number lets the system choose a free one; the probe is closed
        // again so that s_server can bind that port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral("openssl"),
                     {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                      QStringLiteral("-cert"), certificate, QStringLiteral("-key"), key, QStringLiteral("-www")});
        QVERIFY(server.waitForStarted());
        // A failing QVERIFY returns from the function at once, so the guard stops the server on
        // those ways out too. It is declared after server, so it runs before server is destroyed.
        const auto stop = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished();
        });
        // waitForStarted only tells that the process runs, not that it listens yet. Without this
        // wait the request could meet a closed port and fail with a connection error instead of
        // the certificate error.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            10000));
        HTTPSession session(quickConfiguration());
        QByteArray body;
        const auto response =
            session.dataForRequest(HTTPRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(port))), body);
        QVERIFY(!response);
        QVERIFY2(response.error().localizedDescription().contains(QStringLiteral("self-signed")),
                 qPrintable(response.error().localizedDescription()));
    }

    // Routes ending in files/ are completed by redirections() with the path of a.txt. The path
    // cannot be put here, because this function runs once, before init makes the folder for each
    // row.
    void redirections_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("errorCode"); // 0: success
        QTest::newRow("three hops then the file") << QStringLiteral("redirect/3/files/") << 0;
        QTest::newRow("permanent") << QStringLiteral("moved/files/") << 0;
        // With the three-hop row above, this fixes the limit only loosely: three hops must pass
        // and twelve must not.
        QTest::newRow("more hops than allowed")
            << QStringLiteral("redirect/12/files/") << URLError::HTTPTooManyRedirects;
        QTest::newRow("loop") << QStringLiteral("loop") << URLError::HTTPTooManyRedirects;
    }

    void redirections()
    {
        QFETCH(QString, route);
        QFETCH(int, errorCode);
        const bool toFile = route.endsWith(QLatin1String("files/"));
        const QString target = toFile ? route + m_server->relativePath(QStringLiteral("a.txt")) : route;
        HTTPSession session(quickConfiguration());
        QByteArray body;
        auto response = session.dataForRequest(HTTPRequest(m_server->url(target)), body);
        // The domain is checked along with the code, because the same number could belong to an
        // error of another domain.
        if (errorCode) {
            QVERIFY(!response);
            QCOMPARE(response.error().domain(), ErrorDomain::URL);
            QCOMPARE(response.error().code(), errorCode);
            return;
        }
        QVERIFY2(response, describe(response).constData());
        QCOMPARE(response->statusCode, 200);
        QCOMPARE(body, QByteArray("hello, world\n"));
        // The final address, not the one asked for.
        QCOMPARE(response->url, m_server->fileURL(QStringLiteral("a.txt")));
        QCOMPARE(response->expectedContentLength(), 13);
        QCOMPARE(response->mimeType(), QStringLiteral("application/octet-stream"));
    }

    // A missing length shows as -1 and not as 0, since 0 would mean an empty body. The charset is
    // handed on as the server sent it, even when it is a made-up name.
    void missingLengthAndTypes()
    {
        HTTPSession session(quickConfiguration());
        QByteArray body;
        auto response = session.dataForRequest(
            HTTPRequest(m_server->fileURL(QStringLiteral("a.txt"),
                                          QStringLiteral("nolength=1&type=text/html&charset=x-unknown"))),
            body);
        QVERIFY(response);
        QCOMPARE(body, QByteArray("hello, world\n"));
        QCOMPARE(response->expectedContentLength(), -1);
        QCOMPARE(response->mimeType(), QStringLiteral("text/html"));
        QCOMPARE(response->textEncodingName(), QStringLiteral("x-unknown"));
    }

    // The file is twice the cap and is sent once with its length announced and once without. In
    // the second run the session has to count the bytes as they arrive, because nothing tells it
    // beforehand that 100000 are coming.
    void sizeCap()
    {
        QVERIFY(m_server->writeFile(QStringLiteral("big.bin"), QByteArray(100000, 'b')));
        HTTPSessionConfiguration configuration = quickConfiguration();
        configuration.maximumBodySize = 50000;
        for (const QString& query : {QString(), QStringLiteral("nolength=1")}) {
            HTTPSession session(configuration);
            QByteArray body;
            auto response =
                session.dataForRequest(HTTPRequest(m_server->fileURL(QStringLiteral("big.bin"), query)), body);
            QVERIFY(!response);
            QCOMPARE(response.error().code(), URLError::DataLengthExceedsMaximum);
            QVERIFY2(response.error().localizedDescription().contains(QLatin1String("50000")),
                     qPrintable(response.error().localizedDescription()));
        }
    }

    void stallTimeout()
    {
        HTTPSession session(quickConfiguration());
        QElapsedTimer timer;
        timer.start();
        QByteArray body;
        auto response = session.dataForRequest(HTTPRequest(m_server->url(QStringLiteral("stall/1000"))), body);
        QVERIFY(!response);
        QCOMPARE(response.error().code(), URLError::TimedOut);
        // Leaves room for a slow machine above the 1 s stall timeout, but catches a request that
        // waits for some longer limit.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void cancelFromAnotherThread()
    {
        HTTPSessionConfiguration configuration = quickConfiguration();
        // Far above the 5000 ms bound, so that a stall timeout can neither end the request first
        // nor be mistaken for the cancel.
        configuration.stallTimeout = 30s;
        HTTPSession session(configuration);
        // dataForRequest blocks the test's own thread, so the cancel has to come from another one;
        // the 300 ms give the request time to get under way.
        std::thread canceller([&session] {
            std::this_thread::sleep_for(300ms);
            session.cancel();
        });
        QElapsedTimer timer;
        timer.start();
        QByteArray body;
        auto response = session.dataForRequest(HTTPRequest(m_server->url(QStringLiteral("stall/10"))), body);
        // Joined before the first check: a failing QVERIFY returns, and destroying a std::thread
        // that is still joinable ends the whole program.
        canceller.join();
        QVERIFY(!response);
        QCOMPARE(response.error().code(), URLError::Cancelled);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        // A cancelled session sends nothing more.
        auto later = session.dataForRequest(HTTPRequest(m_server->fileURL(QStringLiteral("a.txt"))), body);
        QVERIFY(!later);
        QCOMPARE(later.error().code(), URLError::Cancelled);
    }

    void basicAuthentication()
    {
        const QString route = QStringLiteral("auth/reader/s3cret/") + m_server->relativePath(QStringLiteral("a.txt"));
        ScriptedDelegate delegate;
        delegate.answers = {{QStringLiteral("reader"), QStringLiteral("wrong")},
                            {QStringLiteral("reader"), QStringLiteral("s3cret")}};
        HTTPSession session(quickConfiguration());
        session.setDelegate(&delegate);
        QByteArray body;
        auto response = session.dataForRequest(HTTPRequest(m_server->url(route)), body);
        QVERIFY2(response, describe(response).constData());
        QCOMPARE(response->statusCode, 200);
        QCOMPARE(body, QByteArray("hello, world\n")); // the 401 pages' bodies are not in it
        // The wrong password costs one extra challenge. The first reports 0 failures; the second
        // reports 1 and brings back the refused credential, so a delegate can tell a first
        // question from a repeated one.
        QCOMPARE(delegate.challenges.size(), 2);
        QCOMPARE(delegate.challenges[0].host, QStringLiteral("127.0.0.1"));
        QCOMPARE(delegate.challenges[0].realm, QStringLiteral("Nivolo Test"));
        QCOMPARE(delegate.challenges[0].scheme, QStringLiteral("Basic"));
        QCOMPARE(delegate.challenges[0].previousFailureCount, 0);
        QCOMPARE(delegate.challenges[1].previousFailureCount, 1);
        QCOMPARE(delegate.challenges[1].proposedCredential.password, QStringLiteral("wrong"));

        // Declined: the request ends as cancelled.
        ScriptedDelegate declining;
        HTTPSession declined(quickConfiguration());
        declined.setDelegate(&declining);
        auto refused = declined.dataForRequest(HTTPRequest(m_server->url(route)), body);
        QVERIFY(!refused);
        QCOMPARE(refused.error().code(), URLError::Cancelled);

        // Without a delegate the 401 is the answer.
        HTTPSession plain(quickConfiguration());
        // With nobody to ask, the request still succeeds, and the 401 is left to the caller like
        // any other status.
        auto unauthorized = plain.dataForRequest(HTTPRequest(m_server->url(route)), body);
        QVERIFY(unauthorized);
        QCOMPARE(unauthorized->statusCode, 401);
    }

    void loginStaysWithItsHost()
    {
        // After the login, the server redirects to another host name, which echoes the request's fields.
        QUrl route = m_server->url(QStringLiteral("auth/reader/s3cret/x"));
        // The address is percent-encoded in full, so its colon and slashes arrive as part of the
        // single value of next.
        route.setQuery(QStringLiteral("next=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                     m_server->otherHostURL(QStringLiteral("headers")).toString())));
        ScriptedDelegate delegate;
        delegate.answers = {{QStringLiteral("reader"), QStringLiteral("s3cret")}};
        HTTPSession session(quickConfiguration());
        session.setDelegate(&delegate);
        QByteArray body;
        auto response = session.dataForRequest(HTTPRequest(route), body);
        QVERIFY2(response, describe(response).constData());
        // The host shows that the redirect was followed, and User-Agent shows that the page really
        // echoes the request's fields. Without these two checks a missing Authorization would
        // prove nothing.
        QCOMPARE(response->url.host(), QStringLiteral("localhost"));
        QVERIFY(body.contains("User-Agent"));
        QVERIFY2(!body.contains("Authorization"), body.constData());
    }

    // Returning false from the handler ends the transfer without making it a failure: the response
    // still comes back with its headers.
    void responseHandlerStopsBeforeTheBody()
    {
        QVERIFY(m_server->writeFile(QStringLiteral("big.bin"), QByteArray(4 * 1024 * 1024, 'b')));
        HTTPSession session(quickConfiguration());
        HTTPRequest request(
            m_server->url(QStringLiteral("redirect/1/files/") + m_server->relativePath(QStringLiteral("big.bin"))));
        HTTPResponse seen;
        request.responseHandler = [&seen](const HTTPResponse& response) {
            seen = response;
            return false;
        };
        QByteArray body;
        auto response = session.dataForRequest(request, body);
        QVERIFY(response);
        QCOMPARE(response->expectedContentLength(), 4 * 1024 * 1024);
        // Had the handler been called for the redirect, its false would have stopped the request
        // there, with another address in seen.
        QCOMPARE(seen.url, m_server->fileURL(QStringLiteral("big.bin")));
        // Not compared with zero, since part of the body may already have arrived when the handler
        // says stop.
        QVERIFY(body.size() < 4 * 1024 * 1024);
    }

    void downloadToFile()
    {
        QVERIFY(m_server->writeFile(QStringLiteral("big.bin"), QByteArray(300000, 'd')));
        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("copy.bin"));
        HTTPSession session(quickConfiguration());
        qint64 lastProgress = 0;
        HTTPRequest request(m_server->fileURL(QStringLiteral("big.bin")));
        // QCOMPARE returns from the lambda only: a wrong total marks the test as failed, but the
        // download goes on.
        request.progressHandler = [&lastProgress](qint64 received, qint64 expected) {
            QCOMPARE(expected, 300000);
            lastProgress = received;
        };
        auto response = session.downloadToFile(request, path);
        QVERIFY2(response, describe(response).constData());
        QCOMPARE(QFileInfo(path).size(), 300000);
        QVERIFY(lastProgress > 0);
        // Hidden is included so that a leftover temporary file with a leading dot would show up
        // too.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("copy.bin")});

        // A failed download leaves the old file and no temporary one.
        auto stalled = session.downloadToFile(HTTPRequest(m_server->url(QStringLiteral("stall/10"))), path);
        QVERIFY(!stalled);
        QCOMPARE(QFileInfo(path).size(), 300000);
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("copy.bin")});
    }

    // The first two rows must be refused for their scheme; the last has a valid scheme and fails
    // only when connecting, hence its different code.
    void refusedAddresses_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("file scheme") << QUrl(QStringLiteral("file:///etc/passwd")) << URLError::UnsupportedURL;
        QTest::newRow("ftp scheme") << QUrl(QStringLiteral("ftp://127.0.0.1/x")) << URLError::UnsupportedURL;
        QTest::newRow("nobody listening")
            << QUrl(QStringLiteral("http://127.0.0.1:9/")) << URLError::CannotConnectToHost;
    }

    void refusedAddresses()
    {
        QFETCH(QUrl, url);
        QFETCH(int, errorCode);
        HTTPSession session(quickConfiguration());
        QByteArray body;
        auto response = session.dataForRequest(HTTPRequest(url), body);
        QVERIFY(!response);
        QCOMPARE(response.error().code(), errorCode);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(TestHTTPSession)
#include "tst_httpsession.moc"
