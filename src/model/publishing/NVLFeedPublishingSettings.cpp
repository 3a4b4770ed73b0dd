/*
 * Holds where and how a feed is published: its server, path and file name, the settings for its
 * enclosures, images and transcripts, and its weblog. A new record creates these related objects
 * itself and links them. feedURL combines the server's web address with serverPath and
 * serverFilename, while canPublishFeed asks the servers to validate. The last part exposes derived
 * values by key and names their inputs, so a change to a computation usually needs a matching
 * change in keyPathsForValuesAffectingValueForKey.
 */
#include "model/publishing/NVLFeedPublishingSettings.h"

#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/StoreUndoSuppression.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLServerPaths.h"
#include "model/publishing/NVLTranscriptPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "text/StringExtensions.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace {

// With this protocol serverPath ignores the stored text and is worked out from the chosen folder.
constexpr qint64 LocalFolderProtocol = 3;
constexpr qint64 WordPressSoftware = 1;
const QString FolderURLKey = QStringLiteral("fileExportServerPathURL");

QString translated(const char* text)
{
    // Qt returns the source text when there is no translation, so a message is still readable
    // then.
    return QCoreApplication::translate("Localizable", text);
}

// The server's own validation, which refreshes its errors.
bool serverValidates(NVLServer* server)
{
    return server != nullptr && server->validate();
}

bool assetServerValidates(const NVLFeedAssetPublishingSettings* settings)
{
    // Settings that use the feed's server pass at once, because canPublishFeed has validated that
    // server before it comes here. Missing settings fail.
    return settings != nullptr && (settings->useFeedServer() || serverValidates(settings->server()));
}

// A feed shared with the user by someone else lives in its owner's zone.
bool isLocalRecord(const NVLFeed* feed)
{
    // Settings without a feed count as local, which leaves the future items action changeable.
    return !feed || feed->isLocalRecord();
}

// The bookmark-backed fileExportServerPathURL.
const NVLBookmarkedURL::Property FolderURL{
    {"Cannot resolve fileExportServerPathURL: %1", "Cannot start accessing fileExportServerPathURL",
     "Cannot create bookmark data for path key file: %1"},
    [](const nvl::ManagedObject& owner) {
        return static_cast<const NVLFeedPublishingSettings&>(owner).fileExportServerPathURLData();
    },
    [](nvl::ManagedObject& owner, const QByteArray& data) {
        static_cast<NVLFeedPublishingSettings&>(owner).setFileExportServerPathURLData(data);
    },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // The qualified call goes to the generated setter; the override in this class would pass
        // the URL to the bookmark again.
        static_cast<NVLFeedPublishingSettings&>(owner).NVLFeedPublishingSettingsAccessors::setFileExportServerPathURL(
            url);
    }};

} // namespace

// Site for the redirect preview when neither the feed nor its source has an address.
const QUrl NVLFeedPublishingSettings::PlaceholderSiteURL(QStringLiteral("https://www.example.com/"));
// Redirect for the preview while none is entered. It has no query, so the preview then takes the
// path form.
const QUrl NVLFeedPublishingSettings::PlaceholderRedirectURL(QStringLiteral("https://redirect.example.net/"));

NVLFeedPublishingSettings::NVLFeedPublishingSettings() : m_bookmarkedFolderURL(this, FolderURL)
{
}

NVLFeedPublishingSettings::~NVLFeedPublishingSettings() = default;

void NVLFeedPublishingSettings::awakeFromInsert()
{
    NVLFeedPublishingSettingsAccessors::awakeFromInsert();
    nvl::ManagedObjectContext* context = managedObjectContext();
    // This is the feed's own server. The asset settings inserted below each add another one in
    // their awakeFromInsert, for use when useFeedServer is off.
    setServer(context->insertNewObject<NVLServer>(NVLServer::entityName()));
    setWeblog(context->insertNewObject<NVLWeblog>(NVLWeblog::entityName()));
    // The asset settings have no inverse relationship: both sides are set here.
    auto* enclosures =
        context->insertNewObject<NVLEnclosurePublishingSettings>(NVLEnclosurePublishingSettings::entityName());
    auto* images = context->insertNewObject<NVLImagePublishingSettings>(NVLImagePublishingSettings::entityName());
    auto* transcripts =
        context->insertNewObject<NVLTranscriptPublishingSettings>(NVLTranscriptPublishingSettings::entityName());
    // The casts give the three kinds one common type, which the braced list needs for its element
    // type to be deduced.
    for (NVLFeedAssetPublishingSettings* settings : {static_cast<NVLFeedAssetPublishingSettings*>(enclosures),
                                                     static_cast<NVLFeedAssetPublishingSettings*>(images),
                                                     static_cast<NVLFeedAssetPublishingSettings*>(transcripts)}) {
        // An insertion may give null. The setters below then receive null too, and canPublishFeed
        // answers false for such a record.
        if (settings != nullptr) {
            settings->setFeedPublishingSettings(this);
        }
    }
    setEnclosureSettings(enclosures);
    setImageSettings(images);
    setTranscriptSettings(transcripts);
}

// Returns the stored name, or derives one from the channel title and stores it. A title that is
// cleaned to "my-show" gives "my-show.xml". Once stored, the name stays when the title changes, so
// the feed's address stays as well.
QString NVLFeedPublishingSettings::serverFilename() const
{
    // The generated accessor is named explicitly because a plain call would come back to this
    // method.
    const QString stored = NVLFeedPublishingSettingsAccessors::serverFilename();
    if (!stored.isEmpty()) {
        return stored;
    }
    const NVLFeed* owner = feed();
    const QString title = owner != nullptr && owner->channel() != nullptr ? owner->channel()->title() : QString();
    const QString name = StringExtensions::stringSanitizedForOnlineFileName(title);
    // A feed without a title yet must not keep ".xml" for good.
    if (name.isEmpty()) {
        return {};
    }
    const QString generated = name + QStringLiteral(".xml");
    // The name derived on first read is no edit of the user's: it goes into no undo step (it would
    // sit on top of the step that made the feed, and Undo would take it instead of the import).
    auto* self = const_cast<NVLFeedPublishingSettings*>(this);
    nvl::ManagedObjectContext* context = self->managedObjectContext();
    // The guard works through its lifetime: it has to be a named local that lives until the write
    // below is done. Without a context it receives null for both arguments.
    const StoreUndoSuppression noUndo(context, context != nullptr ? context->undoManager() : nullptr);
    // A string for a string attribute: there is nothing to refuse.
    (void)self->setPrimitiveValue(QStringLiteral("serverFilename"), generated);
    return generated;
}

QString NVLFeedPublishingSettings::serverPath() const
{
    const NVLServer* target = server();
    // Servers other than a local folder, and a missing server, use the stored path.
    if (target == nullptr || target->protocol() != LocalFolderProtocol) {
        return NVLFeedPublishingSettingsAccessors::serverPath();
    }
    const QUrl chosen = chosenFolderURL();
    // Without a chosen folder the path is empty, even if text is stored from a time when another
    // protocol was set.
    if (chosen.isEmpty()) {
        return {};
    }
    const NVLFileExportServerSettings* site = target->fileExportSettings();
    const QUrl siteURL = site != nullptr ? site->pathURL().toUrl() : QUrl();
    return NVLServerPaths::relativeFolderPath(chosen.toLocalFile(), siteURL.toLocalFile());
}

QVariant NVLFeedPublishingSettings::decodeValueForKey(const QString& key) const
{
    // The stored data is a bookmark, so reading the URL means resolving it.
    if (key == FolderURLKey) {
        return m_bookmarkedFolderURL.resolve();
    }
    return NVLFeedPublishingSettingsAccessors::decodeValueForKey(key);
}

void NVLFeedPublishingSettings::setFileExportServerPathURL(const QVariant& value)
{
    m_bookmarkedFolderURL.setURL(value.toUrl());
}

void NVLFeedPublishingSettings::stopAccessingSecureResources()
{
    m_bookmarkedFolderURL.stopAccessing();
}

QUrl NVLFeedPublishingSettings::feedURL() const
{
    // This call may store a derived name, so even asking for the address can change the record. It
    // is empty only while the title yields no usable name.
    const QString filename = serverFilename();
    const NVLServer* target = server();
    if (filename.isEmpty() || target == nullptr) {
        return {};
    }
    const QUrl webAddress = target->webAddress();
    // A server without a web address can still receive files, but there is no public URL to build.
    if (webAddress.isEmpty()) {
        return {};
    }
    return NVLServerPaths::publicURL(webAddress, serverPath(), filename);
}

bool NVLFeedPublishingSettings::canEditServerPath() const
{
    const NVLServer* target = server();
    return target == nullptr || target->protocol() != LocalFolderProtocol;
}

bool NVLFeedPublishingSettings::canPublishFeed() const
{
    // The checks stop at the first failure, so servers further down are not validated and keep
    // their earlier errors. The feed's server comes before the asset settings because those that
    // share it rely on this check.
    return !serverFilename().isEmpty() && serverValidates(server()) && assetServerValidates(imageSettings()) &&
           assetServerValidates(enclosureSettings()) && assetServerValidates(transcriptSettings());
}

nvl::Result<QString> NVLFeedPublishingSettings::localExportDestinationPath() const
{
    // A failure to form the path is passed on to the caller in the result.
    return NVLServerPaths::localPathInFolder(NVLServerPaths::siteFolderPath(server()), serverPath(), serverFilename());
}

bool NVLFeedPublishingSettings::canChangeFutureItemsAction() const
{
    return isLocalRecord(feed());
}

QString NVLFeedPublishingSettings::futureItemsActionWarningMessage() const
{
    // The device matters only for automatic publishing, so the library is looked up in that case
    // alone. It stays null when no library is found or none of its devices is chosen.
    const NVLDevice* device = nullptr;
    if (futureItemsAction() == PublishAutomaticallyWhenDue) {
        if (const auto* library = dynamic_cast<const NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                NVLLibrary::entityName(), managedObjectContext(), QStringLiteral("Library")))) {
            device = library->scheduledFeedsDevice();
        }
    }
    return futureItemsActionWarningMessage(futureItemsAction(), isLocalRecord(feed()), device);
}

// Chooses the message from its arguments alone, without reading a record. A local feed gets one
// only if another computer publishes on schedule. A feed owned by someone else always gets the
// owner-only sentence, with a second one added for automatic publishing.
QString NVLFeedPublishingSettings::futureItemsActionWarningMessage(qint64 action, bool isLocalRecord,
                                                                   const NVLDevice* scheduledFeedsDevice)
{
    if (isLocalRecord) {
        // Without a named computer nobody publishes on schedule; there is no computer to name.
        if (action != PublishAutomaticallyWhenDue || scheduledFeedsDevice == nullptr ||
            scheduledFeedsDevice->deviceIdentifier() == NVLDevice::currentDeviceIdentifier()) {
            // This null string becomes an invalid variant in valueForKey, which tells readers that
            // there is no message.
            return {};
        }
        return translated("Scheduled feeds will be published by “%1”. This can be changed in Publishing preferences.")
            .arg(scheduledFeedsDevice->name());
    }
    const QString ownerOnly = translated("Only the feed owner can change how future items are published.");
    if (action != PublishAutomaticallyWhenDue) {
        return ownerOnly;
    }
    // Passing both texts to one arg call fills the places in a single pass, so a percent sign in
    // the first text can't be taken for a place.
    return QStringLiteral("%1 %2").arg(
        ownerOnly, translated("Shared feeds can only be automatically published by the feed owner."));
}

bool NVLFeedPublishingSettings::isPostingToWordPress() const
{
    const NVLWeblog* account = weblog();
    return postToWeblog() && account != nullptr && account->software() == WordPressSoftware;
}

// Shows what a redirected enclosure address looks like, using a made-up file named example.mp3 on
// the feed's site. The site is the feed's own address, else the source address, else the fixed
// example. The result is null when redirects are off or PodTrac redirects are on.
QString NVLFeedPublishingSettings::redirectedEnclosurePreviewURLString() const
{
    if (enablePodTracRedirects() || !redirectEnclosureURLs()) {
        return {};
    }
    QUrl site = feedURL();
    if (site.isEmpty()) {
        const NVLFeed* owner = feed();
        site = owner != nullptr && owner->settings() != nullptr ? owner->settings()->sourceURL() : QUrl();
    }
    if (site.isEmpty()) {
        site = PlaceholderSiteURL;
    }
    // Working on a copy of the site keeps its scheme and host; only the path, query and fragment
    // are replaced.
    QUrl example = site;
    example.setPath(QStringLiteral("/example.mp3"));
    // A null string removes the query together with its question mark, where an empty one would
    // leave the mark behind.
    example.setQuery(QString());
    example.setFragment(QString());

    QUrl redirect = enclosureRedirectURL();
    if (redirect.isEmpty()) {
        redirect = PlaceholderRedirectURL;
    }
    if (!redirect.hasQuery()) {
        // The path is taken apart decoded and set again in decoded mode. Both must match, or
        // percent signs would be encoded twice.
        QStringList parts = NVLServerPaths::components(redirect.path(QUrl::FullyDecoded));
        parts.append(example.host());
        parts.append(NVLServerPaths::components(example.path(QUrl::FullyDecoded)));
        redirect.setPath(u'/' + parts.join(u'/'), QUrl::DecodedMode);
    } else if (includeSchemeInEnclosureRedirectURLQuery()) {
        // The address is appended directly to the query: "url=" becomes "url=" followed by the
        // whole encoded address.
        redirect.setQuery(redirect.query() + example.toString(QUrl::FullyEncoded));
    } else {
        QString withoutScheme = example.toString(QUrl::FullyEncoded);
        withoutScheme.remove(0, example.scheme().size() + 3);
        redirect.setQuery(redirect.query() + withoutScheme);
    }
    return redirect.toString();
}

QVariant NVLFeedPublishingSettings::valueForKey(const QString& key) const
{
    // The test is for null, not empty: a null string gives an invalid variant, while an empty one
    // stays a string.
    const auto stringValue = [](const QString& text) { return text.isNull() ? QVariant() : QVariant(text); };
    if (key == u"feedURL") {
        const QUrl url = feedURL();
        return url.isEmpty() ? QVariant() : QVariant(url);
    }
    if (key == u"canEditServerPath") {
        return canEditServerPath();
    }
    // Reading this key is not a plain lookup, since it runs the validation of the servers and
    // refreshes their errors.
    if (key == u"canPublishFeed") {
        return canPublishFeed();
    }
    if (key == u"canChangeFutureItemsAction") {
        return canChangeFutureItemsAction();
    }
    if (key == u"futureItemsActionWarningMessage") {
        return stringValue(futureItemsActionWarningMessage());
    }
    if (key == u"postingToWordPress" || key == u"isPostingToWordPress") {
        return isPostingToWordPress();
    }
    if (key == u"redirectedEnclosurePreviewURLString") {
        return stringValue(redirectedEnclosurePreviewURLString());
    }
    return NVLFeedPublishingSettingsAccessors::valueForKey(key);
}

QStringList NVLFeedPublishingSettings::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == u"serverPath") {
        return {QStringLiteral("server.protocol"), QStringLiteral("fileExportServerPathURLData"),
                QStringLiteral("server.fileExportSettings.pathURL")};
    }
    if (key == u"serverFilename") {
        // The title matters only until a name has been derived and stored.
        return {QStringLiteral("feed.channel.title")};
    }
    if (key == u"canEditServerPath") {
        return {QStringLiteral("server.protocol")};
    }
    if (key == u"feedURL") {
        // Path and file name are derived keys themselves, and their entries above lead on to the
        // folder, the site and the title.
        return {QStringLiteral("server.webAddress"), QStringLiteral("serverPath"), QStringLiteral("serverFilename")};
    }
    if (key == u"canChangeFutureItemsAction") {
        return {QStringLiteral("feed.cloudShareData")};
    }
    if (key == u"futureItemsActionWarningMessage") {
        return {QStringLiteral("futureItemsAction"), QStringLiteral("feed.cloudShareData")};
    }
    if (key == u"postingToWordPress" || key == u"isPostingToWordPress") {
        return {QStringLiteral("postToWeblog"), QStringLiteral("weblog.software")};
    }
    if (key == u"redirectedEnclosurePreviewURLString") {
        // The source address is listed besides feedURL because it is the next choice when the feed
        // has no address.
        return {QStringLiteral("redirectEnclosureURLs"),
                QStringLiteral("enclosureRedirectURL"),
                QStringLiteral("enablePodTracRedirects"),
                QStringLiteral("includeSchemeInEnclosureRedirectURLQuery"),
                QStringLiteral("feedURL"),
                QStringLiteral("feed.settings.sourceURL")};
    }
    return NVLFeedPublishingSettingsAccessors::keyPathsForValuesAffectingValueForKey(key);
}
