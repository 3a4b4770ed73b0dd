/*
 * Tracks one file that is to be uploaded: where it lies locally, which server, folder and public
 * address it gets, and whether it must go up again. The file is held as a bookmark, while server
 * and folder fall back from the upload's own values to the asset settings found through a key
 * path. After publishing, updateAfterPublishing() records the destination, date and size that were
 * sent; markForUploadWhenChangedSinceUpload() later compares the present state with that record
 * and sets the upload flag. When the file cannot be reached, image data cached by the owner can be
 * written to a temporary file and sent instead.
 */
#include "model/publishing/NVLFileUpload.h"

#include "model/NVLSecurityScopedBookmark.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/publishing/NVLFeedAssetPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"
#include "text/StringExtensions.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

Q_LOGGING_CATEGORY(lcFileUpload, "nivolo.model.fileupload")

namespace {

// Compared with the server's protocol() to recognise a server that is a local folder.
constexpr qint64 LocalFolderProtocol = 3;

const QString FileURLKey = QStringLiteral("fileURL");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// Safe as one component of a path: a temporary file name must stay inside its folder.
bool isSinglePathComponent(const QString& name)
{
    // Only the exact names "." and ".." are refused, so "..notes.txt" still passes.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

QDateTime utc(const QDateTime& date)
{
    // An invalid date, such as a birth time the file system does not report, stays a null date.
    return date.isValid() ? date.toTimeZone(QTimeZone::utc()) : QDateTime();
}

// The bookmark-backed fileURL.
const NVLBookmarkedURL::Property BookmarkedFileURL{
    {"Cannot resolve fileURL: %1", "Cannot start accessing fileURL", "Cannot create bookmark data for file upload: %1"},
    [](const nvl::ManagedObject& owner) { return static_cast<const NVLFileUpload&>(owner).fileURLData(); },
    [](nvl::ManagedObject& owner, const QByteArray& data) { static_cast<NVLFileUpload&>(owner).setFileURLData(data); },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // Qualified to reach the generated setter; the override would pass the URL to the bookmark
        // again and reset names and dates.
        static_cast<NVLFileUpload&>(owner).NVLFileUploadAccessors::setFileURL(url);
    }};

} // namespace

NVLFileUpload::NVLFileUpload() : m_bookmarkedFileURL(this, BookmarkedFileURL)
{
}

NVLFileUpload::~NVLFileUpload() = default;

// ---- the local file

QVariant NVLFileUpload::decodeValueForKey(const QString& key) const
{
    if (key == FileURLKey) {
        return m_bookmarkedFileURL.resolve();
    }
    return NVLFileUploadAccessors::decodeValueForKey(key);
}

// Takes names and dates from the file before handing the URL to the bookmark. A URL that is not a
// local file leaves the names and dates as they were, and a local file that does not exist updates
// only the names.
void NVLFileUpload::setFileURL(const QVariant& value)
{
    const QUrl url = value.toUrl();
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        setLocalFilename(info.fileName());
        setServerFilename(StringExtensions::stringSanitizedForOnlineFileName(info.fileName()));
        if (info.exists()) {
            setDateFileCreated(utc(info.birthTime()));
            setDateFileModified(utc(info.lastModified()));
        }
    }
    m_bookmarkedFileURL.setURL(url);
}

void NVLFileUpload::stopAccessingSecureResources()
{
    m_bookmarkedFileURL.stopAccessing();
}

// Reads the file's dates again. An unreachable file leaves the recorded dates untouched, so a
// volume that is briefly absent does not erase them.
void NVLFileUpload::presentedItemDidChange()
{
    const QUrl url = localFileURL();
    if (!isFileReachable(url)) {
        return;
    }
    const QFileInfo info(url.toLocalFile());
    // Without a birth time from the file system, the creation date recorded earlier is kept.
    if (const QDateTime created = utc(info.birthTime()); created.isValid()) {
        setDateFileCreated(created);
    }
    setDateFileModified(utc(info.lastModified()));
}

void NVLFileUpload::checkForFileChange()
{
    const QUrl url = localFileURL();
    if (!isFileReachable(url)) {
        return;
    }
    // Only the modification date is compared here; the size plays a part only in
    // markForUploadWhenChangedSinceUpload().
    if (utc(QFileInfo(url.toLocalFile()).lastModified()) != dateFileModified()) {
        presentedItemDidChange();
    }
}

bool NVLFileUpload::isFileReachable(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        return false;
    }
    const QFileInfo info(fileURL.toLocalFile());
    return info.exists() && info.isReadable();
}

// Compares canonical paths, so symbolic links and ".." are resolved first. A canonical path is
// empty for something that does not exist, which makes the answer false when either the folder or
// the file is missing.
bool NVLFileUpload::folderContainsFile(const QUrl& folderURL, const QUrl& fileURL)
{
    if (!folderURL.isLocalFile() || !fileURL.isLocalFile()) {
        return false;
    }
    const QString folder = QFileInfo(folderURL.toLocalFile()).canonicalFilePath();
    const QString file = QFileInfo(fileURL.toLocalFile()).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty()) {
        return false;
    }
    // The separator keeps "/media/show2/a.mp3" from counting as inside "/media/show". The folder
    // is not inside itself either.
    return file.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// ---- server, folder and addresses

QString NVLFileUpload::storedServerPath() const
{
    // Reads the primitive value to bypass the fallback in serverPath(). A null string means that
    // no folder is stored, which differs from a stored empty one.
    const QVariant stored = primitiveValue(QStringLiteral("serverPath"));
    return stored.isValid() ? stored.toString() : QString();
}

QString NVLFileUpload::serverPath() const
{
    const QVariant stored = primitiveValue(QStringLiteral("serverPath"));
    // Tests for a stored value, not for a non-empty one: a stored empty folder is a choice of its
    // own and must not fall back to the asset settings.
    if (stored.isValid()) {
        return stored.toString();
    }
    if (const NVLFeedAssetPublishingSettings* settings = assetPublishingSettings()) {
        return settings->serverPath();
    }
    return {};
}

void NVLFileUpload::setServerPath(const QString& value)
{
    // A null string is turned into an empty, non-null one, so that clearing the folder is passed
    // on as a value and not as the absence of one.
    NVLFileUploadAccessors::setServerPath(value.isEmpty() ? QStringLiteral("") : value);
}

NVLFeedAssetPublishingSettings* NVLFileUpload::assetPublishingSettings() const
{
    const QString keyPath = assetPublishingSettingsKeyPath();
    if (keyPath.isEmpty()) {
        return nullptr;
    }
    // The cast gives null when the key path leads to nothing or to an object of another type, so
    // callers must test the result.
    return dynamic_cast<NVLFeedAssetPublishingSettings*>(value(keyPath).value<nvl::ManagedObject*>());
}

NVLFeed* NVLFileUpload::owningFeed() const
{
    const QString keyPath = owningFeedKeyPath();
    if (keyPath.isEmpty()) {
        return nullptr;
    }
    return dynamic_cast<NVLFeed*>(value(keyPath).value<nvl::ManagedObject*>());
}

// The upload's own server wins; otherwise the asset settings decide. The result is null when
// neither names a server. Keep keyPathsForValuesAffectingValueForKey() in step with this order.
NVLServer* NVLFileUpload::effectiveServer() const
{
    if (NVLServer* own = server()) {
        return own;
    }
    const NVLFeedAssetPublishingSettings* settings = assetPublishingSettings();
    return settings != nullptr ? settings->effectiveServer() : nullptr;
}

// Tries the web address of the effective server first, then the link of the feed's channel, with
// the same folder and file name for both. Empty when there is no file name or when neither address
// is set.
QUrl NVLFileUpload::serverFileURL() const
{
    const QString filename = serverFilename();
    if (filename.isEmpty()) {
        return {};
    }
    const QString folder = serverPath();
    if (const NVLServer* target = effectiveServer()) {
        if (const QUrl webAddress = target->webAddress(); !webAddress.isEmpty()) {
            return NVLServerPaths::publicURL(webAddress, folder, filename);
        }
    }
    // Without a web address the file is expected beside the feed's web site.
    if (const NVLFeed* feed = owningFeed(); feed != nullptr && feed->channel() != nullptr) {
        if (const QUrl link = feed->channel()->link(); !link.isEmpty()) {
            return NVLServerPaths::publicURL(link, folder, filename);
        }
    }
    return {};
}

QString NVLFileUpload::pathOnServer() const
{
    const NVLServer* target = effectiveServer();
    // The server's own path comes first, then the upload's folder, then the file name. Without a
    // server the first part is a null string.
    return NVLServerPaths::pathByAppendingComponents(target != nullptr ? target->path() : QString(), serverPath(),
                                                     serverFilename());
}

bool NVLFileUpload::canManuallyEditPath() const
{
    const NVLServer* target = effectiveServer();
    // Without a server nothing prescribes the folder, so it stays editable.
    return target == nullptr || target->protocol() != LocalFolderProtocol;
}

nvl::Result<QString> NVLFileUpload::localExportDestinationPath() const
{
    // The site folder serves as the base here, where pathOnServer() starts from the server's
    // path().
    return NVLServerPaths::localPathInFolder(NVLServerPaths::siteFolderPath(effectiveServer()), serverPath(),
                                             serverFilename());
}

// ---- temporary upload files

QUrl NVLFileUpload::temporaryUploadFileURL() const
{
    const QString folderName = identifier();
    const QString filename = localFilename();
    // Both come from the library, which may have come from elsewhere: neither may name a path.
    if (!isValidIdentifier(folderName) || !isSinglePathComponent(filename)) {
        return {};
    }
    // In the process's own temporary folder: a predictable folder in the shared one could be put
    // there by someone else, and it is emptied before each use.
    const QString temporaryFolder = nvl::FileUtilities::privateTemporaryFolder();
    if (temporaryFolder.isEmpty()) {
        return {};
    }
    // Built from the identifier and the local name alone, so repeated calls give the same URL
    // while those stay unchanged. That is how updateAfterPublishing() finds the file again.
    // Nothing is created here.
    return QUrl::fromLocalFile(temporaryFolder + u'/' + folderName + u'/' + filename);
}

// Writes the data to the location given by temporaryUploadFileURL() and returns that URL. Each
// failure is logged and returned as an error: no usable name, a folder that cannot be created, or
// a failed write.
nvl::Result<QUrl> NVLFileUpload::temporaryUploadFileURLFromData(const QByteArray& data)
{
    const QUrl url = temporaryUploadFileURL();
    if (url.isEmpty()) {
        qCWarning(lcFileUpload).noquote()
            << QStringLiteral("Cannot generate temp upload file URL because either identifier localFilename is "
                              "nil: %1")
                   .arg(objectID().uriRepresentation());
        return nvl::Unexpected(
            nvl::Error(ErrorDomain, TemporaryFileError, translated("Cannot generate temporary upload filename.")));
    }
    const QString path = url.toLocalFile();
    const QString folder = QFileInfo(path).path();
    // The folder belongs to this upload's identifier, so clearing it also removes a file left from
    // an earlier attempt under a different name.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        const nvl::Error error = nvl::Error::posix(errno, folder);
        qCWarning(lcFileUpload).noquote()
            << QStringLiteral("Couldn't create temporary directory for upload: %1").arg(error.debugDescription());
        return nvl::Unexpected(error);
    }
    if (auto written = nvl::FileUtilities::writeFileAtomically(path, data); !written) {
        qCWarning(lcFileUpload).noquote()
            << QStringLiteral("Couldn't write temporary data for upload: %1").arg(written.error().debugDescription());
        return nvl::Unexpected(written.error());
    }
    return url;
}

QUrl NVLFileUpload::fallbackUploadFileURL()
{
    return localFileURL();
}

// Prefers the real file and writes the owner's image data to a temporary file only when the real
// one cannot be reached. Empty when there is no image data either, or when writing it failed. A
// file made here stays until updateAfterPublishing() removes it or a later write replaces it.
QUrl NVLFileUpload::fileURLOrTemporaryFileFromCachedImage()
{
    const QUrl url = localFileURL();
    if (isFileReachable(url)) {
        return url;
    }
    if (const QByteArray data = ownerCachedImageData(); !data.isEmpty()) {
        if (auto written = temporaryUploadFileURLFromData(data)) {
            return *written;
        }
    }
    return {};
}

// ---- after publishing

void NVLFileUpload::updateAfterPublishing()
{
    setUploadNextTime(false);
    setDateLastUploaded(nvl::Clock::system().now().toTimeZone(QTimeZone::utc()));
    // Records what was sent as the baseline for markForUploadWhenChangedSinceUpload().
    recordUploadedFile();
    if (const QUrl temporary = temporaryUploadFileURL(); !temporary.isEmpty()) {
        if (QFileInfo::exists(temporary.toLocalFile())) {
            // Removes the whole folder named after the identifier, not just the file in it.
            QDir(QFileInfo(temporary.toLocalFile()).path()).removeRecursively();
        }
    }
}

void NVLFileUpload::recordUploadedFile()
{
    // Taken from the settings as they are now, so this must run before server, folder or name are
    // changed after an upload.
    setUploadedDestination(destination());
    const QUrl url = localFileURL();
    if (isFileReachable(url)) {
        const QFileInfo info(url.toLocalFile());
        setUploadedFileDate(utc(info.lastModified()));
        setUploadedFileSize(info.size());
    } else {
        // Sent from the owner's image data: there is no file to compare with later.
        setUploadedFileDate(QDateTime());
        setUploadedFileSize(0);
    }
}

// Joins protocol, server URL, user name, path on the server and public URL into one string, one
// per line, so that a single comparison notices a change in any of them. Empty without a server.
// The strings are stored and compared later, so a new order or format would make earlier uploads
// look moved.
QString NVLFileUpload::destination() const
{
    const NVLServer* target = effectiveServer();
    if (target == nullptr) {
        return {};
    }
    return QStringList{QString::number(target->protocol()), target->URL().toString(QUrl::FullyEncoded),
                       target->userName(), pathOnServer(), serverFileURL().toString(QUrl::FullyEncoded)}
        .join(u'\n');
}

// Sets the upload flag when destination or file differ from what was last sent, and returns true
// only when this call set it. An upload that is already flagged, or was never sent, returns false
// and is left alone.
bool NVLFileUpload::markForUploadWhenChangedSinceUpload()
{
    if (uploadNextTime() || !dateLastUploaded().isValid()) {
        return false;
    }
    // The owner (an enclosure's length) follows a file that changed since it was last read.
    checkForFileChange();
    const QUrl url = localFileURL();
    const bool reachable = isFileReachable(url);
    const QFileInfo info(reachable ? url.toLocalFile() : QString());
    const QString now = destination();
    bool changed = false;
    // An upload with no recorded destination takes the present one as its baseline and does not
    // count as moved.
    if (uploadedDestination().isEmpty()) {
        setUploadedDestination(now);
    } else if (uploadedDestination() != now) {
        changed = true;
    }
    // A file that cannot be reached does not count as changed, so its absence alone never triggers
    // an upload.
    if (reachable && !changed) {
        // With no recorded file date there is nothing to compare with, so the present date and
        // size become the baseline without an upload.
        if (!uploadedFileDate().isValid()) {
            setUploadedFileDate(utc(info.lastModified()));
            // Either difference is enough: with an equal date, a size of 1200 against a recorded
            // 1000 still marks the file.
            setUploadedFileSize(info.size());
        } else if (utc(info.lastModified()) != uploadedFileDate() || info.size() != uploadedFileSize()) {
            changed = true;
        }
    }
    if (changed) {
        setUploadNextTime(true);
    }
    return changed;
}

// Deletes the local file and then this record, but only when the file lies inside the given
// folder; otherwise both stay.
void NVLFileUpload::removeLocalFileInsideFolder(const QUrl& folder, bool removeContainingFolder)
{
    const QUrl file = localFileURL();
    if (!folderContainsFile(folder, file)) {
        return;
    }
    const QString filePath = QFileInfo(file.toLocalFile()).canonicalFilePath();
    const QString containingFolder = QFileInfo(filePath).path();
    const QString baseFolder = QFileInfo(folder.toLocalFile()).canonicalFilePath();
    // Only a folder of its own below the base folder goes, never the base folder itself.
    if (removeContainingFolder && containingFolder != baseFolder) {
        // Takes everything else in that folder along. With base "/media" and file
        // "/media/show/one/a.mp3", "/media/show/one" goes and "/media/show" stays.
        QDir(containingFolder).removeRecursively();
    } else {
        QFile::remove(filePath);
    }
    // Comes last because it deletes this very object; callers must not use the upload after this
    // method.
    if (nvl::ManagedObjectContext* context = managedObjectContext()) {
        // Its own context, which never refuses it.
        (void)context->deleteObject(this);
    }
}

// ---- folders of transcripts and chapter images

QString NVLFileUpload::serverPathForEnclosureFolder(bool unique, const QUrl& enclosureURL) const
{
    const NVLFeedAssetPublishingSettings* settings = assetPublishingSettings();
    QString folder = settings != nullptr ? settings->serverPath() : QString();
    // Reading the folder decides whether the connection must create it.
    auto* self = const_cast<NVLFileUpload*>(this);
    if (!unique) {
        self->setCreateServerPathIfNeccessary(false);
        return folder;
    }
    // From here on the result is non-null, even when no settings supply a folder. The branch above
    // returns the settings' value unchanged, null included.
    if (folder.isNull()) {
        folder = QStringLiteral("");
    }
    // Decoded and cut at the last dot only: "My%20Show.12.mp3" gives "My Show.12". When no name
    // comes out, the plain folder is returned, still with the flag set.
    const QString enclosureFilename = QFileInfo(enclosureURL.path(QUrl::FullyDecoded)).completeBaseName();
    if (!enclosureURL.isEmpty() && !enclosureFilename.isEmpty()) {
        folder = NVLServerPaths::pathByAppendingComponents(folder, QString(), enclosureFilename);
    }
    self->setCreateServerPathIfNeccessary(true);
    return folder;
}

// ---- validation

bool NVLFileUpload::validate()
{
    QVariantMap errors;
    // A file that is not due for upload is not examined, and its earlier errors are cleared by the
    // empty map below.
    if (uploadNextTime()) {
        checkForFileChange();
        const QUrl url = localFileURL();
        if (!isFileReachable(url)) {
            const QByteArray data = fileURLData();
            // Resolved here only to learn why the file is unreachable, so that a file chosen on
            // another computer gets its own message.
            auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(data);
            if (!data.isEmpty() && !resolved &&
                resolved.error().code() == NVLSecurityScopedBookmark::OtherComputerError) {
                errors.insert(FileURLKey, translated("The file was chosen on another computer. Choose it again to "
                                                     "publish it from this computer."));
            } else {
                errors.insert(FileURLKey, translated("The file cannot be found or accessed."));
            }
        } else if (nvl::FileUtilities::isURLInTrash(url)) {
            errors.insert(FileURLKey, translated("The file is in the Trash."));
        }
        // The owner's image data can go up in place of the file.
        if (ownerHoldsCachedImageData()) {
            errors.remove(FileURLKey);
        }
    }
    // Replaces the previous errors on each run, so an error that no longer applies disappears.
    setErrors(errors);
    return errors.isEmpty();
}

// ---- observation

QVariant NVLFileUpload::valueForKey(const QString& key) const
{
    // An empty URL is reported as no value, so observers see null instead of an empty QUrl.
    const auto urlValue = [](const QUrl& url) { return url.isEmpty() ? QVariant() : QVariant(url); };
    if (key == u"serverFileURL") {
        return urlValue(serverFileURL());
    }
    if (key == u"pathOnServer") {
        return pathOnServer();
    }
    if (key == u"canManuallyEditPath") {
        return canManuallyEditPath();
    }
    if (key == u"effectiveServer") {
        // Wrapped as the base pointer type, the same type that the key path lookups in this class
        // unpack.
        return QVariant::fromValue(static_cast<nvl::ManagedObject*>(effectiveServer()));
    }
    if (key == u"temporaryUploadFileURL") {
        return urlValue(temporaryUploadFileURL());
    }
    if (key == u"presentedItemURL") {
        return urlValue(presentedItemURL());
    }
    return NVLFileUploadAccessors::valueForKey(key);
}

// Names what each computed key depends on, so that observers are told when one of those values
// changes. The lists mirror the fallbacks in the getters; a source missing here would leave
// observers with an outdated value.
QStringList NVLFileUpload::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    const QString settings = assetPublishingSettingsKeyPath();
    // A key of the effective server, through every object that decides which server that is.
    const auto serverKeys = [&settings](const QString& serverKey) {
        // With settings under "s" and the key "path", this gives server.path, s.useFeedServer,
        // s.server.path and s.feedPublishingSettings.server.path. Without settings only the first
        // remains.
        QStringList paths{QStringLiteral("server.") + serverKey};
        if (!settings.isEmpty()) {
            paths << settings + QStringLiteral(".useFeedServer") << settings + QStringLiteral(".server.") + serverKey
                  << settings + QStringLiteral(".feedPublishingSettings.server.") + serverKey;
        }
        return paths;
    };
    if (key == u"effectiveServer") {
        // The identifier stands for the server as a whole: it differs once another server takes
        // its place.
        return serverKeys(QStringLiteral("identifier"));
    }
    // Needed because serverPath() falls back to the folder of the asset settings when the upload
    // stores none.
    if (key == u"serverPath" && !settings.isEmpty()) {
        return {settings + QStringLiteral(".serverPath")};
    }
    if (key == u"serverFileURL") {
        QStringList paths = serverKeys(QStringLiteral("webAddress"));
        paths << QStringLiteral("serverPath") << QStringLiteral("serverFilename");
        if (const QString feed = owningFeedKeyPath(); !feed.isEmpty()) {
            // The channel link is the fallback address in serverFileURL(), so a new link can
            // change the result.
            paths << feed + QStringLiteral(".channel.link");
        }
        return paths;
    }
    if (key == u"pathOnServer") {
        return serverKeys(QStringLiteral("path")) << QStringLiteral("serverPath") << QStringLiteral("serverFilename");
    }
    if (key == u"canManuallyEditPath") {
        return serverKeys(QStringLiteral("protocol"));
    }
    if (key == u"temporaryUploadFileURL") {
        return {QStringLiteral("identifier"), QStringLiteral("localFilename")};
    }
    if (key == u"presentedItemURL") {
        // The presented item follows the file, so choosing another file must announce both.
        return {FileURLKey};
    }
    return NVLFileUploadAccessors::keyPathsForValuesAffectingValueForKey(key);
}
