/*
 * Gives a test a fresh folder under the HTTP server's root, and runs a Python script to judge how
 * clients read what is later served there. Checking a feed against an expectation and comparing a
 * copy with its original differ just in the arguments they hand to the same process run. The exit
 * code decides the result, and the script's output is kept in m_report until the next run replaces
 * it, so the report has to be read before another check.
 */
#include "RoadChecker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

RoadChecker::Site RoadChecker::makeSite(const QString& name)
{
    const QString root = qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT");
    const QString base = qEnvironmentVariable("NIVOLO_TEST_HTTP_URL");
    // Without both variables there is no server to publish to; the empty folder makes isValid()
    // false.
    if (root.isEmpty() || base.isEmpty()) {
        return {};
    }
    // Runs side by side share the server: each site has a name of its own.
    const QString unique =
        QStringLiteral("%1-%2").arg(name).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString folder = root + u'/' + unique;
    if (!QDir().mkpath(folder)) {
        return {};
    }
    // Set after the folder is made, since the umask may have narrowed what mkpath gave.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return {folder, base + QStringLiteral("/files/") + unique};
}

bool RoadChecker::check(const QString& feedUrl, const QJsonObject& expected)
{
    // The folder is deleted on return, which is late enough because run() waits for the script.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("expected.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(expected).toJson()) < 0) {
        m_report = QStringLiteral("Cannot write %1").arg(path);
        return false;
    }
    // Closing flushes the buffered text before the other process opens the file.
    file.close();
    return run({feedUrl, path}, feedUrl);
}

bool RoadChecker::compare(const QString& originalUrl, const QString& copyUrl)
{
    return run({QStringLiteral("--compare"), originalUrl, copyUrl}, copyUrl);
}

bool RoadChecker::run(const QStringList& arguments, const QString& what)
{
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    // Debian's interpreter: the readers are Debian's packages.
    checker.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(NIVOLO_ROAD_CHECKER)} + arguments);
    // This is false for a failed start as well as for a timeout; errorString() tells which.
    if (!checker.waitForFinished(120000)) {
        m_report = QStringLiteral("The checker did not end: %1").arg(checker.errorString());
        checker.kill();
        checker.waitForFinished();
        return false;
    }
    m_report = QString::fromUtf8(checker.readAll());
    // A crashed process has no meaningful exit code, so the status is asked first.
    if (checker.exitStatus() != QProcess::NormalExit || checker.exitCode() != 0) {
        m_report = QStringLiteral("The clients read %1 otherwise:\n%2").arg(what, m_report);
        return false;
    }
    return true;
}

QString RoadChecker::sha256OfFile(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The file is hashed as a stream; an unreadable one gives an empty string.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

QJsonObject RoadChecker::channel(const QString& title, const QString& link, const QString& description)
{
    return {
        {QStringLiteral("title"), title}, {QStringLiteral("link"), link}, {QStringLiteral("description"), description}};
}
