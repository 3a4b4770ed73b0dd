/*
 * Builds and runs a private PostgreSQL cluster inside one temporary folder and removes both with
 * the object. start() goes through fixed stages that rely on the ones before: find the binaries,
 * make the key and certificate, hand the folder to the server's OS user, run initdb, tighten the
 * access rules, launch the server, then create the database, schema and roles. A stage that fails
 * writes its reason to whyNot and returns null, and the half-built object cleans up through its
 * destructor. Administration goes over the Unix socket in that folder, clients over TCP.
 */
#include "PostgresTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The newest installed server's binaries; NIVOLO_PG_BINDIR overrides.
QString findBinaries()
{
    // When the variable is set, its folder is the sole candidate: a wrong value makes the search
    // fail rather than fall back to an installed server.
    const auto configured = qEnvironmentVariable("NIVOLO_PG_BINDIR");
    QStringList candidates;
    if (!configured.isEmpty()) {
        candidates.append(configured);
    } else {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        auto versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Compared as numbers, because as text "9" would come ahead of "16". A folder name that is
        // no number converts to 0 and goes last.
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const auto& version : versions) {
            candidates.append(root.filePath(version + QStringLiteral("/bin")));
        }
    }
    for (const auto& folder : candidates) {
        if (QFile::exists(folder + QStringLiteral("/initdb")) && QFile::exists(folder + QStringLiteral("/postgres")) &&
            QFile::exists(folder + QStringLiteral("/psql"))) {
            return folder;
        }
    }
    return {};
}

// Binds a socket to port 0 so that the kernel picks an unused port, reads the number back and
// closes the socket. The port is free again on return and another process could take it, so
// start() makes up to three attempts with a new one. Gives 0 when binding fails.
int freePort()
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(descriptor);
    return port;
}

// As root, the command runs as "postgres"; setpriv execs, so the process is the command itself.
QStringList asServerUser(const QString& program, const QStringList& arguments)
{
    if (::geteuid() != 0) {
        return QStringList{program} + arguments;
    }
    return QStringList{QStringLiteral("setpriv"),
                       QStringLiteral("--reuid=postgres"),
                       QStringLiteral("--regid=postgres"),
                       QStringLiteral("--init-groups"),
                       QStringLiteral("--"),
                       program} +
           arguments;
}

// Waits up to 60 seconds and succeeds only on a normal exit with code 0. `output` gets stdout and
// stderr together, whether or not the command worked, so that a caller can put it into its failure
// message.
bool run(const QStringList& command, const QString& folder, QString* output)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.first(), command.mid(1));
    const bool finished = process.waitForFinished(60000);
    *output = QString::fromLocal8Bit(process.readAll());
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Works from the top down, hidden entries included. start() needs it as root, because the key and
// certificate made so far belong to root while the server runs as "postgres".
void chownTree(const QString& path, uid_t uid, gid_t gid)
{
    (void)::chown(QFile::encodeName(path).constData(), uid, gid);
    QDir folder(path);
    for (const auto& entry : folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isDir()) {
            chownTree(entry.filePath(), uid, gid);
        } else {
            (void)::chown(QFile::encodeName(entry.filePath()).constData(), uid, gid);
        }
    }
}

} // namespace

std::unique_ptr<PostgresTestServer> PostgresTestServer::start(QString* whyNot)
{
    std::unique_ptr<PostgresTestServer> server(new PostgresTestServer);
    server->m_binaries = findBinaries();
    if (server->m_binaries.isEmpty()) {
        *whyNot =
            QStringLiteral("PostgreSQL server binaries (initdb, postgres, psql) not found under "
                           "/usr/lib/postgresql/*/bin or NIVOLO_PG_BINDIR; install the Debian package postgresql");
        return nullptr;
    }
    const auto folder = server->m_folder.path();
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                      QFileDevice::ExeOther);
    QString output;
    // The address goes into subjectAltName as an IP entry, since clients that verify fully compare
    // the host they connect to with it. -nodes leaves the key without a passphrase, so the server
    // can start unattended.
    if (!run({QStringLiteral("openssl"), QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
              QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
              QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
              QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
              QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem")},
             folder, &output)) {
        *whyNot = QStringLiteral("openssl could not make a certificate: ") + output;
        return nullptr;
    }
    // PostgreSQL refuses to start with a private key that others can read.
    QFile::setPermissions(folder + QStringLiteral("/key.pem"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (!user) {
            *whyNot = QStringLiteral("running as root and there is no \"postgres\" user to run the server as");
            return nullptr;
        }
        // Has to follow the certificate step and come before initdb, which as "postgres" must be
        // able to create the data folder in here.
        chownTree(folder, user->pw_uid, user->pw_gid);
    }
    const auto data = folder + QStringLiteral("/data");
    // Local trust lets psql() in over the socket without a password, while TCP logins need SCRAM.
    // --no-sync skips flushing to disk, which is wasted on a cluster that is thrown away.
    if (!run(asServerUser(server->m_binaries + QStringLiteral("/initdb"),
                          {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
                           QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
                           QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                           QStringLiteral("--no-sync")}),
             folder, &output)) {
        *whyNot = QStringLiteral("initdb failed: ") + output;
        return nullptr;
    }
    // TCP only with TLS.
    QFile hba(data + QStringLiteral("/pg_hba.conf"));
    if (hba.open(QIODevice::ReadOnly)) {
        auto rules = hba.readAll();
        hba.close();
        // The newline and the blank around "host" restrict the match to rules at the start of a
        // line: "host  all" becomes "hostssl  all", while "local" rules, comments and lines that
        // already say "hostssl" stay as they are.
        rules.replace("\nhost ", "\nhostssl ");
        if (hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            hba.write(rules);
            hba.close();
        }
    }
    for (int attempt = 0; attempt < 3 && !server->m_server; ++attempt) {
        server->m_port = freePort();
        auto* process = new QProcess;
        process->setWorkingDirectory(folder);
        // Truncated at each attempt, so the message after the loop quotes the last attempt's log.
        process->setStandardOutputFile(folder + QStringLiteral("/log"));
        process->setProcessChannelMode(QProcess::MergedChannels);
        const auto command = asServerUser(
            server->m_binaries + QStringLiteral("/postgres"),
            {QStringLiteral("-D"), data, QStringLiteral("-p"), QString::number(server->m_port), QStringLiteral("-k"),
             folder, QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"),
             QStringLiteral("fsync=off"), QStringLiteral("-c"), QStringLiteral("ssl=on"), QStringLiteral("-c"),
             QStringLiteral("ssl_cert_file=") + folder + QStringLiteral("/cert.pem"), QStringLiteral("-c"),
             QStringLiteral("ssl_key_file=") + folder + QStringLiteral("/key.pem")});
        process->start(command.first(), command.mid(1));
        if (!process->waitForStarted(10000)) {
            delete process;
            continue;
        }
        // libpq takes a host that begins with a slash as a socket folder, here the one given to
        // the server with -k. The byte arrays are named variables because `values` keeps bare
        // pointers into them.
        const QByteArray socketFolder = QFile::encodeName(folder);
        const QByteArray port = QByteArray::number(server->m_port);
        const char* keywords[] = {"host", "port", "dbname", "user", nullptr};
        const char* values[] = {socketFolder.constData(), port.constData(), "postgres", "postgres", nullptr};
        QElapsedTimer timer;
        timer.start();
        bool ready = false;
        // A process that has started does not accept connections yet, so it is pinged about every
        // 50 ms for up to 20 seconds.
        while (timer.elapsed() < 20000 && process->state() == QProcess::Running) {
            if (PQpingParams(keywords, values, 0) == PQPING_OK) {
                ready = true;
                break;
            }
            QThread::msleep(50);
        }
        if (ready) {
            // Set only for a server that answered, which also ends the retry loop; from here on
            // the destructor stops it.
            server->m_server = process;
        } else {
            process->kill();
            process->waitForFinished(5000);
            delete process;
        }
    }
    if (!server->m_server) {
        QFile log(folder + QStringLiteral("/log"));
        (void)log.open(QIODevice::ReadOnly);
        *whyNot = QStringLiteral("the PostgreSQL server did not start: ") + QString::fromLocal8Bit(log.readAll());
        return nullptr;
    }
    const auto schema = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/cloud/schema-1.sql");
    // Connects to "postgres" because "nivolo" does not exist yet. CREATE DATABASE cannot run
    // inside a transaction, so it is kept apart from the schema, which -1 applies as one
    // transaction.
    QString failure = server->superuserSql(QStringLiteral("CREATE DATABASE nivolo"), QStringLiteral("postgres"));
    if (failure.isEmpty()) {
        failure = server->psql(
            {QStringLiteral("-d"), QStringLiteral("nivolo"), QStringLiteral("-1"), QStringLiteral("-f"), schema});
    }
    if (failure.isEmpty()) {
        // The roles come after the schema, as IN ROLE fails unless nivolo_cloud_users exists. The
        // passwords follow the pattern that passwordOf() computes: "alice" gives "alicepw".
        failure = server->superuserSql(
            QStringLiteral("CREATE ROLE alice LOGIN PASSWORD 'alicepw' IN ROLE nivolo_cloud_users;"
                           " CREATE ROLE bob LOGIN PASSWORD 'bobpw' IN ROLE nivolo_cloud_users;"
                           " CREATE ROLE carol LOGIN PASSWORD 'carolpw' IN ROLE nivolo_cloud_users;"));
    }
    if (!failure.isEmpty()) {
        *whyNot = QStringLiteral("setting up the PostgreSQL server failed: ") + failure;
        return nullptr;
    }
    return server;
}

PostgresTestServer::~PostgresTestServer()
{
    // Runs before m_folder is destroyed, so the server has stopped using its data folder when that
    // is removed.
    if (m_server) {
        // Fast shutdown: SIGTERM would wait for every client to leave.
        ::kill(pid_t(m_server->processId()), SIGINT);
        if (!m_server->waitForFinished(15000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
        delete m_server;
    }
}

// -X ignores the user's psqlrc. ON_ERROR_STOP makes psql exit with a failure code at the first SQL
// error in a script, without which run() would not notice it.
QString PostgresTestServer::psql(const QStringList& arguments) const
{
    QString output;
    const QStringList command = QStringList{m_binaries + QStringLiteral("/psql"),
                                            QStringLiteral("-X"),
                                            QStringLiteral("-q"),
                                            QStringLiteral("-v"),
                                            QStringLiteral("ON_ERROR_STOP=1"),
                                            QStringLiteral("-h"),
                                            m_folder.path(),
                                            QStringLiteral("-p"),
                                            QString::number(m_port),
                                            QStringLiteral("-U"),
                                            QStringLiteral("postgres")} +
                                arguments;
    // Empty means success to the callers, so what a successful command printed is dropped and a
    // silent failure gets a text of its own.
    if (run(command, m_folder.path(), &output)) {
        return {};
    }
    return output.isEmpty() ? QStringLiteral("psql failed") : output;
}

QString PostgresTestServer::superuserSql(const QString& sql, const QString& database) const
{
    return psql({QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
}

nvl::cloud::PostgresCloudBackend::Options PostgresTestServer::clientOptions(const QString& user, const QString& client,
                                                                            const QString& assetFolder) const
{
    nvl::cloud::PostgresCloudBackend::Options options;
    options.host = host();
    options.port = port();
    options.databaseName = databaseName();
    options.userName = user;
    options.password = passwordOf(user);
    options.rootCertificatePath = rootCertificate();
    options.clientID = client;
    options.assetCacheFolder = assetFolder;
    return options;
}
