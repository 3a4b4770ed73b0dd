#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class NVLFeed;
class NVLServer;

namespace nvl::feedsettings {

// Where single uploads go on their server: the folder chosen inside a File Export site folder, the
// folder panel's start, and (for the HTML upload sheet) the server of each kind, its default folder
// and the web address the file will have.

// The server path of a folder chosen inside the site folder: the folder's components after the site
// folder's, joined with "/"; empty for the site folder itself. None when the folder is neither the
// site folder nor inside it (decided on canonical paths, links resolved).
std::optional<QString> serverPathForChosenFolder(const QString& siteFolder, const QString& folder);
// Where the folder panel starts: the site folder descended by each component of the server path,
// as far as those folders exist; a path that would lead out of the site folder starts at the site
// folder.
QString startFolderForServerPath(const QString& siteFolder, const QString& serverPath);

// The servers the HTML upload sheet offers.
enum class HTMLUploadServerKind : quint64 { Feed = 0, Enclosures = 1, Images = 2 };
// The server of a kind: the feed's, else the enclosure or image settings' own server; none for any
// other kind.
NVLServer* serverForKind(const NVLFeed* feed, quint64 kind);
// The default folder of a kind: the matching settings' server path.
QString defaultServerPathForKind(const NVLFeed* feed, quint64 kind);
// The enclosures (images) have a server of their own: their settings do not use the feed's server.
bool enablesEnclosuresServer(const NVLFeed* feed);
bool enablesImagesServer(const NVLFeed* feed);

// What the HTML upload sheet proposes for a file: the feed's server and folder, except that a
// picture goes into the images folder, on the images' own server when they have one; the file's
// name made safe for the server.
struct HTMLUploadProposal {
    quint64 serverKind = 0;
    QString serverPath;
    QString serverFilename;
};
HTMLUploadProposal proposalForFile(const NVLFeed* feed, const QUrl& fileURL);
// Whether the file is a picture, by its content (then its name).
bool isImageFile(const QUrl& fileURL);

// The web address the file will have: the web address's own path, the server path's components
// and the file name joined with single "/" separators, always beginning with "/". None without a
// web address.
QUrl previewServerURL(const QUrl& webAddress, const QString& serverPath, const QString& serverFilename);

} // namespace nvl::feedsettings
