/*
 * Holds the decisions of the server forms that need no widgets: which details and options go with
 * a protocol, whether a password can be entered, and which folders and names are accepted. The
 * functions keep no state and can be called in any order. The two refusal functions answer with a
 * message to show, or with nothing when the text is accepted.
 */
#include "feedsettingscore/ServerViewRules.h"

#include "model/publishing/NVLServer.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace nvl::feedsettings {

ServerDetailsKind detailsKindForProtocol(qint64 protocol)
{
    // Tested before the switch, so all protocols that count as FTP compatible share one kind of
    // details.
    if (NVLServer::isProtocolFTPCompatible(protocol)) {
        return ServerDetailsKind::FTP;
    }
    switch (protocol) {
    case NVLServer::FileExportProtocol:
        return ServerDetailsKind::FileExport;
    case NVLServer::AmazonS3Protocol:
        return ServerDetailsKind::AmazonS3;
    case NVLServer::WebDAVProtocol:
        return ServerDetailsKind::WebDAV;
    default:
        return ServerDetailsKind::Unknown;
    }
}

ServerOptionsSheet optionsSheetForProtocol(qint64 protocol)
{
    switch (protocol) {
    case NVLServer::FTPProtocol:
    case NVLServer::FTPWithTLSProtocol:
        return ServerOptionsSheet::FTP;
    case NVLServer::SFTPProtocol:
        return ServerOptionsSheet::SFTP;
    case NVLServer::AmazonS3Protocol:
        return ServerOptionsSheet::AmazonS3;
    // File export, WebDAV and unknown protocols have no options sheet.
    default:
        return ServerOptionsSheet::None;
    }
}

bool canEnterPassword(qint64 protocol, bool usePasswordlessSSH)
{
    // The passwordless flag matters for SFTP only; with another protocol it is ignored, even if
    // still set.
    return !(protocol == NVLServer::SFTPProtocol && usePasswordlessSSH);
}

QString serverBrowserUnavailableReason()
{
    return QCoreApplication::translate("ServerViewRules",
                                       "Browsing the server comes with publishing; type the folder for now.");
}

bool isInsideSiteFolder(const QString& siteFolder, const QString& folder)
{
    const QString site = QFileInfo(siteFolder).canonicalFilePath();
    const QString candidate = QFileInfo(folder).canonicalFilePath();
    // A canonical path is empty when the file does not exist, so a missing folder on either side
    // counts as outside.
    if (site.isEmpty() || candidate.isEmpty()) {
        return false;
    }
    if (candidate == site) {
        return true;
    }
    // The closing slash makes the match end at a whole folder name: "/www" becomes "/www/", which
    // "/www2" does not start with. The root "/" already ends in one, and a second would match
    // nothing.
    const QString prefix = site.endsWith(QLatin1Char('/')) ? site : site + QLatin1Char('/');
    return candidate.startsWith(prefix);
}

std::optional<QString> refusalOfTypedServerPath(const QString& typed)
{
    const QStringList parts = typed.split(QLatin1Char('/'));
    // Whole path components are compared, so "a/../b" is refused while "a..b" passes.
    if (parts.contains(QStringLiteral(".."))) {
        return QCoreApplication::translate("ServerViewRules",
                                           "A folder cannot hold “..”: it would lead out of the site folder.");
    }
    return std::nullopt;
}

std::optional<QString> refusalOfTypedFileName(const QString& typed)
{
    if (typed.contains(QLatin1Char('/')) || typed == QLatin1String("..") || typed == QLatin1String(".")) {
        return QCoreApplication::translate("ServerViewRules", "A file name cannot hold “/” or be “..”.");
    }
    return std::nullopt;
}

} // namespace nvl::feedsettings
