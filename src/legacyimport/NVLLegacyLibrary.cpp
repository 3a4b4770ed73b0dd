/*
 * Builds the in-memory model of an older library from its stored values, which come in two forms.
 * A package is a property list whose feeds name servers, weblogs and ping services by identifier,
 * so the library's lists must be filled before the folder tree is read. An archive nests whole
 * objects inside each feed, so its order matters less, but old versions need cleaning afterwards.
 * Both readers append to the lists without clearing them and therefore expect a freshly made
 * library. NVLLegacyFeedAttributes::fromValues() serves both forms and leaves the differences in
 * references to one helper.
 */
#include "legacyimport/LegacyImportLogging.h"
#include "legacyimport/NVLLegacyLibraryObject.h"

#include "platform/plist/PropertyListSerialization.h"

namespace {

const QString Key(const char* key)
{
    return QString::fromLatin1(key);
}

nvl::Error libraryError(int code, const QString& description)
{
    return nvl::Error(QStringLiteral("NVLLegacyLibraryManager"), code, description);
}

// A linear search by exact, case-sensitive comparison. If an identifier occurs twice the earlier
// object wins, and without a match the result is null, which callers must expect.
template <class T>
std::shared_ptr<T> firstWithIdentifier(const QList<std::shared_ptr<T>>& objects, const QString& identifier)
{
    for (const auto& object : objects) {
        if (object->libraryObjectIdentifier == identifier) {
            return object;
        }
    }
    return nullptr;
}

// Fills in the objects that feed attributes refer to. In an archive each one is decoded from
// nested values and belongs to this feed; in a package the identifiers are looked up in the
// library, so feeds naming the same server share one object. Package values without a library
// leave these references unset, apart from the Sparkle settings, which are embedded in both forms.
void readFeedAttributeReferences(NVLLegacyFeedAttributes& attributes, const NVLLegacyValues& values)
{
    const NVLLegacyLibrary* library = values.library();
    if (values.isArchive()) {
        auto object = [&](const char* key) { return values.object(Key(key)); };
        if (auto value = object("server"))
            attributes.server = NVLLegacyServer::serverFromValues(*value);
        if (auto value = object("imagesServer"))
            attributes.imagesServer = NVLLegacyServer::serverFromValues(*value);
        if (auto value = object("enclosuresServer"))
            attributes.enclosuresServer = NVLLegacyServer::serverFromValues(*value);
        if (auto value = object("weblog"))
            attributes.weblog = NVLLegacyWeblog::fromValues(*value);
        if (auto value = object("itemTemplate"))
            attributes.itemTemplate = NVLLegacyTemplate::fromValues(*value);
        // Elements that give no object are skipped, and the others keep their order.
        for (const QVariant& element : values.list(Key("pingServices"))) {
            if (auto value = values.element(element)) {
                attributes.pingServices.append(NVLLegacyPingService::fromValues(*value));
            }
        }
        for (const QVariant& element : values.list(Key("itemAttributes"))) {
            if (auto value = values.element(element)) {
                attributes.itemAttributes.append(NVLLegacyFeedItemAttributes::fromValues(*value));
            }
        }
    } else if (library) {
        auto identifier = [&](const char* key) { return values.string(Key(key)); };
        // An identifier the library does not hold gives null, so a reference can stay empty
        // without making the read fail.
        attributes.server = library->serverWithIdentifier(identifier("server"));
        attributes.imagesServer = library->serverWithIdentifier(identifier("imagesServer"));
        attributes.enclosuresServer = library->serverWithIdentifier(identifier("enclosuresServer"));
        attributes.weblog = library->weblogWithIdentifier(identifier("weblog"));
        const QVariant itemTemplate = values.value(Key("itemTemplate"));
        // A package stores the template either as a string, the identifier of one in the library,
        // or as an embedded dictionary of the feed's own. The stored type tells which.
        if (itemTemplate.metaType().id() == QMetaType::QString) {
            attributes.itemTemplate = library->templateWithLibraryObjectIdentifier(itemTemplate.toString());
        } else if (auto embedded = values.object(Key("itemTemplate"))) {
            attributes.itemTemplate = NVLLegacyTemplate::fromValues(*embedded);
            // A plain pointer back to the owner, set for the embedded template because it belongs
            // to this feed alone. A template found in the library may serve several feeds and gets
            // no owner here.
            attributes.itemTemplate->feedAttributes = &attributes;
        }
        for (const QVariant& element : values.list(Key("pingServices"))) {
            // A service that was not found is left out, so the list holds no null entries from
            // here.
            if (auto service = library->pingServiceWithIdentifier(element.toString())) {
                attributes.pingServices.append(service);
            }
        }
    }
    if (auto value = values.object(Key("sparkleSettings"))) {
        attributes.sparkleSettings = NVLLegacySparkleSettings::fromValues(*value);
    }
}

} // namespace

// Reads the attributes in either form. The identifier, the name and a few view settings are taken
// from packages only; for an archive they keep their initial values.
std::shared_ptr<NVLLegacyFeedAttributes> NVLLegacyFeedAttributes::fromValues(const NVLLegacyValues& values)
{
    auto attributes = std::make_shared<NVLLegacyFeedAttributes>();
    const bool package = !values.isArchive();
    if (package) {
        attributes->readIdentifier(values);
        attributes->name = values.string(Key("name"));
        attributes->showItemThumbnails = values.flag(Key("showItemThumbnails"));
        attributes->showItemPreviewInList = values.flag(Key("showItemPreviewInList"));
        attributes->includeSchemeInRedirectedURLs = values.flag(Key("includeSchemeInRedirectedURLs"));
        attributes->postPublishingScriptURL = values.url(Key("postPublishingScriptURL"));
    }
    attributes->filename = values.string(Key("filename"));
    attributes->sourceURL = values.url(Key("sourceURL"));
    attributes->enablePodTrac = values.flag(Key("enablePodTrac"));
    attributes->limitNumberOfItems = values.flag(Key("limitNumberOfItems"));
    attributes->maxNumberOfItems = values.integer(Key("maxNumberOfItems"));
    // An archive may hold the text format as a yes/no flag, which then wins over editorTextFormat:
    // a set flag gives 1, a cleared one 0. Without the flag, and in every package, the number is
    // taken as stored.
    if (!package && values.contains(Key("formatItemDescriptions"))) {
        attributes->editorTextFormat = values.flag(Key("formatItemDescriptions")) ? 1 : 0;
    } else {
        attributes->editorTextFormat = static_cast<quint64>(values.integer(Key("editorTextFormat")));
    }
    attributes->warnWhenItemTitleEmpty = values.flag(Key("warnWhenItemTitleEmpty"));
    attributes->warnWhenItemLinkEmpty = values.flag(Key("warnWhenItemLinkEmpty"));
    attributes->warnWhenItemDescriptionEmpty = values.flag(Key("warnWhenItemDescriptionEmpty"));
    attributes->otherViewSettings = values.dictionary(Key("otherViewSettings"));
    attributes->redirectEnclosureURLs = values.flag(Key("redirectEnclosureURLs"));
    attributes->enclosuresRedirectURL = values.url(Key("enclosuresRedirectURL"));
    attributes->allowHTTPSEnclosureURLs = values.flag(Key("allowHTTPSEnclosureURLs"));
    attributes->serverPath = values.string(Key("serverPath"));
    attributes->serverFilename = values.string(Key("serverFilename"));
    attributes->imagesPath = values.string(Key("imagesPath"));
    attributes->enclosuresPath = values.string(Key("enclosuresPath"));
    attributes->lastPublished = values.date(Key("lastPublished"));
    attributes->lastReloaded = values.date(Key("lastReloaded"));
    attributes->showPublishConfirmation = values.flag(Key("showPublishConfirmation"));
    attributes->showItemPublicationStatus = values.flag(Key("showItemPublicationStatus"));
    attributes->updateSourceURLWhenPublishing = values.flag(Key("updateSourceURLWhenPublishing"));
    attributes->publishFutureItemsAction = static_cast<qint32>(values.integer(Key("publishFutureItemsAction")));
    attributes->includeOrderTag = values.flag(Key("includeOrderTag"));
    readFeedAttributeReferences(*attributes, values);
    // The archive counterpart of the back pointer that the helper sets for an embedded package
    // template. The attributes live on the heap under the shared pointer, so the address stays the
    // same after returning.
    if (attributes->itemTemplate && values.isArchive()) {
        attributes->itemTemplate->feedAttributes = attributes.get();
    }
    return attributes;
}

std::shared_ptr<NVLLegacyServer> NVLLegacyLibrary::serverWithIdentifier(const QString& identifier) const
{
    return firstWithIdentifier(servers, identifier);
}

std::shared_ptr<NVLLegacyWeblog> NVLLegacyLibrary::weblogWithIdentifier(const QString& identifier) const
{
    return firstWithIdentifier(weblogs, identifier);
}

std::shared_ptr<NVLLegacyPingService> NVLLegacyLibrary::pingServiceWithIdentifier(const QString& identifier) const
{
    return firstWithIdentifier(pingServices, identifier);
}

std::shared_ptr<NVLLegacyTemplate>
NVLLegacyLibrary::templateWithLibraryObjectIdentifier(const QString& identifier) const
{
    return firstWithIdentifier(templates, identifier);
}

// Reads the package form. It fails when the data file cannot be read as a property list or its top
// level is not a dictionary; single list entries that give no object are passed over instead.
nvl::Result<void> NVLLegacyLibrary::readFromURL(const QUrl& dataFileURL, const QUrl& feedDataFolderURL)
{
    auto propertyList = nvl::PropertyListSerialization::propertyListWithContentsOfFile(dataFileURL.toLocalFile());
    if (!propertyList) {
        qCWarning(legacyImportLog, "Couldn't read library data file %s: %s", qUtf8Printable(dataFileURL.toLocalFile()),
                  qUtf8Printable(propertyList.error().localizedDescription()));
        return nvl::Unexpected(propertyList.error());
    }
    if (propertyList->metaType().id() != QMetaType::QVariantMap) {
        return nvl::Unexpected(libraryError(10002, QStringLiteral("The library data file holds no dictionary.")));
    }
    // The values carry this library with them, which is how nested readers come to resolve
    // identifiers against its lists.
    const NVLLegacyValues values(dictionaryFromPropertyListSerialization(propertyList->toMap()),
                                 NVLLegacyValues::Form::Package, this);
    readIdentifier(values);
    auto dictionaries = [&](const char* key) {
        QList<NVLLegacyValues> result;
        for (const QVariant& element : values.list(Key(key))) {
            if (auto object = NVLLegacyValues::objectFromValue(element, values.form(), this)) {
                result.append(*object);
            }
        }
        return result;
    };
    // Servers first: uploads and feed attributes resolve theirs while they are read.
    for (const NVLLegacyValues& server : dictionaries("servers")) {
        if (auto made = NVLLegacyServer::serverFromValues(server)) {
            servers.append(made);
        }
    }
    for (const NVLLegacyValues& weblog : dictionaries("weblogs")) {
        auto made = NVLLegacyWeblog::fromValues(weblog);
        // Weblogs with protocol 3 or 4 are not kept. A feed that names one finds nothing in
        // serverless lookup by identifier and ends up with a null weblog.
        if (made->weblogProtocol != 3 && made->weblogProtocol != 4) {
            weblogs.append(made);
        }
    }
    for (const NVLLegacyValues& service : dictionaries("pingServices")) {
        pingServices.append(NVLLegacyPingService::fromValues(service));
    }
    for (const NVLLegacyValues& itemTemplate : dictionaries("templates")) {
        templates.append(NVLLegacyTemplate::fromValues(itemTemplate));
    }
    // The folder tree comes last: feed attributes look up servers, weblogs, ping services and
    // templates as they are read, and would get null for whatever is not yet in the lists.
    rootFolder = std::make_shared<NVLLegacyFolder>();
    rootFolder->readPackageDictionary(values.dictionary(Key("rootFolder")), this, feedDataFolderURL);
    return nvl::ok();
}

// Reads the archive form. The version is checked before any object is decoded, so a library that
// is too old leaves just the identifier behind.
nvl::Result<void> NVLLegacyLibrary::readArchive(const NVLLegacyValues& values)
{
    readIdentifier(values);
    const qint64 version = values.integer(Key("libraryVersion"));
    if (version < MinimumLibraryVersion) {
        return nvl::Unexpected(
            libraryError(10001, QStringLiteral("The library is too old. Version 2.0 or later is required.")));
    }
    auto objects = [&](const char* key) {
        QList<NVLLegacyValues> result;
        for (const QVariant& element : values.list(Key(key))) {
            if (auto object = values.element(element)) {
                result.append(*object);
            }
        }
        return result;
    };
    for (const NVLLegacyValues& itemTemplate : objects("templates")) {
        templates.append(NVLLegacyTemplate::fromValues(itemTemplate));
    }
    // The folders can be read before the servers and weblogs because archived feeds carry their
    // own objects and look nothing up in the lists.
    rootFolder = std::make_shared<NVLLegacyFolder>();
    if (auto root = values.object(Key("rootFolder"))) {
        // A failure in the folder tree ends the whole read with that error; the templates are in
        // place by then, the other lists still empty.
        if (auto read = rootFolder->readArchive(*root); !read) {
            return read;
        }
    }
    for (const NVLLegacyValues& server : objects("servers")) {
        if (auto made = NVLLegacyServer::serverFromValues(server)) {
            servers.append(made);
        }
    }
    for (const NVLLegacyValues& weblog : objects("weblogs")) {
        weblogs.append(NVLLegacyWeblog::fromValues(weblog));
    }
    for (const NVLLegacyValues& service : objects("pingServices")) {
        pingServices.append(NVLLegacyPingService::fromValues(service));
    }
    // Applies to versions from the minimum up to 299; 300 and later are kept as read.
    if (version < 300) {
        // The archive decodes each feed's weblog as an object of its own: those are cleaned too.
        QList<std::shared_ptr<NVLLegacyWeblog>> allWeblogs = weblogs;
        // Feeds without attributes or without a weblog are passed over, so the loop below can use
        // each added pointer unchecked.
        for (const NVLLegacyFeed* feed : rootFolder->allFeeds()) {
            if (feed->feedAttributes && feed->feedAttributes->weblog) {
                allWeblogs.append(feed->feedAttributes->weblog);
            }
        }
        // The list copies shared pointers, not weblogs, so clearing a user name here changes the
        // very objects that the library and its feeds hold.
        for (const auto& weblog : std::as_const(allWeblogs)) {
            if (weblog->weblogSoftware == 2) {
                weblog->userName.clear();
            }
        }
        // Takes the servers out of the library's own list; a pointer held by a feed's attributes
        // is not affected.
        servers.removeIf([](const auto& server) { return server->protocol == NVLLegacyServer::MobileMe; });
    }
    return nvl::ok();
}
