#pragma once

#include "model/NVLBookmarkedURL.h"
#include "model/NVLFeedValidation.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/generated/NVLFileUploadAccessors.h"

#include "platform/foundation/Error.h"

class NVLFeed;
class NVLFeedAssetPublishingSettings;

// A local file the program uploads for the user (an enclosure, a transcript, the channel image,
// podcast artwork, a chapter image): the file as a bookmark, its name and folder on the server,
// the server (its own, or normally that of the matching asset publishing settings), whether it
// goes up with the next publish, and the public URL it will have there.
//
// There is no file presenter on this system: whenever the upload validates (which is when the
// editors and publishing look at it), a file whose modification date changed since it was last
// read is taken in again (presentedItemDidChange). Validation itself only reads.
class NVLFileUpload : public NVLFileUploadAccessors, public NVLSecureResourceHandling, public NVLFeedValidation {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLFileUploadErrorDomain");
    enum ErrorCode { TemporaryFileError = 10001 };

    NVLFileUpload();
    ~NVLFileUpload() override;

    // A file the user chose on this computer: also sets localFilename, a server-safe
    // serverFilename and the file's dates.
    void setFileURL(const QVariant& value) override;
    QUrl localFileURL() const { return fileURL().toUrl(); }

    // The folder below the server root: the stored one, else the kind's settings decide.
    QString serverPath() const override;
    // An absent or empty folder is stored as an empty string: the server root, whatever the
    // settings say.
    void setServerPath(const QString& value) override;
    // The folder stored on the upload; a null string when none is stored.
    QString storedServerPath() const;

    // The upload's own server, else that of the kind's settings.
    NVLServer* effectiveServer() const;
    // The asset settings that decide server and folder for this kind; null for the base class.
    NVLFeedAssetPublishingSettings* assetPublishingSettings() const;
    // The feed whose item, channel or attributes own the upload.
    NVLFeed* owningFeed() const;

    // The public URL of the uploaded file, from the server's web address, else from the feed's
    // channel link.
    QUrl serverFileURL() const;
    // Server path, folder and file name joined for the connections.
    QString pathOnServer() const;
    bool canManuallyEditPath() const;
    // For a local-folder server: where the file is copied. Refused when the folder or file name,
    // as stored or read from a file, would lead out of the site folder.
    [[nodiscard]] nvl::Result<QString> localExportDestinationPath() const;

    // For images that exist only as data in the library: a file named localFilename in a folder
    // named after the identifier in the temporary folder; empty when either is missing or unsafe.
    QUrl temporaryUploadFileURL() const;
    [[nodiscard]] nvl::Result<QUrl> temporaryUploadFileURLFromData(const QByteArray& data);
    // What to upload when the bookmark does not resolve.
    virtual QUrl fallbackUploadFileURL();

    // After a successful publish of the file; records the file's modification date and size and
    // where it went, as they are now.
    virtual void updateAfterPublishing();

    // Where the file goes: the server's protocol, address and account, the path on it and the
    // public URL. Another server, protocol, folder or web address gives another destination.
    QString destination() const;
    // A file sent before whose destination, modification date or size changed since it was last
    // sent is marked to go up with the next publish; answers whether it was marked. An upload sent
    // before these were recorded takes today's values as those sent.
    bool markForUploadWhenChangedSinceUpload();

    bool validate() override;

    QUrl presentedItemURL() const { return localFileURL(); }
    // Reads the file's dates again when the file is reachable.
    virtual void presentedItemDidChange();
    // presentedItemDidChange when the file is reachable and its modification date differs from the
    // one last read: what an enclosure took from an unchanged file (and the user edited) stays.
    void checkForFileChange();

    void stopAccessingSecureResources() override;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

    // Whether the file exists and can be read.
    static bool isFileReachable(const QUrl& fileURL);
    // Whether the folder (not the same item) contains the file, links resolved.
    static bool folderContainsFile(const QUrl& folderURL, const QUrl& fileURL);

protected:
    // Key paths from the upload to its asset settings and to its feed; empty for the base class.
    virtual QString assetPublishingSettingsKeyPath() const { return {}; }
    virtual QString owningFeedKeyPath() const { return {}; }
    // Whether the owner holds image data that can be uploaded in place of the file.
    virtual bool ownerHoldsCachedImageData() const { return false; }
    virtual QByteArray ownerCachedImageData() const { return {}; }

    // The folder of a transcript or chapter image: the settings' folder, with a subfolder named
    // after the item's enclosure file when `unique`; stores the folder-creation flag to match.
    QString serverPathForEnclosureFolder(bool unique, const QUrl& enclosureURL) const;
    // The cached image data written as the temporary upload file, when the file is not reachable.
    QUrl fileURLOrTemporaryFileFromCachedImage();
    // Removes the file, or for a file in its own folder below `folder` that folder too, and then
    // deletes this upload; only for files the program made below that folder.
    void removeLocalFileInsideFolder(const QUrl& folder, bool removeContainingFolder);

    QVariant decodeValueForKey(const QString& key) const override;

private:
    void recordUploadedFile();

    NVLBookmarkedURL m_bookmarkedFileURL;
};
