#pragma once

#include "model/NVLBookmarkedURL.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/generated/NVLFeedAssetPublishingSettingsAccessors.h"

class NVLServer;

// Where one kind of a feed's files (enclosures, images or transcripts) goes: the feed's server
// or a server of its own, and the folder on it.
class NVLFeedAssetPublishingSettings : public NVLFeedAssetPublishingSettingsAccessors,
                                       public NVLSecureResourceHandling {
public:
    NVLFeedAssetPublishingSettings();
    ~NVLFeedAssetPublishingSettings() override;

    // Each concrete kind creates its own server.
    void awakeFromInsert() override;

    // The kind's own server; none for this abstract base.
    virtual NVLServer* server() const { return nullptr; }
    // The feed's server while useFeedServer is on, else the own server.
    NVLServer* effectiveServer() const;
    // The folder below the server's root: for a local-folder server the chosen folder relative
    // to the site folder (the feed's folder when none is chosen and the feed's server is used);
    // else the stored folder, or the feed's when none is stored and the feed's server is used.
    QString serverPath() const override;
    // The public URL of the folder; ends with "/" when it has components besides the root.
    QUrl folderURL() const;
    // False for a local-folder server, whose folder is chosen in a folder panel.
    bool canManuallyEditPath() const;

    // The folder chosen inside a local site folder; kept as a bookmark.
    void setFileExportServerPathURL(const QVariant& value) override;
    QUrl chosenFolderURL() const { return fileExportServerPathURL().toUrl(); }
    void stopAccessingSecureResources() override;

    // "typedServerPath": the folder as the person typed it, empty while the destination follows
    // the feed's folder (a local folder's shows the chosen one); writing an empty one follows
    // the feed's folder again.
    QVariant valueForKey(const QString& key) const override;
    nvl::Result<void> setValueForKey(const QString& key, const QVariant& value) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;

private:
    NVLBookmarkedURL m_bookmarkedFolderURL;
};
