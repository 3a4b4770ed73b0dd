#pragma once

#include "model/NVLBookmarkedURL.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/generated/NVLFeedPublishingSettingsAccessors.h"

#include "platform/foundation/Error.h"

class NVLDevice;

// How and where a feed is published: the feed file's server, folder and name and the public URL
// that gives, the destinations of its enclosures, images and transcripts, pings, WebSub hubs,
// weblog posting, the post-publishing script, enclosure redirects and future items.
class NVLFeedPublishingSettings final : public NVLFeedPublishingSettingsAccessors, public NVLSecureResourceHandling {
public:
    // What a feed does with items dated in the future.
    enum FutureItemsAction : qint64 { PublishAtOnce = 0, PublishWhenDue = 1, PublishAutomaticallyWhenDue = 2 };

    // Placeholders of the redirect preview while the feed has no address or no redirect service.
    static const QUrl PlaceholderSiteURL;
    static const QUrl PlaceholderRedirectURL;

    NVLFeedPublishingSettings();
    ~NVLFeedPublishingSettings() override;

    // Creates the feed file's server, the weblog and the three asset settings, each with its own
    // server.
    void awakeFromInsert() override;

    // The stored name; when there is none, the channel title made safe for a web server with
    // ".xml" appended, which is then kept. Empty while the title gives no name.
    QString serverFilename() const override;
    // For a local-folder server the chosen folder relative to the site folder (none when no
    // folder is chosen); otherwise the stored folder.
    QString serverPath() const override;

    // The folder chosen inside a local site folder; kept as a bookmark.
    void setFileExportServerPathURL(const QVariant& value) override;
    QUrl chosenFolderURL() const { return fileExportServerPathURL().toUrl(); }
    void stopAccessingSecureResources() override;

    // The public URL of the published feed file; empty without a file name or a web address.
    QUrl feedURL() const;
    bool canEditServerPath() const;
    // Whether every server the feed publishes to is complete. Each server's validation refreshes
    // its errors, which tell the reason.
    bool canPublishFeed() const;
    // For a local-folder server: where the feed file is copied. Refused when the folder or the
    // file name, as stored or read from a file, would lead out of the site folder.
    [[nodiscard]] nvl::Result<QString> localExportDestinationPath() const;

    // Only the owner of a shared feed decides how its future items are published.
    bool canChangeFutureItemsAction() const;
    QString futureItemsActionWarningMessage() const;
    // The message for a feed that is (or is not) the user's own, given the library's scheduling
    // computer (none when no computer is named).
    static QString futureItemsActionWarningMessage(qint64 action, bool isLocalRecord,
                                                   const NVLDevice* scheduledFeedsDevice);

    bool isPostingToWordPress() const;
    // How an enclosure URL will look behind the redirect service; empty without redirects or with
    // the analytics prefix, which takes precedence.
    QString redirectedEnclosurePreviewURLString() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;

private:
    NVLBookmarkedURL m_bookmarkedFolderURL;
};
