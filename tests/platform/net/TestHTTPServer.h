#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// For QVERIFY2, which evaluates its message even when the check passes.
template <class Result>
QByteArray describe(const Result& result)
{
    return result ? QByteArray() : result.error().debugDescription().toUtf8();
}

// The loopback HTTP server that scripts/with-test-servers.sh starts ("http"): its address, and a
// folder of this test's own under the folder it serves.
class TestHTTPServer final {
public:
    // Null when the server is not running; tests then skip.
    static std::unique_ptr<TestHTTPServer> connect()
    {
        const QString base = qEnvironmentVariable("NIVOLO_TEST_HTTP_URL");
        const QString root = qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT");
        if (base.isEmpty() || root.isEmpty() || !QDir(root).exists()) {
            return nullptr;
        }
        auto server = std::unique_ptr<TestHTTPServer>(new TestHTTPServer(base, root));
        return server->m_folder.isValid() ? std::move(server) : nullptr;
    }

    // A route of the server ("status/404", "loop").
    QUrl url(const QString& route) const { return QUrl(m_base + QLatin1Char('/') + route); }
    // The same on another host name for the same server, which a login must not reach.
    QUrl otherHostURL(const QString& route) const
    {
        QUrl address = url(route);
        address.setHost(QStringLiteral("localhost"));
        return address;
    }
    // The folder's own path below the served root ("abc123/name"), for routes that name a file.
    QString relativePath(const QString& name) const
    {
        return QDir(m_root).relativeFilePath(m_folder.filePath(name));
    }
    // Where a file written with writeFile is served, with an optional query ("type=text/html").
    QUrl fileURL(const QString& name, const QString& query = {}) const
    {
        QUrl address = url(QStringLiteral("files/") + relativePath(name));
        address.setQuery(query);
        return address;
    }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }
    bool writeFile(const QString& name, const QByteArray& contents) const
    {
        QFile file(filePath(name));
        return QDir().mkpath(QFileInfo(file).path()) && file.open(QIODevice::WriteOnly) &&
               file.write(contents) == contents.size();
    }

private:
    TestHTTPServer(QString base, QString root) : m_base(std::move(base)), m_root(std::move(root)),
                                                 m_folder(QDir(m_root).filePath(QStringLiteral("test-XXXXXX"))) {}

    QString m_base;
    QString m_root;
    QTemporaryDir m_folder;
};
