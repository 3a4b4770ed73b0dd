#pragma once

#include "platform/cloudkit/PostgresCloudBackend.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

// A throw-away PostgreSQL server for tests and benchmarks: initdb and postgres in a temporary
// folder on a free loopback port, TCP only over TLS (a self-signed certificate for 127.0.0.1),
// with Nivolo's cloud schema applied and the roles alice, bob and carol (passwords "alicepw", "bobpw",
// "carolpw").
// As root the server runs as the "postgres" OS user, since postgres refuses root.
class PostgresTestServer {
public:
    // Null with the reason in `whyNot` when the binaries are missing or the server does not start.
    static std::unique_ptr<PostgresTestServer> start(QString* whyNot);
    ~PostgresTestServer();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString rootCertificate() const { return m_folder.filePath(QStringLiteral("cert.pem")); }
    QString databaseName() const { return QStringLiteral("nivolo"); }
    static QByteArray passwordOf(const QString& user) { return user.toUtf8() + "pw"; }
    // Options with which `user` connects to this server as the client `client`, keeping fetched assets
    // in `assetFolder`.
    nvl::cloud::PostgresCloudBackend::Options clientOptions(const QString& user, const QString& client,
                                                            const QString& assetFolder) const;
    // Runs SQL as the superuser over the local socket; empty on success, else psql's message.
    QString superuserSql(const QString& sql, const QString& database = QStringLiteral("nivolo")) const;

private:
    PostgresTestServer() = default;
    QString psql(const QStringList& arguments) const;

    QTemporaryDir m_folder;
    QString m_binaries;
    int m_port = 0;
    QProcess* m_server = nullptr;
};
