/*
 * Decides which server and which folder receive one kind of a feed's files. effectiveServer makes
 * the first choice, serverPath builds on it, and folderURL joins both into a public address. A
 * local-folder server takes its path from a bookmarked folder, other servers from stored text, and
 * the feed's own path fills in only while the feed's server is used. The derived values are
 * readable by key, and keyPathsForValuesAffectingValueForKey has to name whatever they are
 * computed from.
 */
#include "model/publishing/NVLFeedAssetPublishingSettings.h"

#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"

#include "platform/store/ManagedObjectContext.h"

namespace {

// The protocol value for which the path comes from a chosen folder and can't be typed.
constexpr qint64 LocalFolderProtocol = 3;
const QString FolderURLKey = QStringLiteral("fileExportServerPathURL");
const QString TypedServerPathKey = QStringLiteral("typedServerPath");

// The bookmark-backed fileExportServerPathURL.
const NVLBookmarkedURL::Property FolderURL{
    {"Cannot resolve fileExportServerPathURL: %1", "Cannot start accessing fileExportServerPathURL",
     "Cannot create bookmark data for path key file: %1"},
    [](const nvl::ManagedObject& owner) {
        return static_cast<const NVLFeedAssetPublishingSettings&>(owner).fileExportServerPathURLData();
    },
    [](nvl::ManagedObject& owner, const QByteArray& data) {
        static_cast<NVLFeedAssetPublishingSettings&>(owner).setFileExportServerPathURLData(data);
    },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // The qualified call reaches the generated setter. The class's own override would hand the
        // URL back to the bookmark.
        static_cast<NVLFeedAssetPublishingSettings&>(owner)
            .NVLFeedAssetPublishingSettingsAccessors::setFileExportServerPathURL(url);
    }};

} // namespace

// One FolderURL serves all instances, since its callbacks receive the owner as an argument.
NVLFeedAssetPublishingSettings::NVLFeedAssetPublishingSettings() : m_bookmarkedFolderURL(this, FolderURL)
{
}

NVLFeedAssetPublishingSettings::~NVLFeedAssetPublishingSettings() = default;

void NVLFeedAssetPublishingSettings::awakeFromInsert()
{
    NVLFeedAssetPublishingSettingsAccessors::awakeFromInsert();
    // The concrete kinds declare the relationship; the abstract entity has none.
    if (entity().relationshipNamed(QStringLiteral("server")) != nullptr) {
        // When no server could be inserted the relationship stays unset, and the methods below
        // treat the missing server as a case of its own.
        if (auto* own = managedObjectContext()->insertNewObject<NVLServer>(NVLServer::entityName())) {
            // A server of this context for a relationship to servers: there is nothing to refuse.
            (void)setValue(QStringLiteral("server"), QVariant::fromValue(static_cast<nvl::ManagedObject*>(own)));
        }
    }
}

NVLServer* NVLFeedAssetPublishingSettings::effectiveServer() const
{
    // While the flag is on, the own server is never a fallback: without a feed record or a feed
    // server the result is null.
    if (useFeedServer()) {
        const NVLFeedPublishingSettings* owner = feedPublishingSettings();
        return owner != nullptr ? owner->server() : nullptr;
    }
    return server();
}

QString NVLFeedAssetPublishingSettings::serverPath() const
{
    const NVLServer* target = effectiveServer();
    const NVLFeedPublishingSettings* owner = feedPublishingSettings();
    if (target != nullptr && target->protocol() == LocalFolderProtocol) {
        const QUrl chosen = chosenFolderURL();
        // The feed's path makes sense only on the feed's server. An own local server without a
        // chosen folder therefore gets an empty path.
        if (chosen.isEmpty()) {
            if (useFeedServer() && owner != nullptr) {
                return owner->serverPath();
            }
            return {};
        }
        // For example, a choice of /Sites/show/audio in a site at /Sites/show stands for the path
        // "audio".
        const NVLFileExportServerSettings* site = target->fileExportSettings();
        const QUrl siteURL = site != nullptr ? site->pathURL().toUrl() : QUrl();
        return NVLServerPaths::relativeFolderPath(chosen.toLocalFile(), siteURL.toLocalFile());
    }
    const QVariant stored = primitiveValue(QStringLiteral("serverPath"));
    // Validity decides here, not emptiness: a stored empty string is returned as it is, and only a
    // missing value leads on to the feed's path.
    if (stored.isValid()) {
        return stored.toString();
    }
    if (useFeedServer() && owner != nullptr) {
        return owner->serverPath();
    }
    return {};
}

QUrl NVLFeedAssetPublishingSettings::folderURL() const
{
    const NVLServer* target = effectiveServer();
    if (target == nullptr) {
        return {};
    }
    const QUrl webAddress = target->webAddress();
    if (webAddress.isEmpty()) {
        return {};
    }
    return NVLServerPaths::folderURL(webAddress, serverPath());
}

bool NVLFeedAssetPublishingSettings::canManuallyEditPath() const
{
    const NVLServer* target = effectiveServer();
    // Without a server there is no chosen folder to take precedence, so the path counts as
    // editable.
    return target == nullptr || target->protocol() != LocalFolderProtocol;
}

QVariant NVLFeedAssetPublishingSettings::decodeValueForKey(const QString& key) const
{
    // This key's stored form is the bookmark data, so its value comes from resolving that instead
    // of the generated decoding.
    if (key == FolderURLKey) {
        return m_bookmarkedFolderURL.resolve();
    }
    return NVLFeedAssetPublishingSettingsAccessors::decodeValueForKey(key);
}

void NVLFeedAssetPublishingSettings::setFileExportServerPathURL(const QVariant& value)
{
    m_bookmarkedFolderURL.setURL(value.toUrl());
}

void NVLFeedAssetPublishingSettings::stopAccessingSecureResources()
{
    m_bookmarkedFolderURL.stopAccessing();
}

QVariant NVLFeedAssetPublishingSettings::valueForKey(const QString& key) const
{
    if (key == u"effectiveServer") {
        // A QVariant remembers the exact pointer type, hence the cast to the base class that
        // generic readers ask for. A missing server gives a variant holding a null pointer.
        return QVariant::fromValue(static_cast<nvl::ManagedObject*>(effectiveServer()));
    }
    if (key == u"folderURL") {
        const QUrl url = folderURL();
        return url.isEmpty() ? QVariant() : QVariant(url);
    }
    if (key == u"canManuallyEditPath") {
        return canManuallyEditPath();
    }
    if (key == TypedServerPathKey) {
        // Reading the primitive value keeps an inherited folder out of the text field. With
        // nothing stored and the feed at "podcast", this key gives an empty string while
        // serverPath gives "podcast".
        return canManuallyEditPath() ? primitiveValue(QStringLiteral("serverPath")).toString() : serverPath();
    }
    return NVLFeedAssetPublishingSettingsAccessors::valueForKey(key);
}

nvl::Result<void> NVLFeedAssetPublishingSettings::setValueForKey(const QString& key, const QVariant& value)
{
    if (key == TypedServerPathKey) {
        const QString typed = value.toString();
        // None stored: the feed's folder is followed again.
        setServerPath(typed.isEmpty() ? QString() : typed);
        return {};
    }
    return NVLFeedAssetPublishingSettingsAccessors::setValueForKey(key, value);
}

QStringList NVLFeedAssetPublishingSettings::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // A key of the effective server, through both servers it may be.
    const auto serverKeys = [](const QString& serverKey) {
        // For "protocol" this yields useFeedServer, server.protocol and
        // feedPublishingSettings.server.protocol. The flag belongs in the list because switching
        // it changes the server without touching either one.
        return QStringList{QStringLiteral("useFeedServer"), QStringLiteral("server.") + serverKey,
                           QStringLiteral("feedPublishingSettings.server.") + serverKey};
    };
    if (key == u"effectiveServer") {
        return serverKeys(QStringLiteral("identifier"));
    }
    if (key == u"serverPath") {
        return serverKeys(QStringLiteral("protocol"))
               << serverKeys(QStringLiteral("fileExportSettings.pathURL"))
               << QStringLiteral("fileExportServerPathURLData") << QStringLiteral("feedPublishingSettings.serverPath");
    }
    if (key == u"folderURL") {
        // The path enters through the derived serverPath key, whose own entry above names the
        // folder and the feed's path.
        return serverKeys(QStringLiteral("webAddress")) << QStringLiteral("serverPath");
    }
    if (key == u"canManuallyEditPath") {
        return serverKeys(QStringLiteral("protocol"));
    }
    if (key == TypedServerPathKey) {
        return serverKeys(QStringLiteral("protocol"))
               << serverKeys(QStringLiteral("fileExportSettings.pathURL"))
               << QStringLiteral("fileExportServerPathURLData") << QStringLiteral("serverPath");
    }
    return NVLFeedAssetPublishingSettingsAccessors::keyPathsForValuesAffectingValueForKey(key);
}
