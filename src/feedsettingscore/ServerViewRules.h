#pragma once

#include <QString>

#include <optional>

namespace nvl::feedsettings {

// Which details form shows a server's protocol: the first that handles it. One form serves FTP,
// SFTP and FTP with SSL/TLS, so switching among them keeps its fields.
enum class ServerDetailsKind { FTP, FileExport, AmazonS3, WebDAV, Unknown };
ServerDetailsKind detailsKindForProtocol(qint64 protocol);

// Which option sheet a protocol offers, if any.
enum class ServerOptionsSheet { None, FTP, SFTP, AmazonS3 };
ServerOptionsSheet optionsSheetForProtocol(qint64 protocol);

// A password can be typed unless the server is SFTP with passwordless SSH on.
bool canEnterPassword(qint64 protocol, bool usePasswordlessSSH);

// Why a Choose… button that browses a server is not offered (a sheet given no browser).
QString serverBrowserUnavailableReason();

// Whether a folder lies inside the File Export site folder, decided on canonical paths (symbolic
// links resolved): the site folder itself, or a path that begins with it followed by "/"
// ("/home/u/site2" is not inside "/home/u/site"). False when either cannot be resolved.
bool isInsideSiteFolder(const QString& siteFolder, const QString& folder);

// A folder or file name typed for a server path that would leave the site folder: one holding a
// ".." component, or an absolute path. The message says why; none when the name is fine.
std::optional<QString> refusalOfTypedServerPath(const QString& typed);
std::optional<QString> refusalOfTypedFileName(const QString& typed);

} // namespace nvl::feedsettings
