/*
 * Carries an older feed's item template, settings, publishing destinations and pending uploads
 * over to a feed that already exists in the import's context, and copies older preferences into
 * the user defaults. importLegacyFeedData drives the feed part step by step, while
 * importLegacyPreferences is called apart from it and touches no feed. Template values travel as
 * dictionaries through setValuesForLibraryObject, which matches them by attribute name and type;
 * the other steps copy typed fields through setters. Objects the feed still lacks are inserted
 * into m_context, so they are saved or rolled back together with the feed.
 */
#include "legacyimport/NVLLegacyLibraryImportOperation.h"

#include "legacyimport/LegacyImportLogging.h"

#include "model/extensions/NVLDublinCoreItemDefaultValues.h"
#include "model/extensions/NVLDublinCoreItemViewSettings.h"
#include "model/extensions/NVLMediaItemViewSettings.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemDefaultValues.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"

#include "text/NVLEditorTheme.h"

#include <QDir>
#include <QFileInfo>

// The mapping of one older feed's settings, template, destinations and pending uploads onto the
// feed the import read from the older feed's XML file.

namespace {

using KeyMap = QHash<QString, QString>;

QString Key(const char* key)
{
    return QString::fromLatin1(key);
}

// These attributes describe the stored record and not what the user entered. Copying them would
// give the new object the identity and the sync state of the older one, so
// setValuesForLibraryObject passes them over even when the dictionary holds a key of the same
// name.
bool isBookkeepingAttribute(const QString& name)
{
    static const QSet<QString> names = {Key("identifier"), Key("cloudRecordData"), Key("cloudRecord"),
                                        Key("dateRecordChanged")};
    return names.contains(name);
}

// Booleans count as numbers, so a flag kept as 0 or 1 still reaches a Boolean attribute and a
// stored boolean still reaches an integer one.
bool isNumber(int id)
{
    return id == QMetaType::Bool || id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Int ||
           id == QMetaType::Double;
}

// The value as the attribute's type takes it; none for a value of another type.
QVariant fittedValue(const QVariant& value, nvl::AttributeType type)
{
    const int id = value.metaType().id();
    // The stored type decides, not whether QVariant could convert the value. The text "1" for an
    // Integer64 attribute gives nothing, while the integer 1 gives true for a Boolean attribute
    // and 1.0 for a Double one. An invalid QVariant tells the caller to keep what the object
    // already has.
    switch (type) {
    case nvl::AttributeType::String:
        return id == QMetaType::QString ? value : QVariant();
    case nvl::AttributeType::Boolean:
        return isNumber(id) ? QVariant(value.toBool()) : QVariant();
    case nvl::AttributeType::Integer64:
        return isNumber(id) ? QVariant(value.toLongLong()) : QVariant();
    case nvl::AttributeType::Double:
        return isNumber(id) ? QVariant(value.toDouble()) : QVariant();
    case nvl::AttributeType::Date:
        return id == QMetaType::QDateTime ? value : QVariant();
    case nvl::AttributeType::Binary:
        return id == QMetaType::QByteArray ? value : QVariant();
    case nvl::AttributeType::URI:
        // An address may come as a URL or as text; text is taken only if QUrl can parse it.
        if (id == QMetaType::QUrl) {
            return value;
        }
        return id == QMetaType::QString && QUrl(value.toString()).isValid() ? QVariant(QUrl(value.toString()))
                                                                            : QVariant();
    case nvl::AttributeType::Transformable:
        // No older value is taken for such an attribute, whatever its type, so it keeps its
        // current value.
        return {};
    }
    return {};
}

// QDir::filePath returns an absolute component unchanged instead of placing it below the folder.
// Callers therefore check each component with NVLLegacyIsPlainFileName before they pass it here.
QUrl appendingComponent(const QUrl& folder, const QString& component)
{
    return QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(component));
}

// The entity name and T must belong together, as nothing here compares them. The new object
// belongs to the context, so callers neither delete it nor keep it past a rollback.
template <class T>
T* inserted(nvl::ManagedObjectContext* context, const char* entity)
{
    return context->insertNewObject<T>(Key(entity));
}

} // namespace

// Fills an object from an older dictionary. It walks the object's own attributes and not the
// dictionary, so older keys that nothing asks for are ignored. A null object or an empty
// dictionary changes nothing, which lets importTemplate pass optional parts and absent
// dictionaries without checking them first.
void NVLLegacyLibraryImportOperation::setValuesForLibraryObject(nvl::ManagedObject* object,
                                                                const QVariantMap& dictionary,
                                                                const QHash<QString, QString>& keyMapping)
{
    if (!object || dictionary.isEmpty()) {
        return;
    }
    for (const nvl::AttributeDescription* attribute : object->entity().allAttributesByName()) {
        // A computed attribute gets its value from other data, so there is nothing to store in it.
        if (isBookkeepingAttribute(attribute->name()) || attribute->isComputed()) {
            continue;
        }
        // keyMapping goes from the current attribute name to the older key. A mapped attribute is
        // looked up under the older key alone: with advisory mapped to iTunesAdvisory, an entry
        // called advisory in the dictionary is not read.
        const QString olderKey = keyMapping.value(attribute->name(), attribute->name());
        if (!dictionary.contains(olderKey)) {
            continue;
        }
        const QVariant value = fittedValue(dictionary.value(olderKey), attribute->attributeType());
        // A value of the wrong type is dropped without a log line, and one the object itself
        // refuses is logged. Either way the loop goes on, so one bad entry does not cost the other
        // attributes their values.
        if (value.isValid()) {
            auto set = object->setValue(attribute->name(), value);
            if (!set) {
                qCDebug(legacyImportLog, "Older value of %s passed over: %s", qUtf8Printable(attribute->name()),
                        qUtf8Printable(set.error().localizedDescription()));
            }
        }
    }
}

// The feed must already hold the items read from its XML, because importUploads finds them by
// GUID. The older feed's feedAttributes must not be null, as it is dereferenced without a check.
// The name from the older library replaces whatever name the feed was read with.
void NVLLegacyLibraryImportOperation::importLegacyFeedData(const NVLLegacyFeed& legacyFeed, NVLFeed* feed)
{
    const NVLLegacyFeedAttributes& attributes = *legacyFeed.feedAttributes;
    feed->setName(legacyFeed.name());
    importTemplate(attributes.itemTemplate.get(), feed);
    importSettings(attributes, feed);
    importDestinations(attributes, feed);
    importUploads(attributes, feed);
}

void NVLLegacyLibraryImportOperation::importTemplate(const NVLLegacyTemplate* itemTemplate, NVLFeed* feed)
{
    // A feed without a template gives an empty dictionary for each name, so the calls below run
    // but leave the feed's own values in place.
    auto dictionary = [&](const char* name) {
        return itemTemplate ? itemTemplate->dictionary(Key(name)) : QVariantMap();
    };
    NVLItemViewSettings* viewSettings = feed->itemViewSettings();
    NVLItemDefaultValues* defaultValues = feed->itemDefaultValues();
    if (viewSettings) {
        setValuesForLibraryObject(viewSettings, dictionary("itemViewSettings"));
        // Each pair reads as current attribute, then older key. Attributes not listed, here and in
        // the calls below, are looked up under their current name.
        setValuesForLibraryObject(viewSettings->podcastAttributes(), dictionary("iTunesViewSettings"),
                                  {{Key("advisory"), Key("iTunesAdvisory")},
                                   {Key("author"), Key("iTunesAuthor")},
                                   {Key("duration"), Key("iTunesDuration")},
                                   {Key("episodeType"), Key("iTunesType")},
                                   {Key("isCloseCaptioned"), Key("iTunesCaptioned")},
                                   {Key("subtitle"), Key("iTunesSubtitle")},
                                   {Key("title"), Key("iTunesTitle")}});
        setValuesForLibraryObject(viewSettings->sparkleAttributes(), dictionary("sparkleViewSettings"),
                                  {{Key("criticalUpdate"), Key("SparkleCriticalUpdate")},
                                   {Key("deltaFrom"), Key("SparkleDeltaFrom")},
                                   {Key("dsaSignature"), Key("SparkleSignature")},
                                   {Key("edDSASignature"), Key("SparkleDSASignature")},
                                   {Key("minimumSystemVersion"), Key("SparkleSystemVersion")},
                                   {Key("operatingSystem"), Key("SparkleOS")},
                                   {Key("releaseNotesLink"), Key("SparkleReleaseNotes")},
                                   {Key("shortVersionString"), Key("SparkleShortVersion")},
                                   {Key("version"), Key("SparkleVersion")}});
        setValuesForLibraryObject(viewSettings->dublinCoreAttributes(), dictionary("dublinCoreViewSettings"),
                                  {{Key("creator"), Key("DCCreator")}});
        setValuesForLibraryObject(viewSettings->mediaAttributes(), dictionary("mediaViewSettings"),
                                  {{Key("thumbnailURL"), Key("MediaThumbnailURL")}});
    }
    if (defaultValues) {
        setValuesForLibraryObject(defaultValues, dictionary("itemDefaultValues"), {{Key("sourceName"), Key("source")}});
        // The older itemDefaultValues dictionary serves two objects: the general defaults above
        // and the podcast defaults here. The podcast part works on a copy because episodeType has
        // to be rewritten first.
        QVariantMap podcastDefaults = dictionary("itemDefaultValues");
        if (podcastDefaults.contains(Key("episodeType"))) {
            static const QStringList episodeTypes = {Key("full"), Key("trailer"), Key("bonus")};
            const qint64 episodeType = podcastDefaults.value(Key("episodeType")).toLongLong();
            // The older library keeps the episode type as a position in this list, and the new one
            // takes the word: 0 becomes full, 1 trailer and 2 bonus. For another number, such as
            // 3, the entry is removed, so the current default stays.
            if (episodeType >= 0 && episodeType < episodeTypes.size()) {
                podcastDefaults.insert(Key("episodeType"), episodeTypes.at(episodeType));
            } else {
                podcastDefaults.remove(Key("episodeType"));
            }
        }
        NVLPodcastItemDefaultValues* podcast = defaultValues->podcastAttributes();
        setValuesForLibraryObject(podcast, podcastDefaults, {{Key("block"), Key("blockFlag")}});
        const qint64 explicitFlag = dictionary("iTunesDefaultValues").value(Key("explicitFlag")).toLongLong();
        // An absent flag reads as 0 and leaves the advisory alone; 1 gives explicit and 2 gives
        // clean. This comes after the dictionary was applied, so the flag wins over an advisory
        // value found there.
        if (podcast && (explicitFlag == 1 || explicitFlag == 2)) {
            podcast->setAdvisory(explicitFlag == 1 ? Key("explicit") : Key("clean"));
        }
        QVariantMap sparkleDefaults = dictionary("sparkleAttributesDefaultValues");
        // The two older dictionaries are merged into one because a single object takes both. Where
        // both have the same key, the value from sparkleEnclosureDefaultValues replaces the other.
        sparkleDefaults.insert(dictionary("sparkleEnclosureDefaultValues"));
        setValuesForLibraryObject(
            defaultValues->sparkleAttributes(), sparkleDefaults,
            {{Key("criticalUpdate"), Key("isCriticalUpdate")}, {Key("dsaSignature"), Key("DSASignature")}});
        setValuesForLibraryObject(defaultValues->dublinCoreAttributes(), dictionary("dublinCoreDefaultValues"));
    }
}

void NVLLegacyLibraryImportOperation::importSettings(const NVLLegacyFeedAttributes& attributes, NVLFeed* feed)
{
    NVLFeedSettings* settings = feed->settings();
    // A feed whose XML shows no appcast has no appcast settings yet; older ones are kept anyway.
    if (settings && attributes.sparkleSettings && !settings->sparkleSettings()) {
        settings->setSparkleSettings(inserted<NVLSparkleFeedSettings>(m_context, "SparkleFeedSettings"));
    }
    if (NVLSparkleFeedSettings* sparkle = settings ? settings->sparkleSettings() : nullptr) {
        // A feed can have appcast settings from its XML while the older attributes hold none. It
        // then takes the defaults of a fresh NVLLegacySparkleSettings, so the setters below run in
        // both cases.
        const NVLLegacySparkleSettings older =
            attributes.sparkleSettings ? *attributes.sparkleSettings : NVLLegacySparkleSettings();
        // Version 3 is stored as 1 and lower versions as 0. A number above 3 has no counterpart
        // here and leaves the setting as it is.
        if (older.frameworkVersion <= 3) {
            sparkle->setFrameworkVersion(older.frameworkVersion == 3 ? 1 : 0);
        }
        sparkle->setAutomaticallyGenerateDSASignatures(older.automaticallyGenerateDSASignatures);
        sparkle->setAutomaticallyGenerateEdDSASignatures(older.automaticallyGenerateEdDSASignatures);
        if (!older.privateDSAKeyFilePath.isEmpty()) {
            // The key's path is data: it names a file, never a command or a web address.
            sparkle->setPrivateDSAKeyFileURL(QUrl::fromLocalFile(older.privateDSAKeyFilePath));
        }
    }
    if (settings) {
        settings->setLimitNumberOfItems(attributes.limitNumberOfItems);
        settings->setMaxNumberOfItems(attributes.maxNumberOfItems);
        // The position is the older text format and the entry is the current editing mode: 0
        // becomes 1, 1 becomes 0 and 2 stays 2. A format of 3 or more fails the size check, which
        // also keeps the index inside the list.
        static const QList<qint64> editingModes = {1, 0, 2};
        if (attributes.editorTextFormat < static_cast<quint64>(editingModes.size())) {
            settings->setItemEditingMode(editingModes.at(static_cast<qsizetype>(attributes.editorTextFormat)));
        }
        settings->setWarnIfTitleEmpty(attributes.warnWhenItemTitleEmpty);
        settings->setWarnIfLinkEmpty(attributes.warnWhenItemLinkEmpty);
        settings->setWarnIfDescriptionEmpty(attributes.warnWhenItemDescriptionEmpty);
    }
    // A feed without publishing settings ends here with its other settings already applied.
    // importDestinations makes the same check for itself.
    NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    if (!publishing) {
        return;
    }
    publishing->setDateLastPublished(attributes.lastPublished);
    publishing->setEnablePodTracRedirects(attributes.enablePodTrac);
    publishing->setEnclosureRedirectURL(attributes.enclosuresRedirectURL);
    publishing->setRedirectEnclosureURLs(attributes.redirectEnclosureURLs);
    publishing->setIncludeSchemeInEnclosureRedirectURLQuery(attributes.includeSchemeInRedirectedURLs);
    // The three values mean the same on both sides and are copied as they are; a number outside 0
    // to 2 would be no valid choice, so the current action stays.
    if (attributes.publishFutureItemsAction >= 0 && attributes.publishFutureItemsAction <= 2) {
        publishing->setFutureItemsAction(attributes.publishFutureItemsAction);
    }
    publishing->setShowConfirmation(attributes.showPublishConfirmation);
    publishing->setUpdateFeedURL(attributes.updateSourceURLWhenPublishing);
    // Only the last part of the script's path is kept: /Users/me/Scripts/done.sh becomes done.sh.
    // The new setting holds a file name, not a location.
    publishing->setPostPublishingScriptFilename(
        attributes.postPublishingScriptURL.isEmpty() ? QString() : attributes.postPublishingScriptURL.fileName());
}

// Copies an older server onto one that already exists. The fields all protocols share come first
// and the switch adds those of the protocol, so a case may overwrite a shared field, as the local
// folder does with the path. Of the password only the wish to keep it is carried over; the
// password itself is not set here.
void NVLLegacyLibraryImportOperation::updateServer(NVLServer* server, const NVLLegacyServer& legacyServer)
{
    server->setPath(legacyServer.path);
    server->setSavePassword(legacyServer.savePassword);
    server->setUserName(legacyServer.userName);
    server->setWebAddress(legacyServer.webAddress);
    switch (legacyServer.protocol) {
    case NVLLegacyServer::FTP:
    case NVLLegacyServer::SFTP:
    case NVLLegacyServer::FTPWithTLS: {
        // The older and the current library number their protocols separately, so the value is
        // translated by name and never cast.
        const qint64 protocol = legacyServer.protocol == NVLLegacyServer::FTP    ? NVLServer::FTPProtocol
                                : legacyServer.protocol == NVLLegacyServer::SFTP ? NVLServer::SFTPProtocol
                                                                                 : NVLServer::FTPWithTLSProtocol;
        server->setProtocol(protocol);
        server->setPort(legacyServer.port);
        // The address is kept in the FTP settings for all three protocols, SFTP included. Key
        // files and passphrase go to the SFTP settings, and the connection options in the else
        // branch apply to the two FTP kinds only.
        NVLFTPServerSettings* ftp = server->ftpSettings();
        ftp->setAddress(legacyServer.address);
        if (protocol == NVLServer::SFTPProtocol) {
            NVLSFTPServerSettings* sftp = server->sftpSettings();
            // An empty path would turn into an empty file URL, so a missing key file leaves the
            // setting untouched. The public key below is treated the same way.
            if (!legacyServer.privateKeyFile.isEmpty()) {
                sftp->setPrivateKeyFile(QUrl::fromLocalFile(legacyServer.privateKeyFile));
            }
            if (!legacyServer.publicKeyFile.isEmpty()) {
                sftp->setPublicKeyFile(QUrl::fromLocalFile(legacyServer.publicKeyFile));
            }
            sftp->setSaveKeysPassphrase(legacyServer.saveKeysPassphrase);
            sftp->setUsePasswordlessSSH(legacyServer.usePasswordlessSSH);
            // A passphrase the older library held in the clear goes to the keychain (when it was
            // to be kept) and never into the library.
            if (legacyServer.saveKeysPassphrase && !legacyServer.keysPassphrase.isEmpty()) {
                sftp->setKeysPassphrase(legacyServer.keysPassphrase);
            }
        } else {
            ftp->setUseEPRT(legacyServer.useEPRT);
            ftp->setUseEPSV(legacyServer.useEPSV);
            ftp->setReuseConnections(legacyServer.reuseConnections);
            ftp->setVerifyPeerCertificate(legacyServer.verifyPeerCertificate);
            ftp->setKeepAlive(legacyServer.keepAlive);
            ftp->setUsePassiveMode(legacyServer.usePassiveMode);
        }
        break;
    }
    case NVLLegacyServer::LocalFolder:
        server->setProtocol(NVLServer::FileExportProtocol);
        // The shared path set at the top is cleared again, because a folder destination is held as
        // a URL in the file export settings. Leaving both would describe the same place twice.
        server->setPath(QString());
        if (!legacyServer.path.isEmpty()) {
            server->fileExportSettings()->setPathURL(legacyServer.siteFolderURL());
        }
        break;
    case NVLLegacyServer::AmazonS3:
        server->setProtocol(NVLServer::AmazonS3Protocol);
        server->amazonS3Settings()->setBucket(legacyServer.bucket);
        server->amazonS3Settings()->setCustomURL(legacyServer.customURL);
        server->amazonS3Settings()->setGenerateSecureURLs(legacyServer.generateSecureURLs);
        break;
    case NVLLegacyServer::WebDAV:
        server->setProtocol(NVLServer::WebDAVProtocol);
        server->webDAVSettings()->setAddressURL(legacyServer.addressURL);
        break;
    // An unknown protocol keeps the protocol the server already had; the shared fields above have
    // been copied by then.
    default:
        break;
    }
}

// Sets where the feed, its images and its enclosures are published, then its weblog and ping
// services. The feed's own server has to come first: the images and enclosures are compared with
// it to decide whether they need a server of their own.
void NVLLegacyLibraryImportOperation::importDestinations(const NVLLegacyFeedAttributes& attributes, NVLFeed* feed)
{
    NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    if (!publishing) {
        return;
    }
    if (attributes.server) {
        // An existing server object is reused and overwritten; a new one is inserted only when
        // there is none.
        if (!publishing->server()) {
            publishing->setServer(inserted<NVLServer>(m_context, "Server"));
        }
        updateServer(publishing->server(), *attributes.server);
    }
    publishing->setServerFilename(attributes.serverFilename);
    if (attributes.server && attributes.server->protocol == NVLLegacyServer::LocalFolder) {
        // For a folder destination the path becomes a URL below the site folder. It is used only
        // if it is one plain file name, so the result stays directly inside that folder; any other
        // path is passed over and no URL is set.
        if (!attributes.serverPath.isEmpty() && NVLLegacyIsPlainFileName(attributes.serverPath)) {
            publishing->setFileExportServerPathURL(
                appendingComponent(attributes.server->siteFolderURL(), attributes.serverPath));
        }
    } else {
        publishing->setServerPath(attributes.serverPath);
    }
    // Shared by images and enclosures, whose settings are different classes with the same setters;
    // hence the auto parameter. Null settings are skipped.
    auto assetDestination = [&](auto* settings, const std::shared_ptr<NVLLegacyServer>& legacyServer,
                                const QString& path) {
        if (!settings) {
            return;
        }
        // The servers are compared by library identifier, not by address. If the feed uses server
        // A and the images also name A, they share the feed's server; if they name B, or the feed
        // has no server, they get their own. With no asset server at all the feed's one is used.
        const bool ownServer = legacyServer && (!attributes.server || legacyServer->libraryObjectIdentifier !=
                                                                          attributes.server->libraryObjectIdentifier);
        settings->setUseFeedServer(!ownServer);
        if (ownServer) {
            if (!settings->server()) {
                settings->setServer(inserted<NVLServer>(m_context, "Server"));
            }
            updateServer(settings->server(), *legacyServer);
        }
        NVLServer* effective = settings->effectiveServer();
        // The protocol read here is the one updateServer has just written for an own server, so
        // this check must stay below that call. Only an own folder server takes the path as a URL;
        // otherwise the path is kept as text.
        if (settings->server() && settings->server()->protocol() == NVLServer::FileExportProtocol && effective &&
            !path.isEmpty()) {
            QUrl url = effective->fileExportSettings()->sitePathURL();
            // The URL grows one component at a time from the site folder: /images//large gives
            // images and then large, as empty parts are skipped. A component that is no plain file
            // name is dropped and the rest is still appended.
            for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                if (NVLLegacyIsPlainFileName(component)) {
                    url = appendingComponent(url, component);
                }
            }
            settings->setFileExportServerPathURL(url);
        } else {
            settings->setServerPath(path);
        }
    };
    assetDestination(publishing->imageSettings(), attributes.imagesServer, attributes.imagesPath);
    assetDestination(publishing->enclosureSettings(), attributes.enclosuresServer, attributes.enclosuresPath);

    if (attributes.weblog) {
        // The older library has no separate switch read here: that a weblog is present is what
        // turns posting on.
        publishing->setPostToWeblog(true);
        if (!publishing->weblog()) {
            publishing->setWeblog(inserted<NVLWeblog>(m_context, "Weblog"));
        }
        NVLWeblog* weblog = publishing->weblog();
        const NVLLegacyWeblog& older = *attributes.weblog;
        // Protocols 0 to 2 carry the same number on both sides; a higher one leaves the weblog's
        // protocol as it is.
        if (older.weblogProtocol <= 2) {
            weblog->setProtocol(static_cast<qint64>(older.weblogProtocol));
        }
        // Of the software codes, 1, 1000 and 1001 are unchanged and 4 becomes 2. Any other code
        // leaves the current value, so a weblog with unknown software still gets its address and
        // account below.
        if (older.weblogSoftware == 1 || older.weblogSoftware == 1000 || older.weblogSoftware == 1001) {
            weblog->setSoftware(static_cast<qint64>(older.weblogSoftware));
        } else if (older.weblogSoftware == 4) {
            weblog->setSoftware(2);
        }
        weblog->setBlogID(older.blogID);
        weblog->setEndpointURL(older.endpointURL);
        weblog->setName(older.name);
        weblog->setSiteURL(older.siteURL);
        weblog->setUserName(older.userName);
    }
    // Each older service gets an object of its own; equal addresses are not merged, and services
    // the feed already has stay.
    for (const auto& older : attributes.pingServices) {
        auto* service = inserted<NVLPingService>(m_context, "PingService");
        service->setUrl(older->url);
        service->setMethod(older->methodName);
        publishing->addPingServicesObject(service);
    }
}

// Recreates the uploads that were still waiting in the older library. Records whose upload is not
// due, whose file isReadable turns down, or whose item is not in the feed get no upload object,
// and the import goes on without an error.
void NVLLegacyLibraryImportOperation::importUploads(const NVLLegacyFeedAttributes& attributes, NVLFeed* feed)
{
    // Older records know their item by GUID alone. The search is linear and takes the first match,
    // so with duplicate GUIDs only the first item can receive the upload. Null means that the
    // feed's XML no longer has the item.
    auto itemWithGUID = [&](const QString& guid) -> NVLFeedItem* {
        for (NVLFeedItem* item : feed->items()) {
            if (item->guid() == guid) {
                return item;
            }
        }
        return nullptr;
    };
    for (const auto& record : attributes.itemAttributes) {
        NVLFeedItem* item = nullptr;
        const auto& enclosureUpload = record->enclosureUpload;
        // isReadable covers both a file that has vanished and one outside the older library that
        // was not allowed in collectPermissions. The permissions must therefore be collected
        // before this runs.
        if (enclosureUpload && enclosureUpload->uploadNextTime && isReadable(enclosureUpload->fileURL())) {
            item = itemWithGUID(record->itemGUID);
            if (item && item->enclosure()) {
                auto* upload = inserted<NVLItemEnclosureUpload>(m_context, "ItemEnclosureUpload");
                item->enclosure()->setUpload(upload);
                upload->setFileURL(enclosureUpload->fileURL());
                upload->setUploadNextTime(true);
            }
        }
        const auto& imageUpload = record->iTunesImageUpload;
        if (imageUpload && imageUpload->uploadNextTime && isReadable(imageUpload->fileURL())) {
            // The item found for the enclosure is used again, which saves a second search. If the
            // enclosure had no upload due, the item is looked up here for the first time.
            item = item ? item : itemWithGUID(record->itemGUID);
            if (item && item->podcastAttributes()) {
                auto* upload = inserted<NVLPodcastItemImageUpload>(m_context, "PodcastItemImageUpload");
                item->podcastAttributes()->setImageUpload(upload);
                upload->setFileURL(imageUpload->fileURL());
                upload->setUploadNextTime(true);
            }
        }
        if (item) {
            qCInfo(legacyImportLog, "FEED: %s", qUtf8Printable(feed->name()));
        }
    }
}

// Writes straight to the user defaults and not to the import's context, so a rollback of the
// context does not reach these values.
void NVLLegacyLibraryImportOperation::importLegacyPreferences(const QVariantMap& olderPreferences,
                                                              nvl::UserDefaults& defaults)
{
    // Only a true value has an effect. When the older setting is false or absent, the current
    // tabbing choice stays.
    if (olderPreferences.value(Key("NVOpenAllWindowsInTabs")).toBool()) {
        defaults.setValue(Key("NVLWindowsTabbingSetting"), qint64(1));
    }
    static const QList<std::pair<const char*, const char*>> copiedWhenPresent = {
        {"NVAutoCompleteFields", "NVLEditorTextFieldAutocompletes"},
        {"NVAutoCheckSpelling", "NVLContinuousSpellCheckingEnabled"},
        {"NVEditorAlwaysUseLightColors", "NVLEditorAlwaysUseLightColors"},
        {"NVMarkdownPreferredBullet", "NVLMarkdownPreferredBullet"},
        {"NVMarkdownPreferredStrong", "NVLMarkdownPreferredStrong"},
        {"NVMarkdownPreferredEmphasis", "NVLMarkdownPreferredEmphasis"},
        {"NVMarkdownPreferredHardReturn", "NVLMarkdownPreferredHardReturn"},
        {"NVMediaFilePreferPreciseDuration", "NVLFetchEnclosuresPrecisePodcastDuration"},
        {"NVScheduledPublishAskBeforeQuitting", "NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled"}};
    // These settings keep their value and only change their key. One that is absent from the older
    // preferences leaves the current value alone, unlike the link settings below.
    for (const auto& [older, current] : copiedWhenPresent) {
        if (olderPreferences.contains(Key(older)) && olderPreferences.value(Key(older)).isValid()) {
            defaults.setValue(Key(current), olderPreferences.value(Key(older)));
        }
    }
    for (const auto& [older, current] :
         {std::pair{"NVEditorDefaultLinkTarget", "NVLEditorDefaultLinkTarget"},
          std::pair{"NVEditorDefaultLinkRelAttribute", "NVLEditorDefaultLinkRelAttribute"}}) {
        // An absent older value removes the current one.
        defaults.setValue(Key(current), olderPreferences.value(Key(older)));
    }
    // The light and the dark theme are handled apart: a failure in one goes on to the next and
    // leaves its current setting unchanged.
    for (const auto& [older, current] : {std::pair{"NVDefaultEditorTheme", "NVLDefaultEditorTheme"},
                                         std::pair{"NVDarkEditorTheme", "NVLDarkEditorTheme"}}) {
        const QVariant archive = olderPreferences.value(Key(older));
        if (!archive.isValid()) {
            continue;
        }
        // A theme that does not decode is left out: the editors fall back to their default theme.
        auto theme = archive.metaType().id() == QMetaType::QByteArray
                         ? NVLEditorTheme::themeFromArchivedData(archive.toByteArray(), Key("NVEditorTheme"))
                         : nvl::Result<NVLEditorTheme>(nvl::Unexpected(nvl::Error(
                               nvl::ErrorDomain::Cocoa, nvl::CocoaError::Coder, Key("The theme is no archive."))));
        // The theme saves itself under its name: an older name would send later changes to the
        // older key.
        if (theme) {
            theme->setName(Key(current));
        }
        // The theme is archived again after its name was changed, since the older bytes still hold
        // the older name. An earlier decoding error is passed on here, so one check below handles
        // both failures.
        auto data = theme ? theme->archivedData() : nvl::Result<QByteArray>(nvl::Unexpected(theme.error()));
        if (!data) {
            qCWarning(legacyImportLog, "Cannot import the editor theme %s: %s", older,
                      qUtf8Printable(data.error().localizedDescription()));
            continue;
        }
        defaults.setValue(Key(current), *data);
    }
    const QVariant filenameStyle = olderPreferences.value(Key("GeneratedFilenameStyle"));
    if (filenameStyle.isValid()) {
        // Style 3 has the number 999 in the current settings; other styles keep theirs, so 2 stays
        // 2.
        const qint64 style = filenameStyle.toLongLong();
        defaults.setValue(Key("NVLGeneratedFilenameStyle"), style == 3 ? qint64(999) : style);
    }
}
