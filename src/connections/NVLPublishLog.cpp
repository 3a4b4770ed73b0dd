#include "connections/NVLPublishLog.h"

#include "connections/ConnectionsLogging.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"

#include "platform/foundation/UserDefaults.h"

#include <QMetaObject>
#include <QSaveFile>

namespace {

const QString ServerDebugKey = QStringLiteral("ServerDebug");

QString yesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace

NVLPublishLog::NVLPublishLog(QObject* parent) : QObject(parent) {}

void NVLPublishLog::writeLineToLog(const QString& line)
{
    QMetaObject::invokeMethod(
        this, [this, text = line + QLatin1Char('\n')] { writeStringToLog(text); }, Qt::QueuedConnection);
}

void NVLPublishLog::writeStringToLog(const QString& text)
{
    m_text += text;
    if (nvl::UserDefaults::standardUserDefaults().boolForKey(ServerDebugKey)) {
        qCInfo(lcConnections).noquote() << text;
    }
    Q_EMIT textAppended(text);
}

void NVLPublishLog::clearLog()
{
    m_text.clear();
}

nvl::Result<void> NVLPublishLog::writePublishLogToURL(const QUrl& url) const
{
    QSaveFile file(url.toLocalFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(m_text.toUtf8()) < 0 || !file.commit()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                                          file.errorString(), {{nvl::ErrorKey::FilePath, url.toLocalFile()}}));
    }
    return nvl::ok();
}

void NVLPublishLog::startLogForServer(const NVLServer* server)
{
    if (!server) {
        return;
    }
    const qint64 protocol = server->protocol();
    const bool ftpFamily = NVLServer::isProtocolFTPCompatible(protocol);
    const bool ftp = protocol == NVLServer::FTPProtocol || protocol == NVLServer::FTPWithTLSProtocol;
    writeLineToLog(QStringLiteral("**********"));
    writeLineToLog(QStringLiteral("Opening connection to %1").arg(server->displayName()));
    writeLineToLog(QStringLiteral("Web Site Address: %1").arg(server->webAddress().toString()));
    const NVLFTPServerSettings* ftpSettings = server->ftpSettings();
    if (ftpFamily) {
        writeLineToLog(QStringLiteral("Server Address: %1").arg(ftpSettings ? ftpSettings->address() : QString()));
        const qint64 port = server->port() == 0 ? NVLServer::standardPortForProtocol(protocol) : server->port();
        writeLineToLog(QStringLiteral("Port: %1").arg(port));
        writeLineToLog(QStringLiteral("User Name: %1").arg(server->userName()));
        if (server->isPasswordRequired()) {
            writeLineToLog(
                QStringLiteral("Password Saved: %1").arg(server->savePassword() ? QStringLiteral("YES") : QStringLiteral("NO")));
        }
    }
    if (protocol == NVLServer::SFTPProtocol) {
        const NVLSFTPServerSettings* sftp = server->sftpSettings();
        const bool passwordless = sftp && sftp->usePasswordlessSSH();
        writeLineToLog(QStringLiteral("Use Passwordless SSH: %1").arg(yesNo(passwordless)));
        if (passwordless) {
            writeLineToLog(QStringLiteral("Keys Passphrase Saved: %1").arg(yesNo(sftp->saveKeysPassphrase())));
        }
    }
    if (ftp && ftpSettings) {
        const bool passive = ftpSettings->usePassiveMode();
        writeLineToLog(QStringLiteral("Use Passive Mode: %1").arg(yesNo(passive)));
        if (passive) {
            writeLineToLog(QStringLiteral("Use EPSV: %1").arg(yesNo(ftpSettings->useEPSV())));
        } else {
            writeLineToLog(QStringLiteral("Use EPRT: %1").arg(yesNo(ftpSettings->useEPRT())));
        }
        writeLineToLog(QStringLiteral("Reuse Connections: %1").arg(yesNo(ftpSettings->reuseConnections())));
        writeLineToLog(QStringLiteral("Keep Alive: %1").arg(yesNo(ftpSettings->keepAlive())));
        if (protocol == NVLServer::FTPWithTLSProtocol) {
            writeLineToLog(QStringLiteral("Verify Certificates: %1").arg(yesNo(ftpSettings->verifyPeerCertificate())));
        }
    }
    if (ftpFamily) {
        const QString path = server->path();
        writeLineToLog(path.isEmpty() ? QStringLiteral("Site Root: Empty") : QStringLiteral("Site Root: %1").arg(path));
    }
    if (protocol == NVLServer::FileExportProtocol) {
        writeLineToLog(QStringLiteral("Site Folder: %1").arg(server->path()));
    }
    writeLineToLog(QStringLiteral("***"));
}
