/*
 * Turns the keyed values of an older library into its record objects: servers, uploads, weblogs,
 * ping services, Sparkle settings, templates and item attributes. Each reader makes a fresh record
 * and fills it through the type-checking accessors, so a missing or mistyped value leaves a
 * default instead of stopping the import. Item attributes read their uploads, and an upload reads
 * its server, so one call can build a small tree. The archive and package forms share this code
 * and part only where isArchive() is asked. Only the server reader can refuse its input, and it
 * does so by returning null.
 */
#include "legacyimport/LegacyImportLogging.h"
#include "legacyimport/NVLLegacyLibraryObject.h"

#include <QFileInfo>

// The readers of the single objects. A reference is an embedded object in an archive and an
// identifier resolved against the library being read in a package.

namespace {

// Each byte of the literal becomes one character, so keys must stay plain ASCII to match the
// stored names.
const QString Key(const char* key)
{
    return QString::fromLatin1(key);
}

// An archive carries the whole server, so a call builds a new object from it. A package carries an
// identifier, so the result is the library's own shared server, and the library's servers must be
// in place before anything that refers to them is read. Null means there is no usable reference.
std::shared_ptr<NVLLegacyServer> referencedServer(const NVLLegacyValues& values, const QString& key)
{
    if (values.isArchive()) {
        auto object = values.object(key);
        return object ? NVLLegacyServer::serverFromValues(*object) : nullptr;
    }
    const QString identifier = values.string(key);
    // A missing or mistyped identifier reads as empty and is answered here with null, without
    // asking the library; values made without a library also give null.
    return identifier.isEmpty() || !values.library() ? nullptr : values.library()->serverWithIdentifier(identifier);
}

// Unlike a server, an upload is nested inside its owner in both forms, so no library lookup takes
// place. Null when the key holds no object.
std::shared_ptr<NVLLegacyFileUpload> embeddedUpload(const NVLLegacyValues& values, const QString& key)
{
    auto object = values.object(key);
    return object ? NVLLegacyFileUpload::fromValues(*object) : nullptr;
}

} // namespace

QUrl NVLLegacyServer::siteFolderURL() const
{
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

// Reads the fields common to all servers first, then settles the kind, then reads the fields of
// that kind alone. Callers must expect null for a package whose protocol selects no class.
std::shared_ptr<NVLLegacyServer> NVLLegacyServer::serverFromValues(const NVLLegacyValues& values)
{
    auto server = std::make_shared<NVLLegacyServer>();
    server->readIdentifier(values);
    server->webAddress = values.url(Key("webAddress"));
    server->userName = values.string(Key("userName"));
    server->path = values.string(Key("path"));
    // The cast wraps a negative number to a huge one: -1 becomes 18446744073709551615, so the
    // single upper bound below also refuses negative protocols in a package.
    server->protocol = static_cast<quint64>(values.integer(Key("protocol")));
    server->savePassword = values.flag(Key("savePassword"));
    if (values.isArchive()) {
        // The archived class decides the kind here; the protocol number is stored but neither
        // checked nor used to choose.
        server->kind = values.className();
    } else {
        // Indexed by protocol, so the order must follow the Protocol enum. Protocols 0, 1 and 2
        // share one class, and the empty entry at 3 keeps 4 to 6 in their places.
        static const QStringList kinds = {Key("NVFTPServer"),  Key("NVFTPServer"),      Key("NVFTPServer"),   {},
                                          Key("NVFileServer"), Key("NVAmazonS3Server"), Key("NVWebDAVServer")};
        // The range test has to come first, because at() must not be called with an index outside
        // the list. Protocol 7 fails the first test, protocol 3 the second.
        if (server->protocol >= static_cast<quint64>(kinds.size()) || kinds.at(server->protocol).isEmpty()) {
            qCWarning(legacyImportLog, "Cannot create legacy server for protocol: %llu",
                      static_cast<unsigned long long>(server->protocol));
            return nullptr;
        }
        server->kind = kinds.at(server->protocol);
    }
    // NVFileServer has no branch, as its folder is the path already read. An archived class with
    // any other name is still returned, with the common fields only.
    if (server->kind == QLatin1String("NVFTPServer")) {
        server->address = values.string(Key("address"));
        server->port = values.integer(Key("port"));
        server->usePassiveMode = values.flag(Key("usePassiveMode"));
        server->useEPSV = values.flag(Key("useEPSV"));
        server->useEPRT = values.flag(Key("useEPRT"));
        server->reuseConnections = values.flag(Key("reuseConnections"));
        server->keepAlive = values.flag(Key("keepAlive"));
        // Archives written before the setting existed verified certificates.
        server->verifyPeerCertificate = values.flag(Key("verifyPeerCertificate"), values.isArchive());
        server->usePasswordlessSSH = values.flag(Key("usePasswordlessSSH"));
        server->privateKeyFile = values.string(Key("privateKeyFile"));
        server->publicKeyFile = values.string(Key("publicKeyFile"));
        // From an archive the passphrase stays empty, even when saveKeysPassphrase is read as
        // true.
        if (!values.isArchive()) {
            server->keysPassphrase = values.string(Key("keysPassphrase"));
        }
        server->saveKeysPassphrase = values.flag(Key("saveKeysPassphrase"));
    } else if (server->kind == QLatin1String("NVAmazonS3Server")) {
        server->bucket = values.string(Key("bucket"));
        server->customURL = values.url(Key("customURL"));
        server->generateSecureURLs = values.flag(Key("generateSecureURLs"));
    } else if (server->kind == QLatin1String("NVWebDAVServer")) {
        server->addressURL = values.url(Key("addressURL"));
    }
    return server;
}

QUrl NVLLegacyFileUpload::fileURL() const
{
    return lastKnownFilename.isEmpty() ? QUrl() : QUrl::fromLocalFile(lastKnownFilename);
}

std::shared_ptr<NVLLegacyFileUpload> NVLLegacyFileUpload::fromValues(const NVLLegacyValues& values)
{
    auto upload = std::make_shared<NVLLegacyFileUpload>();
    upload->readIdentifier(values);
    // value() returns the raw variant, and toByteArray() would convert a string as well, so the
    // exact type is tested first and anything else gives empty data.
    upload->aliasData = values.value(Key("aliasData")).metaType().id() == QMetaType::QByteArray
                            ? values.value(Key("aliasData")).toByteArray()
                            : QByteArray();
    upload->lastKnownFilename = values.string(Key("lastKnownFilename"));
    if (!values.isArchive()) {
        upload->localFilename = values.string(Key("localFilename"));
    }
    // An unresolved server leaves this null and the upload is still returned, so users of the
    // record must test it.
    upload->server = referencedServer(values, Key("server"));
    upload->serverFilename = values.string(Key("serverFilename"));
    upload->serverPath = values.string(Key("serverPath"));
    upload->dateLastUploaded = values.date(Key("dateLastUploaded"));
    upload->uploadNextTime = values.flag(Key("uploadNextTime"));
    upload->itemGUID = values.string(Key("itemGUID"));
    return upload;
}

std::shared_ptr<NVLLegacyWeblog> NVLLegacyWeblog::fromValues(const NVLLegacyValues& values)
{
    auto weblog = std::make_shared<NVLLegacyWeblog>();
    weblog->readIdentifier(values);
    weblog->weblogProtocol = static_cast<quint64>(values.integer(Key("weblogProtocol")));
    weblog->weblogSoftware = static_cast<quint64>(values.integer(Key("weblogSoftware")));
    // Must follow both reads, since it replaces the stored protocol: an archive with software 2
    // and protocol 1 ends with protocol 4, while a package with the same numbers keeps 1.
    if (values.isArchive() && weblog->weblogSoftware == 2) {
        weblog->weblogProtocol = 4;
    }
    weblog->name = values.string(Key("name"));
    weblog->blogID = values.string(Key("blogID"));
    weblog->userName = values.string(Key("userName"));
    weblog->endpointURL = values.url(Key("endpointURL"));
    weblog->siteURL = values.url(Key("siteURL"));
    weblog->savePassword = values.flag(Key("savePassword"));
    return weblog;
}

std::shared_ptr<NVLLegacyPingService> NVLLegacyPingService::fromValues(const NVLLegacyValues& values)
{
    auto service = std::make_shared<NVLLegacyPingService>();
    service->readIdentifier(values);
    service->name = values.string(Key("name"));
    service->url = values.url(Key("url"));
    service->methodName = values.string(Key("methodName"));
    return service;
}

std::shared_ptr<NVLLegacySparkleSettings> NVLLegacySparkleSettings::fromValues(const NVLLegacyValues& values)
{
    auto settings = std::make_shared<NVLLegacySparkleSettings>();
    // In an archive the settings' identifier is left empty.
    if (!values.isArchive()) {
        settings->readIdentifier(values);
    }
    settings->frameworkVersion = static_cast<quint64>(values.integer(Key("frameworkVersion")));
    settings->automaticallyGenerateEdDSASignatures = values.flag(Key("automaticallyGenerateEdDSASignatures"));
    settings->automaticallyGenerateDSASignatures = values.flag(Key("automaticallyGenerateDSASignatures"));
    settings->privateDSAKeyFilePath = values.string(Key("privateDSAKeyFilePath"));
    return settings;
}

// These names are both the keys looked up in the source and the keys of the settings hash. A
// changed spelling would silently drop that dictionary on import. The list is built once and lives
// until the program ends, so the reference stays valid.
const QStringList& NVLLegacyTemplate::settingsDictionaryNames()
{
    static const QStringList names = {Key("itemViewSettings"),
                                      Key("itemDefaultValues"),
                                      Key("enclosureDefaultValues"),
                                      Key("feedSettings"),
                                      Key("iTunesViewSettings"),
                                      Key("iTunesDefaultValues"),
                                      Key("sparkleViewSettings"),
                                      Key("sparkleAttributesDefaultValues"),
                                      Key("sparkleEnclosureDefaultValues"),
                                      Key("dublinCoreViewSettings"),
                                      Key("dublinCoreDefaultValues"),
                                      Key("mediaViewSettings"),
                                      Key("mediaDefaultValues"),
                                      Key("wordPressViewSettings"),
                                      Key("wordPressDefaultValues"),
                                      Key("standardFeedViewSettings"),
                                      Key("iTunesFeedViewSettings"),
                                      Key("generalSettingsViewSettings"),
                                      Key("publishSettingsViewSettings"),
                                      Key("sparkleSettingsViewSettings")};
    return names;
}

// Leaves feedAttributes null; whoever embeds the template has to set it.
std::shared_ptr<NVLLegacyTemplate> NVLLegacyTemplate::fromValues(const NVLLegacyValues& values)
{
    auto result = std::make_shared<NVLLegacyTemplate>();
    result->readIdentifier(values);
    result->name = values.string(Key("name"));
    result->descriptionText = values.string(Key("descriptionText"));
    result->identifier = values.string(Key("identifier"));
    result->templateType = static_cast<quint64>(values.integer(Key("templateType")));
    for (const QString& name : settingsDictionaryNames()) {
        // Keeps an absent dictionary apart from an empty one in the settings hash. dictionary()
        // answers an empty map for both, so only a look at settings itself shows the difference.
        if (values.contains(name)) {
            result->settings.insert(name, values.dictionary(name));
        }
    }
    return result;
}

// The two uploads are independent, and either may be null when the item has no such file recorded.
std::shared_ptr<NVLLegacyFeedItemAttributes> NVLLegacyFeedItemAttributes::fromValues(const NVLLegacyValues& values)
{
    auto attributes = std::make_shared<NVLLegacyFeedItemAttributes>();
    attributes->readIdentifier(values);
    attributes->itemGUID = values.string(Key("itemGUID"));
    attributes->enclosureUpload = embeddedUpload(values, Key("enclosureUpload"));
    attributes->iTunesImageUpload = embeddedUpload(values, Key("iTunesImageUpload"));
    attributes->lastEdited = values.date(Key("lastEdited"));
    attributes->lastPublished = values.date(Key("lastPublished"));
    attributes->originalMarkdownText = values.string(Key("originalMarkdownText"));
    return attributes;
}
