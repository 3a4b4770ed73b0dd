// Uploading 200 files of 1 MB in one batch to each loopback server of scripts/with-test-servers.sh
// through its connection, against one curl process sending the same files over one connection to
// the same server: median of five runs each, printed as "ratio upload-PROTOCOL VALUE" (ours / curl's)
// for ftp, ftps, sftp, webdav and s3; then sftp, webdav and s3 again through a proxy that makes the
// round trip 20 ms ("upload-PROTOCOL-rtt20"; SFTP against OpenSSH's sftp -b), after checking that the
// proxy with no delay carries sftp -b as fast as a direct line ("proxy-pass-through-sftp", direct
// time over proxied, 0.9 or more). A protocol whose
// server variables are absent is left out. Each
// run overwrites the same remote files (radosgw's memory store holds 1 GiB). Run by hand:
//
//   scripts/with-test-servers.sh build/default/bench/upload_bench/upload_bench [files] [runs]

#include "connections/NVLAmazonS3Connection.h"
#include "connections/NVLPublishFileUpload.h"
#include "connections/NVLPublishLog.h"
#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLServerConnection.h"
#include "model/NVLLibraryObject.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Sorts its own copy, so the caller's list keeps its run order. The list must not be empty. Three
// times 3, 1, 2 sort to 1, 2, 3 and index 3 / 2 = 1 gives 2; with four values index 2 is taken,
// the upper of the two middle ones, with no averaging.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// An unset variable and one set to nothing both come back as an empty string, and the callers
// below treat both as "server not running".
QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// Ends a real event loop (the connection's reports hop to the GUI thread per file and per chunk;
// polling would add its own sleeps).
class BatchDelegate final : public NVLServerConnectionDelegate {
public:
    QEventLoop loop;
    // Remembers a report that came before loop.exec() was entered. Quitting a loop that is not
    // running has no effect, so without this flag the caller would wait for an end that has
    // already gone by.
    bool ended = false;
    // Stays empty after a finished or a cancelled batch; only the error report fills it, and
    // measure() takes a filled value as a failed run.
    std::optional<nvl::Error> error;
    void connectionDidEncounterError(NVLServerConnection*, const nvl::Error& e) override
    {
        error = e;
        end();
    }
    void connectionDidFinishUploading(NVLServerConnection*) override { end(); }
    void connectionDidCancel(NVLServerConnection*) override { end(); }

private:
    void end()
    {
        // Set before quit(), so the flag holds whether or not the loop is running at this moment.
        ended = true;
        loop.quit();
    }
};

// One row of the protocol table in main(): how to set up our side and how to build curl's command
// for the same server and folder. The two functions hold references to locals of main(), so a
// Target must not outlive them.
struct Target {
    QString name;
    qint64 protocol = 0;
    QString variable;     // present when the server runs
    QString remoteFolder; // where the files go, as the connection names it
    // Called by measure() on a newly inserted server object whose protocol is already set; fills
    // in the address, port and login.
    std::function<void(NVLServer*)> configure;
    // curl's arguments for the files (bare names, curl runs in their folder); empty: curl cannot.
    std::function<QStringList(const QStringList&)> curlArguments;
};

// Makes curl's upload glob: f000.bin and f001.bin become {f000.bin,f001.bin}. One -T with this
// glob sends the files one after another to a single URL, and as that URL ends in a slash, curl
// appends each file's name to it. Names with commas or braces would break the pattern; the
// generated ones have neither.
QString curlGlob(const QStringList& names)
{
    return QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}');
}

// A -K file of one block per file: options do not carry over "next".
QString writeS3CurlConfig(const QString& path, const QString& folder, const QStringList& names, QString endpoint = {})
{
    // An empty endpoint means the server itself; the delayed S3 measurement passes the proxy's
    // host and port instead.
    if (endpoint.isEmpty()) {
        endpoint = env("NIVOLO_TEST_S3_ENDPOINT");
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    for (qsizetype index = 0; index < names.size(); ++index) {
        // The separator goes between blocks only: three files give block, next, block, next,
        // block. Each block has to repeat the login, the signing and the headers, because curl
        // starts afresh after "next".
        if (index > 0) {
            file.write("next\n");
        }
        // The headers the connection sends, its MD5 computed here beforehand.
        const QByteArray md5 = NVLAmazonS3Connection::generateMD5SumForFile(QDir(folder).filePath(names.at(index)));
        // All five values go into one arg() call, which replaces the markers in a single pass.
        // Chained calls would search the values already inserted, so a key containing something
        // like %5 would be altered. The bucket stands in the host name, as in
        // nvl-bench.HOST:PORT/bench/f000.bin.
        const QString block =
            QStringLiteral("url = \"http://nvl-bench.%1/bench/%2\"\nupload-file = \"%2\"\n"
                           "aws-sigv4 = \"aws:amz:us-east-1:s3\"\nuser = \"%3:%4\"\n"
                           "header = \"x-amz-content-sha256: UNSIGNED-PAYLOAD\"\nheader = \"x-amz-acl: public-read\"\n"
                           "header = \"Content-Md5: %5\"\nsilent\nshow-error\noutput = /dev/null\n")
                .arg(endpoint, names.at(index), env("NIVOLO_TEST_S3_ACCESS_KEY"), env("NIVOLO_TEST_S3_SECRET_KEY"),
                     QString::fromLatin1(md5));
        file.write(block.toUtf8());
    }
    return path;
}

// The time runs from just before the program starts until it has exited, so process start, login
// and teardown all count. The folder becomes the working directory, which is why the argument
// lists can use bare file names. *seconds is written even when the result is false.
bool runProgram(const QString& program, const QStringList& arguments, const QString& folder, double* seconds)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Passes the program's error output straight to ours, so its own message appears ahead of the
    // "failed" line below; its standard output is not shown.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    // -1 waits without a limit; the default of 30 seconds would cut off a large batch over the
    // delayed line.
    process.waitForFinished(-1);
    *seconds = double(timer.nsecsElapsed()) / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed (%d)\n", qUtf8Printable(program), process.exitCode());
        return false;
    }
    return true;
}

bool runCurl(const QStringList& arguments, const QString& folder, double* seconds)
{
    return runProgram(QStringLiteral("curl"), arguments, folder, seconds);
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to exist before the first QEventLoop or QProcess is used, as both rely on the
    // application's event handling.
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int runs = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    // Removed with everything in it when main() returns. Declared ahead of the store and the
    // context, so it is destroyed after them and the database file is not deleted while they still
    // exist.
    QTemporaryDir directory;
    if (!directory.isValid()) {
        std::fprintf(stderr, "No scratch folder.\n");
        return 1;
    }
    // Both variables are set before the model is loaded and the store opened, so that whatever
    // reads them later finds the scratch folder and not the user's own data.
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_DATA_HOME", directory.filePath(QStringLiteral("data")).toUtf8());
    // In place before the first setPassword() below.
    nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
    auto model = NVLLibraryObject::loadLibraryModel();
    if (!model) {
        std::fprintf(stderr, "No model.\n");
        return 1;
    }
    auto store = nvl::PersistentStore::open(directory.filePath(QStringLiteral("Library.sqlite")), *model);
    if (!store) {
        std::fprintf(stderr, "No store.\n");
        return 1;
    }
    nvl::ManagedObjectContext context(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    context.setPersistentStore(*store);
    // One log serves every connection. Each gets a pointer to it, so it has to outlive them all;
    // measure() empties it before each run.
    NVLPublishLog log;

    // The files, in their own folder, with bare names for curl.
    const QString files = directory.filePath(QStringLiteral("files"));
    QDir().mkpath(files);
    QStringList names;
    // Left uninitialised because fill() overwrites the whole block before each write.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (int index = 0; index < count; ++index) {
        // Pads to three digits, so index 7 gives f007.bin; from 1000 on the number simply grows
        // longer and the names stay unique.
        const QString name = QStringLiteral("f%1.bin").arg(index, 3, 10, QLatin1Char('0'));
        // Gives each file one repeated letter, starting over after 26: index 0 is all a, index 25
        // all z, index 26 all a again.
        block.fill(char('a' + index % 26));
        QFile file(QDir(files).filePath(name));
        // A short write counts as a failure too, since a smaller file would make the transfer
        // times meaningless.
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size()) {
            std::fprintf(stderr, "Cannot write the files.\n");
            return 1;
        }
        names.append(name);
    }

    // Shared by our SFTP connection and by OpenSSH's sftp. It gets the server's own port here; the
    // proxies' ports are appended once they are known.
    const QString knownHosts = directory.filePath(QStringLiteral("known_hosts"));
    if (!env("NIVOLO_TEST_SFTP_PORT").isEmpty()) {
        QFile hostKey(env("NIVOLO_TEST_SFTP_HOST_KEY"));
        QFile known(knownHosts);
        if (hostKey.open(QIODevice::ReadOnly) && known.open(QIODevice::WriteOnly)) {
            const QList<QByteArray> fields = hostKey.readAll().trimmed().split(' ');
            known.write("[127.0.0.1]:" + env("NIVOLO_TEST_SFTP_PORT").toUtf8() + ' ' + fields.value(0) + ' ' +
                        fields.value(1) + '\n');
        }
    }
    const QUrl ftp(env("NIVOLO_TEST_FTP_URL"));
    // Used for both ftp and ftps: the address, port and login are the same and only the protocol
    // number set by measure() differs. Just the port is taken from the URL; the host is always
    // 127.0.0.1.
    const auto configureFTP = [&](NVLServer* server) {
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        server->setPort(ftp.port());
        server->setUserName(env("NIVOLO_TEST_FTP_USER"));
        server->setPassword(env("NIVOLO_TEST_FTP_PASSWORD"));
        server->ftpSettings()->setUsePassiveMode(true);
        server->ftpSettings()->setUseEPSV(true);
        server->ftpSettings()->setVerifyPeerCertificate(false);
    };
    const QString ftpLogin = env("NIVOLO_TEST_FTP_USER") + QLatin1Char(':') + env("NIVOLO_TEST_FTP_PASSWORD");
    // These addresses are put together even when a server's variables are absent. That does no
    // harm, as the loop over the targets skips such a server before its address is used.
    const QString ftpURL = QStringLiteral("ftp://127.0.0.1:%1/bench/").arg(ftp.port());
    const QString sftpURL =
        QStringLiteral("sftp://127.0.0.1:%1%2/bench/").arg(env("NIVOLO_TEST_SFTP_PORT"), env("NIVOLO_TEST_SFTP_HOME"));
    const QString webDAVURL = env("NIVOLO_TEST_WEBDAV_URL") + QStringLiteral("/bench/");

    // The lambdas capture by reference and run only later, inside measure(), so everything they
    // name has to stay alive until the last measurement. The ftp and ftps rows depend on the same
    // variable and are therefore measured or left out together.
    const QList<Target> targets = {
        {QStringLiteral("ftp"), NVLServer::FTPProtocol, QStringLiteral("NIVOLO_TEST_FTP_URL"), QStringLiteral("/bench"),
         configureFTP,
         [&](const QStringList& list) {
             return QStringList{QStringLiteral("-sS"),
                                QStringLiteral("--ftp-create-dirs"),
                                QStringLiteral("-u"),
                                ftpLogin,
                                QStringLiteral("-T"),
                                curlGlob(list),
                                ftpURL};
         }},
        {QStringLiteral("ftps"), NVLServer::FTPWithTLSProtocol, QStringLiteral("NIVOLO_TEST_FTP_URL"),
         QStringLiteral("/bench"), configureFTP,
         // TLS 1.2 as the connection speaks it: over TLS 1.3, curl loses vsftpd's session on a data
         // connection now and then (522, 426) and cannot finish 200 files.
         [&](const QStringList& list) {
             // The URL keeps the ftp scheme: curl logs in on the plain port and --ssl-reqd makes
             // it switch to TLS there, failing if the server will not.
             return QStringList{QStringLiteral("-sS"),
                                QStringLiteral("--ftp-create-dirs"),
                                QStringLiteral("--ssl-reqd"),
                                QStringLiteral("--tls-max"),
                                QStringLiteral("1.2"),
                                QStringLiteral("-k"),
                                QStringLiteral("-u"),
                                ftpLogin,
                                QStringLiteral("-T"),
                                curlGlob(list),
                                ftpURL};
         }},
        {QStringLiteral("sftp"), NVLServer::SFTPProtocol, QStringLiteral("NIVOLO_TEST_SFTP_PORT"),
         env("NIVOLO_TEST_SFTP_HOME") + QStringLiteral("/bench"),
         [&](NVLServer* server) {
             server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
             server->setPort(env("NIVOLO_TEST_SFTP_PORT").toInt());
             server->setUserName(env("NIVOLO_TEST_SFTP_USER"));
             server->setPassword(env("NIVOLO_TEST_SFTP_PASSWORD"));
         },
         [&](const QStringList& list) {
             return QStringList{QStringLiteral("-sS"),
                                QStringLiteral("-k"),
                                QStringLiteral("--ftp-create-dirs"),
                                QStringLiteral("-u"),
                                env("NIVOLO_TEST_SFTP_USER") + QLatin1Char(':') + env("NIVOLO_TEST_SFTP_PASSWORD"),
                                QStringLiteral("-T"),
                                curlGlob(list),
                                sftpURL};
         }},
        {QStringLiteral("webdav"), NVLServer::WebDAVProtocol, QStringLiteral("NIVOLO_TEST_WEBDAV_URL"),
         QStringLiteral("bench"),
         [&](NVLServer* server) {
             server->webDAVSettings()->setAddressURL(QUrl(env("NIVOLO_TEST_WEBDAV_URL")));
             server->setUserName(env("NIVOLO_TEST_WEBDAV_USER"));
             server->setPassword(env("NIVOLO_TEST_WEBDAV_PASSWORD"));
         },
         [&](const QStringList& list) {
             return QStringList{QStringLiteral("-sS"),
                                QStringLiteral("-o"),
                                QStringLiteral("/dev/null"),
                                QStringLiteral("-u"),
                                env("NIVOLO_TEST_WEBDAV_USER") + QLatin1Char(':') + env("NIVOLO_TEST_WEBDAV_PASSWORD"),
                                QStringLiteral("-T"),
                                curlGlob(list),
                                webDAVURL};
         }},
        {QStringLiteral("s3"), NVLServer::AmazonS3Protocol, QStringLiteral("NIVOLO_TEST_S3_ENDPOINT"),
         QStringLiteral("/bench"),
         [&](NVLServer* server) {
             NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
             settings->setCustomEndpoint(env("NIVOLO_TEST_S3_ENDPOINT"));
             settings->setUseHTTPSForEndpoint(false);
             settings->setBucket(QStringLiteral("nvl-bench"));
             server->setUserName(env("NIVOLO_TEST_S3_ACCESS_KEY"));
             server->setPassword(env("NIVOLO_TEST_S3_SECRET_KEY"));
         },
         [&](const QStringList& list) {
             // The configuration file is written anew, with the MD5 sums of all files, each time
             // this list is asked for. That happens while runCurl's arguments are evaluated,
             // before its clock starts, so the hashing is not charged to curl.
             return QStringList{QStringLiteral("-K"),
                                writeS3CurlConfig(directory.filePath(QStringLiteral("s3.curl")), files, list)};
         }},
    };

    // Counts the measurements that printed a ratio; it decides the exit code.
    int measured = 0;
    // Ours against the reference, median of `runs` each, as "ratio upload-LABEL".
    const auto measure = [&](const QString& label, qint64 protocol, const std::function<void(NVLServer*)>& configure,
                             const QString& remoteFolder, const std::function<bool(double*)>& reference) {
        // Each call makes its own server object, so settings from one measurement cannot leak into
        // the next.
        auto* server = context.insertNewObject<NVLServer>(NVLServer::entityName());
        server->setProtocol(protocol);
        configure(server);
        // The bucket here and the WebDAV folder below are made outside any timing and on the
        // direct address, even for the runs through a proxy. The result is not looked at, since on
        // a second measurement they are already there. FTP and SFTP need no such step: their
        // reference commands create the folder themselves.
        if (protocol == NVLServer::AmazonS3Protocol) {
            // The bucket, made with curl itself.
            QProcess make;
            make.start(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                        QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"), QStringLiteral("--user"),
                        env("NIVOLO_TEST_S3_ACCESS_KEY") + QLatin1Char(':') + env("NIVOLO_TEST_S3_SECRET_KEY"),
                        QStringLiteral("-H"),
                        QStringLiteral("x-amz-content-sha256: "
                                       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
                        QStringLiteral("-X"), QStringLiteral("PUT"),
                        QStringLiteral("http://nvl-bench.%1/").arg(env("NIVOLO_TEST_S3_ENDPOINT"))});
            make.waitForFinished(-1);
        } else if (protocol == NVLServer::WebDAVProtocol) {
            QProcess make;
            make.start(QStringLiteral("curl"),
                       {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-u"),
                        env("NIVOLO_TEST_WEBDAV_USER") + QLatin1Char(':') + env("NIVOLO_TEST_WEBDAV_PASSWORD"),
                        QStringLiteral("-X"), QStringLiteral("MKCOL"), webDAVURL});
            make.waitForFinished(-1);
        }
        // Built once and handed to every run of this measurement, each entry naming the same
        // remote file as the reference command does.
        NVLPublishFileUploads uploads;
        for (const QString& name : names) {
            auto upload = std::make_shared<NVLPublishFileUpload>();
            upload->setFileURL(QUrl::fromLocalFile(QDir(files).filePath(name)));
            upload->pathOnServer = remoteFolder + QLatin1Char('/') + name;
            upload->createServerPathIfNeccessary = true;
            uploads.append(upload);
        }
        QList<double> ours;
        QList<double> theirs;
        // One untimed reference run first, so that every timed run overwrites files that are there.
        double warmUp = 0;
        // A failure here gives up this measurement before any run of ours; the caller carries on
        // with the next one and the count stays as it was.
        if (!reference(&warmUp)) {
            return;
        }
        // Ours and the reference take turns within each run, so a slow spell of the machine tends
        // to fall on both and not on one side's median alone.
        for (int run = 0; run < runs; ++run) {
            // A fresh delegate for each run, since the ended flag and the error are never reset.
            // Declared before the connection, so it is destroyed after it and the connection's
            // handle goes first.
            BatchDelegate delegate;
            // Leaves only this run's dialogue in the log, which is what gets printed if the upload
            // fails.
            log.clearLog();
            auto connection = NVLServerConnection::connectionForServer(server, &log);
            // Only an SFTP connection passes the cast; for the other protocols it gives null and
            // the step is skipped.
            if (auto* secure = dynamic_cast<NVLSecureFTPConnection*>(connection.get())) {
                secure->setKnownHostsPath(knownHosts);
            }
            connection->setDelegate(&delegate);
            QElapsedTimer timer;
            timer.start();
            const bool started = connection->writeFiles(uploads).value_or(false);
            // The batch may have ended inside writeFiles() already. Entering the loop then would
            // wait for ever, because its quit() has come and gone.
            if (started && !delegate.ended) {
                delegate.loop.exec();
            }
            if (!started || delegate.error) {
                // The end of the dialogue says where it went wrong.
                QCoreApplication::processEvents();
                const QStringList lines = log.text().split(QLatin1Char('\n'));
                std::fprintf(
                    stderr, "%s\n",
                    qUtf8Printable(lines.mid(std::max<qsizetype>(0, lines.size() - 150)).join(QLatin1Char('\n'))));
                std::fprintf(stderr, "%s: our upload failed: %s\n", qUtf8Printable(label),
                             qUtf8Printable(delegate.error ? delegate.error->debugDescription() : QString()));
                return;
            }
            // Taken before disconnect(), so closing our connection is not counted, whereas the
            // reference's time includes the exit of its process.
            ours.append(double(timer.nsecsElapsed()) / 1e9);
            connection->disconnect();
            double seconds = 0;
            if (!reference(&seconds)) {
                return;
            }
            theirs.append(seconds);
        }
        std::fprintf(stderr, "%s: ours %.3f s, reference %.3f s (medians of %d)\n", qUtf8Printable(label), median(ours),
                     median(theirs), runs);
        // Below 1 means ours was faster: 2.0 s against 2.5 s prints 0.800. Only ratio lines go to
        // standard output; everything else goes to the error output, so the figures can be picked
        // out by a script.
        std::printf("ratio upload-%s %.3f\n", qUtf8Printable(label), median(ours) / median(theirs));
        // Standard output is held back in a buffer when it goes to a pipe or file; flushing brings
        // each figure out as soon as it is known.
        std::fflush(stdout);
        ++measured;
    };

    // A missing server or a failed measurement does not stop the others.
    for (const Target& target : targets) {
        if (env(target.variable.toLatin1().constData()).isEmpty()) {
            std::fprintf(stderr, "%s: server not running, left out\n", qUtf8Printable(target.name));
            continue;
        }
        measure(target.name, target.protocol, target.configure, target.remoteFolder,
                [&](double* seconds) { return runCurl(target.curlArguments(names), files, seconds); });
    }

    // The same over a line with a round trip of 20 ms (10 ms each way, no bandwidth limit), through
    // scripts/fault-tcp-proxy.py in front of the server: SFTP against OpenSSH's sftp -b, WebDAV and
    // S3 against one curl process on one connection with the login's scheme given up front.
    const auto startProxy = [](QProcess& proxy, int port, int delay = 10) {
        proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proxy.start(QStringLiteral("python3"),
                    {QStringLiteral(NIVOLO_SOURCE_DIR "/scripts/fault-tcp-proxy.py"), QString::number(port),
                     QStringLiteral("delay"), QString::number(delay)});
        if (!proxy.waitForStarted() || !proxy.waitForReadyRead(10000)) {
            return 0;
        }
        return proxy.readLine().trimmed().toInt();
    };
    if (!env("NIVOLO_TEST_SFTP_PORT").isEmpty()) {
        QProcess proxy;
        // Two proxies run side by side in front of the same server: this one adds the distance,
        // the other has a delay of 0 and shows what the detour itself costs.
        const int port = startProxy(proxy, env("NIVOLO_TEST_SFTP_PORT").toInt());
        QProcess passing;
        const int passingPort = startProxy(passing, env("NIVOLO_TEST_SFTP_PORT").toInt(), 0);
        QFile hostKey(env("NIVOLO_TEST_SFTP_HOST_KEY"));
        // Opened with Append below, because the line for the direct port is still needed by the
        // pass-through check.
        QFile known(knownHosts);
        if (port > 0 && passingPort > 0 && hostKey.open(QIODevice::ReadOnly) && known.open(QIODevice::Append)) {
            const QList<QByteArray> fields = hostKey.readAll().trimmed().split(' ');
            // The proxies hand on the same server's key, but a client looks it up by the port it
            // dialled, so each proxy port needs its own line.
            for (const int proxied : {port, passingPort}) {
                known.write("[127.0.0.1]:" + QByteArray::number(proxied) + ' ' + fields.value(0) + ' ' +
                            fields.value(1) + '\n');
            }
            // Writes the buffered lines to disk before sftp, a separate process, reads the file.
            known.close();
            const QString remote = env("NIVOLO_TEST_SFTP_HOME") + QStringLiteral("/bench");
            QFile batch(directory.filePath(QStringLiteral("sftp.batch")));
            if (batch.open(QIODevice::WriteOnly)) {
                // The leading dash tells sftp to go on if the command fails. Without it the batch
                // would abort on every run after the first, when the folder already exists.
                batch.write(QStringLiteral("-mkdir %1\n").arg(remote).toUtf8());
                for (const QString& name : names) {
                    batch.write(QStringLiteral("put %1 %2/%1\n").arg(name, remote).toUtf8());
                }
                // Closed here for the same reason as the known_hosts file: sftp must find the
                // whole batch on disk.
                batch.close();
            }
            // Only the port varies, so the direct line and both proxies get the same command. The
            // login uses a key because sftp -b cannot answer a password prompt; BatchMode makes it
            // fail at once where it would otherwise ask.
            const auto sftpArguments = [&](int through) {
                return QStringList{QStringLiteral("-q"),
                                   QStringLiteral("-b"),
                                   batch.fileName(),
                                   QStringLiteral("-P"),
                                   QString::number(through),
                                   QStringLiteral("-i"),
                                   env("NIVOLO_TEST_SFTP_KEYS") + QStringLiteral("/id_ed25519"),
                                   QStringLiteral("-o"),
                                   QStringLiteral("IdentitiesOnly=yes"),
                                   QStringLiteral("-o"),
                                   QStringLiteral("BatchMode=yes"),
                                   QStringLiteral("-o"),
                                   QStringLiteral("UserKnownHostsFile=") + knownHosts,
                                   env("NIVOLO_TEST_SFTP_USER") + QStringLiteral("@127.0.0.1")};
            };
            // The proxy with no delay against the direct line, both with OpenSSH's sftp, in turn:
            // what it costs of itself is what the figure below would wrongly count as distance.
            // Which of the two goes first alternates, so that neither always finds the server and
            // the page cache warmed by the other.
            QList<double> direct;
            QList<double> proxied;
            for (int run = 0; run < runs; ++run) {
                // Run 0 yields {false, true}, direct first and then the proxy; run 1 yields {true,
                // false}, the other way round.
                for (const bool throughProxy : {run % 2 == 1, run % 2 == 0}) {
                    double seconds = 0;
                    const int through = throughProxy ? passingPort : env("NIVOLO_TEST_SFTP_PORT").toInt();
                    // A failed run is left out of its list and the loop goes on, so the two
                    // medians may rest on different numbers of runs.
                    if (runProgram(QStringLiteral("sftp"), sftpArguments(through), files, &seconds)) {
                        (throughProxy ? proxied : direct).append(seconds);
                    }
                }
            }
            if (!direct.isEmpty() && !proxied.isEmpty()) {
                // Direct time over proxied time, so a proxy that costs nothing gives 1 and a
                // slower one less: 0.95 s against 1.00 s prints 0.950. A value under 0.9 only adds
                // a note to the line; the delayed measurement below still runs.
                const double passThrough = median(direct) / median(proxied);
                std::fprintf(stderr, "sftp -b direct %.3f s, through the proxy with no delay %.3f s (medians of %d)\n",
                             median(direct), median(proxied), runs);
                std::printf("ratio proxy-pass-through-sftp %.3f%s\n", passThrough,
                            passThrough < 0.9 ? " (below 0.9: the proxy stalls of itself)" : "");
                std::fflush(stdout);
            }
            const QStringList arguments = sftpArguments(port);
            measure(
                QStringLiteral("sftp-rtt20"), NVLServer::SFTPProtocol,
                [&](NVLServer* server) {
                    server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
                    server->setPort(port);
                    server->setUserName(env("NIVOLO_TEST_SFTP_USER"));
                    server->setPassword(env("NIVOLO_TEST_SFTP_PASSWORD"));
                },
                remote, [&](double* seconds) { return runProgram(QStringLiteral("sftp"), arguments, files, seconds); });
        }
        // The proxies do not end by themselves. Waiting after kill() lets each process be gone
        // before its QProcess is destroyed.
        proxy.kill();
        proxy.waitForFinished();
        passing.kill();
        passing.waitForFinished();
    }
    if (!env("NIVOLO_TEST_WEBDAV_URL").isEmpty()) {
        QProcess proxy;
        QUrl address(env("NIVOLO_TEST_WEBDAV_URL"));
        const int port = startProxy(proxy, address.port());
        if (port > 0) {
            // Changes only the port, so the scheme, host and path stay those of the server. It has
            // to come before the folder address is built from it, and the server's settings below
            // read the same changed address.
            address.setPort(port);
            const QString folder = address.toString() + QStringLiteral("/bench/");
            const QStringList arguments{QStringLiteral("-sS"),
                                        QStringLiteral("-o"),
                                        QStringLiteral("/dev/null"),
                                        QStringLiteral("--basic"),
                                        QStringLiteral("-u"),
                                        env("NIVOLO_TEST_WEBDAV_USER") + QLatin1Char(':') +
                                            env("NIVOLO_TEST_WEBDAV_PASSWORD"),
                                        QStringLiteral("-T"),
                                        curlGlob(names),
                                        folder};
            measure(
                QStringLiteral("webdav-rtt20"), NVLServer::WebDAVProtocol,
                [&](NVLServer* server) {
                    server->webDAVSettings()->setAddressURL(address);
                    server->setUserName(env("NIVOLO_TEST_WEBDAV_USER"));
                    server->setPassword(env("NIVOLO_TEST_WEBDAV_PASSWORD"));
                },
                QStringLiteral("bench"), [&](double* seconds) { return runCurl(arguments, files, seconds); });
        }
        proxy.kill();
        proxy.waitForFinished();
    }
    if (!env("NIVOLO_TEST_S3_ENDPOINT").isEmpty()) {
        QProcess proxy;
        const QString endpoint = env("NIVOLO_TEST_S3_ENDPOINT");
        // The port is the part after the last colon, the host everything before it: localhost:9000
        // gives 9000 here and localhost below, and a proxy on port 40001 makes the new endpoint
        // localhost:40001.
        const int port = startProxy(proxy, endpoint.section(QLatin1Char(':'), -1).toInt());
        if (port > 0) {
            const QString proxied =
                endpoint.section(QLatin1Char(':'), 0, -2) + QLatin1Char(':') + QString::number(port);
            // Written once, before measure() starts, and used for the warm-up and all runs. It has
            // its own file name and carries the proxy's endpoint, so that curl takes the same
            // detour as our connection.
            const QStringList arguments{
                QStringLiteral("-K"),
                writeS3CurlConfig(directory.filePath(QStringLiteral("s3-rtt20.curl")), files, names, proxied)};
            measure(
                QStringLiteral("s3-rtt20"), NVLServer::AmazonS3Protocol,
                [&](NVLServer* server) {
                    NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
                    settings->setCustomEndpoint(proxied);
                    settings->setUseHTTPSForEndpoint(false);
                    settings->setBucket(QStringLiteral("nvl-bench"));
                    server->setUserName(env("NIVOLO_TEST_S3_ACCESS_KEY"));
                    server->setPassword(env("NIVOLO_TEST_S3_SECRET_KEY"));
                },
                QStringLiteral("/bench"), [&](double* seconds) { return runCurl(arguments, files, seconds); });
        }
        proxy.kill();
        proxy.waitForFinished();
    }
    nvl::Keychain::setCurrentBackend(nullptr);
    // Success needs just one printed ratio. If every server was absent or every measurement
    // failed, the exit code is 1, so an empty result does not pass for a good one.
    return measured > 0 ? 0 : 1;
}
