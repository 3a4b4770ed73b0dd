/*
 * Turns the raw contents of an older library into folders and feeds. NVLLegacyValues wraps one
 * dictionary or archived object and gives typed answers, falling back to an empty or default value
 * when the stored type differs. Property lists first pass through the escape functions, which
 * restore nulls and URLs; archives instead carry a shared object table through which references
 * are resolved. Folders read themselves recursively from either form, and package feeds fetch
 * their attributes from files of their own. Paths are put together from stored names, which must
 * first pass NVLLegacyIsPlainFileName().
 */
#include "legacyimport/NVLLegacyLibraryObject.h"

#include "legacyimport/LegacyImportLogging.h"

#include "platform/plist/ArchivedObject.h"
#include "platform/plist/PropertyListSerialization.h"

#include <QDir>
#include <QFile>

namespace {

// A property list has no null and no URL type, so both are stored as strings. The null marker must
// be the whole string, while the URL marker is a prefix whose trailing space counts.
const QString NullMarker = QStringLiteral("$NVNULL$");
const QString URLMarker = QStringLiteral("$NVURL$ = ");

// An archived NSURL is a relative string with an optional base that is itself an NSURL, hence the
// recursion. With base "/a/" and relative "b.xml" the result is "/a/b.xml". The depth starts at 0
// and is refused above 8, which bounds the chain; a base that can't be read empties the whole
// result instead of leaving half a URL.
QUrl urlFromArchivedObject(const nvl::ArchivedObject& object, int depth = 0)
{
    if (object.className() != QLatin1String("NSURL") || depth > 8) {
        return {};
    }
    const QVariant relative = object.value(QStringLiteral("NS.relative"));
    if (relative.metaType().id() != QMetaType::QString) {
        return {};
    }
    const QUrl relativeURL(relative.toString());
    const QVariant base = object.value(QStringLiteral("NS.base"));
    if (base.canConvert<nvl::ArchivedObject>() && base.metaType() == QMetaType::fromType<nvl::ArchivedObject>()) {
        const QUrl baseURL = urlFromArchivedObject(base.value<nvl::ArchivedObject>(), depth + 1);
        return baseURL.isValid() ? baseURL.resolved(relativeURL) : QUrl();
    }
    return relativeURL.isValid() ? relativeURL : QUrl();
}

bool isArchivedObject(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<nvl::ArchivedObject>();
}

} // namespace

// Names from the library become path components, so they must not lead out of their folder:
// "news.xml" passes, "../news.xml" and ".." do not. fileURL(), libraryFileURL() and folderURL()
// answer an empty URL when this fails.
bool NVLLegacyIsPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// MARK: - Values

NVLLegacyValues::NVLLegacyValues(QVariantMap values, Form form, const NVLLegacyLibrary* library)
    : m_values(std::move(values)), m_form(form), m_library(library)
{
}

// The stored type is tested because QVariant would otherwise convert: a number 12 would come back
// as "12". date(), dictionary() and list() are as strict.
QString NVLLegacyValues::string(const QString& key) const
{
    const QVariant value = m_values.value(key);
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

// Package values are already a QUrl once the escapes are undone, whereas archive values are still
// NSURL objects. A plain string is not taken for a URL in either form.
QUrl NVLLegacyValues::url(const QString& key) const
{
    const QVariant value = m_values.value(key);
    if (value.metaType().id() == QMetaType::QUrl) {
        return value.toUrl();
    }
    return isArchivedObject(value) ? urlFromArchivedObject(value.value<nvl::ArchivedObject>()) : QUrl();
}

// The default stands in for a missing key alone. A key that is present but holds null or a string
// answers false, even when absent is true.
bool NVLLegacyValues::flag(const QString& key, bool absent) const
{
    if (!m_values.contains(key)) {
        return absent;
    }
    const QVariant value = m_values.value(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::Double:
        return value.toBool();
    default:
        return false;
    }
}

// A fractional value is cut toward zero, so 2.9 gives 2. A missing key and a value of another type
// both give 0, which callers can't tell from a stored 0.
qint64 NVLLegacyValues::integer(const QString& key) const
{
    const QVariant value = m_values.value(key);
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
        return value.toLongLong();
    case QMetaType::Double:
        return static_cast<qint64>(value.toDouble());
    default:
        return 0;
    }
}

QDateTime NVLLegacyValues::date(const QString& key) const
{
    const QVariant value = m_values.value(key);
    return value.metaType().id() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

QVariantMap NVLLegacyValues::dictionary(const QString& key) const
{
    const QVariant value = m_values.value(key);
    return value.metaType().id() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

// The elements come back as stored; in an archive they may be references, so pass each to
// element() before use. A missing list is empty, so callers can loop without a test.
QVariantList NVLLegacyValues::list(const QString& key) const
{
    const QVariant value = m_values.value(key);
    return value.metaType().id() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

std::optional<NVLLegacyValues> NVLLegacyValues::object(const QString& key) const
{
    return element(m_values.value(key));
}

// An archive can store an object in one place and refer to it by index from others. A reference is
// looked up in the shared table, and an index the table lacks ends as no value, just like an
// element of the wrong type.
std::optional<NVLLegacyValues> NVLLegacyValues::element(const QVariant& value) const
{
    QVariant resolved = value;
    if (m_form == Form::Archive && value.metaType() == QMetaType::fromType<nvl::ArchivedObjectReference>()) {
        // The object graph the readers follow has no cycle of its own (folders, which nest, refuse
        // references), so resolving here cannot lead back to where it started.
        const qint64 index = value.value<nvl::ArchivedObjectReference>().archiveIndex;
        resolved = m_archiveObjects ? m_archiveObjects->value(index) : QVariant();
    }
    auto result = objectFromValue(resolved, m_form, m_library);
    if (result) {
        // The table is passed on to the child, or references deeper in the graph could not be
        // resolved.
        result->m_archiveObjects = m_archiveObjects;
    }
    return result;
}

// The entry point for an archive: the table attached here reaches nested values through element().
std::optional<NVLLegacyValues> NVLLegacyValues::archiveRoot(const QVariant& root,
                                                            std::shared_ptr<const QHash<qint64, QVariant>> objects)
{
    auto result = objectFromValue(root, Form::Archive, nullptr);
    if (result) {
        result->m_archiveObjects = std::move(objects);
    }
    return result;
}

// The class name and archive index are set for archived objects alone. Package dictionaries carry
// their type under "folderItemType" instead, and readArchive() uses the index to recognise a
// folder it has met before.
std::optional<NVLLegacyValues> NVLLegacyValues::objectFromValue(const QVariant& value, Form form,
                                                                const NVLLegacyLibrary* library)
{
    if (form == Form::Archive) {
        if (!isArchivedObject(value)) {
            return std::nullopt;
        }
        const auto archived = value.value<nvl::ArchivedObject>();
        NVLLegacyValues values(archived.values(), form, library);
        values.m_className = archived.className();
        values.m_archiveIndex = archived.archiveIndex();
        return values;
    }
    if (value.metaType().id() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return NVLLegacyValues(value.toMap(), form, library);
}

// MARK: - Escapes

QUrl NVLLegacyLibraryObject::URLFromPropertyListSerialization(const QString& string)
{
    // The marker's length is cut off unchecked, so the caller must have tested for the prefix, as
    // escapedValue() does. Strict mode rejects a malformed remainder that Qt's default mode would
    // try to repair.
    const QUrl url(string.mid(URLMarker.size()), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

namespace {

// Works together with the dictionary and array functions below, which call it for their values, so
// markers are found at any depth. Numbers, dates and ordinary strings pass through unchanged.
QVariant escapedValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
        return NVLLegacyLibraryObject::dictionaryFromPropertyListSerialization(value.toMap());
    case QMetaType::QVariantList:
        return NVLLegacyLibraryObject::arrayFromPropertyListSerialization(value.toList());
    case QMetaType::QString:
        if (value.toString().startsWith(URLMarker)) {
            // A marker whose remainder is no URL yields nothing rather than failing the read.
            const QUrl url = NVLLegacyLibraryObject::URLFromPropertyListSerialization(value.toString());
            return url.isValid() ? QVariant(url) : QVariant();
        }
        return value;
    default:
        return value;
    }
}

} // namespace

QVariantMap NVLLegacyLibraryObject::dictionaryFromPropertyListSerialization(const QVariantMap& dictionary)
{
    QVariantMap result;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // A null keeps its key with an empty value instead of being dropped. contains() therefore
        // still finds it, and flag() answers false for it, not the caller's default.
        const bool isNull = it.value().metaType().id() == QMetaType::QString && it.value().toString() == NullMarker;
        result.insert(it.key(), isNull ? QVariant() : escapedValue(it.value()));
    }
    return result;
}

QVariantList NVLLegacyLibraryObject::arrayFromPropertyListSerialization(const QVariantList& array)
{
    QVariantList result;
    result.reserve(array.size());
    for (const QVariant& element : array) {
        // Each element keeps its position; one whose URL can't be read becomes an empty value.
        result.append(escapedValue(element));
    }
    return result;
}

// No value means the file could not be opened, is no property list, or has something other than a
// dictionary at the top. Callers treat these alike, and only the first is logged here.
std::optional<QVariantMap> NVLLegacyLibraryObject::dictionaryFromPropertyListFileAtURL(const QUrl& url)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(legacyImportLog, "Couldn't read legacy library data file %s: %s", qUtf8Printable(url.toLocalFile()),
                  qUtf8Printable(file.errorString()));
        return std::nullopt;
    }
    // Reading stops one byte past the maximum: memory stays bounded however large the file is, yet
    // an oversized file still arrives longer than the limit and isn't cut to a size that looks
    // acceptable.
    const QByteArray data = file.read(nvl::PropertyListSerialization::DefaultMaximumSize + 1);
    auto propertyList = nvl::PropertyListSerialization::propertyListWithData(data);
    if (!propertyList || propertyList->metaType().id() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    return dictionaryFromPropertyListSerialization(propertyList->toMap());
}

void NVLLegacyLibraryObject::readIdentifier(const NVLLegacyValues& values)
{
    libraryObjectIdentifier = values.string(QStringLiteral("libraryObjectIdentifier"));
}

// MARK: - Feeds and folders

QString NVLLegacyFeed::name() const
{
    // The attributes' own name goes first and the title from the folder tree fills in.
    // feedAttributes must not be null here, which is why readFromURL() puts an empty object there
    // when the file can't be read.
    return feedAttributes->name.isEmpty() ? title : feedAttributes->name;
}

// The feed's XML file, placed by walking up the folder tree: "news.xml" in the folder "Work"
// becomes "Feeds/Work/news.xml". The result is empty without a parent folder or when a name on the
// way is not plain.
QUrl NVLLegacyFeed::fileURL(const QUrl& feedsFolderURL) const
{
    if (!parentFolder || !NVLLegacyIsPlainFileName(feedAttributes->filename)) {
        return {};
    }
    const QUrl folder = parentFolder->folderURL(feedsFolderURL);
    return folder.isEmpty() ? QUrl()
                            : QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(feedAttributes->filename));
}

// Names the folder with the feed's data, which readFromURL() then opens: identifier "A1" gives
// "A1.nvfeed" in the feed data folder. A feed without an identifier has no such place and gets an
// empty URL.
QUrl NVLLegacyFeed::libraryFileURL(const QUrl& feedDataFolderURL) const
{
    if (feedDataFolderURL.isEmpty() || !NVLLegacyIsPlainFileName(libraryObjectIdentifier)) {
        return {};
    }
    return QUrl::fromLocalFile(
        QDir(feedDataFolderURL.toLocalFile()).filePath(libraryObjectIdentifier + QStringLiteral(".nvfeed")));
}

QUrl NVLLegacyFolder::folderURL(const QUrl& feedsFolderURL) const
{
    // The root folder stands for the feeds folder itself, so its own name never enters the path.
    // Below it each level adds one component, and an empty result from a parent is passed down.
    if (!parentFolder) {
        return feedsFolderURL;
    }
    if (!NVLLegacyIsPlainFileName(folderName)) {
        return {};
    }
    const QUrl parentURL = parentFolder->folderURL(feedsFolderURL);
    return parentURL.isEmpty() ? QUrl() : QUrl::fromLocalFile(QDir(parentURL.toLocalFile()).filePath(folderName));
}

// Walks the tree depth first, so feeds come in the order of the tree, a subfolder's feeds at the
// subfolder's place. The pointers are borrowed and last only as long as the folders keep their
// items.
QList<const NVLLegacyFeed*> NVLLegacyFolder::allFeeds() const
{
    QList<const NVLLegacyFeed*> feeds;
    for (const auto& item : items) {
        if (item->isFolder()) {
            feeds.append(static_cast<const NVLLegacyFolder*>(item.get())->allFeeds());
        } else {
            feeds.append(static_cast<const NVLLegacyFeed*>(item.get()));
        }
    }
    return feeds;
}

void NVLLegacyFeed::readFromURL(const QUrl& dataFolderURL, const NVLLegacyLibrary* library)
{
    // No data folder could be named for this feed; it keeps the attributes it was created with.
    if (dataFolderURL.isEmpty()) {
        return;
    }
    const QDir dataFolder(dataFolderURL.toLocalFile());
    auto attributes = dictionaryFromPropertyListFileAtURL(
        QUrl::fromLocalFile(dataFolder.filePath(QStringLiteral("Feed Attributes"))));
    feedAttributes =
        attributes
            ? NVLLegacyFeedAttributes::fromValues(NVLLegacyValues(*attributes, NVLLegacyValues::Form::Package, library))
            : std::make_shared<NVLLegacyFeedAttributes>();
    const QDir itemsFolder(dataFolder.filePath(QStringLiteral("Item Attributes")));
    // Hidden files are listed too, so an item whose file name begins with a dot isn't lost. Name
    // order keeps the items in the same order on each read.
    const QFileInfoList entries =
        itemsFolder.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Only plain files inside the folder; a link could point anywhere.
        if (!entry.isFile() || entry.isSymLink()) {
            continue;
        }
        auto dictionary = dictionaryFromPropertyListFileAtURL(QUrl::fromLocalFile(entry.filePath()));
        // An item file that can't be read is passed over, so one damaged file doesn't cost the
        // feed its other items.
        if (dictionary) {
            feedAttributes->itemAttributes.append(NVLLegacyFeedItemAttributes::fromValues(
                NVLLegacyValues(*dictionary, NVLLegacyValues::Form::Package, library)));
        }
    }
}

void NVLLegacyFolder::readPackageDictionary(const QVariantMap& dictionary, const NVLLegacyLibrary* library,
                                            const QUrl& feedDataFolderURL)
{
    const NVLLegacyValues values(dictionary, NVLLegacyValues::Form::Package, library);
    readIdentifier(values);
    folderName = values.string(QStringLiteral("name"));
    expanded = values.flag(QStringLiteral("isExpanded"));
    // Emptied first, so reading the same folder again doesn't double its contents.
    items.clear();
    for (const QVariant& element : values.list(QStringLiteral("items"))) {
        // Entries that are no dictionary, or whose type is neither folder nor feed, are skipped;
        // this form has no way to report an error, unlike readArchive().
        if (element.metaType().id() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap entry = element.toMap();
        const QString type = entry.value(QStringLiteral("folderItemType")).toString();
        if (type == QLatin1String("NVFolder")) {
            auto folder = std::make_shared<NVLLegacyFolder>();
            // The child points back to this object without owning it, so a folder must stay at its
            // address while its children are in use.
            folder->parentFolder = this;
            folder->readPackageDictionary(entry, library, feedDataFolderURL);
            items.append(folder);
        } else if (type == QLatin1String("NVFeed")) {
            const NVLLegacyValues feedValues(entry, NVLLegacyValues::Form::Package, library);
            auto feed = std::make_shared<NVLLegacyFeed>();
            // The identifier has to be read before libraryFileURL() is called below, because it
            // names the feed's data folder.
            feed->readIdentifier(feedValues);
            feed->identifier = feedValues.string(QStringLiteral("identifier"));
            feed->title = feedValues.string(QStringLiteral("title"));
            feed->parentFolder = this;
            feed->readFromURL(feed->libraryFileURL(feedDataFolderURL), library);
            items.append(feed);
        }
    }
}

// Reads a folder and, by recursion, those within it. The outermost call passes no set and uses its
// own; nested calls share that one, so repeats are noticed across the whole tree. Items are
// appended without clearing, so call this on a new folder.
nvl::Result<void> NVLLegacyFolder::readArchive(const NVLLegacyValues& values, QSet<qint64>* seen)
{
    QSet<qint64> ownSeen;
    if (!seen) {
        seen = &ownSeen;
    }
    auto treeError = [](const QString& reason) {
        nvl::Error error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Coder,
                         QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
        error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
        return nvl::Unexpected(error);
    };
    // A tree holds each folder once: a folder shared between places would be read once per path,
    // which an archive can make grow exponentially.
    if (values.archiveIndex() >= 0) {
        // If the folder with index 7 has been read in one branch and turns up in another, the
        // second meeting ends the read with an error. Values without an index are negative and are
        // not tracked.
        if (seen->contains(values.archiveIndex())) {
            return treeError(QStringLiteral("a folder appears twice in the folder tree"));
        }
        seen->insert(values.archiveIndex());
    }
    readIdentifier(values);
    identifier = values.string(QStringLiteral("identifier"));
    folderName = values.string(QStringLiteral("name"));
    expanded = values.flag(QStringLiteral("isExpanded"));
    for (const QVariant& element : values.list(QStringLiteral("items"))) {
        // A reference is refused before element() could follow it, whatever it points to. This
        // keeps the nesting finite, and element() relies on it.
        if (element.metaType() == QMetaType::fromType<nvl::ArchivedObjectReference>()) {
            return treeError(QStringLiteral("a folder holds itself"));
        }
        auto itemValues = values.element(element);
        if (!itemValues) {
            return nvl::Unexpected(nvl::Error(QStringLiteral("NVLLegacyLibraryManager"), 10002,
                                              QStringLiteral("A folder of the library holds an unexpected value.")));
        }
        // Objects of a class other than these two are passed over silently, while a value that is
        // no object at all has already failed the read above.
        if (itemValues->className() == QLatin1String("NVFolder")) {
            auto folder = std::make_shared<NVLLegacyFolder>();
            // An error at any depth goes straight up, so a damaged subfolder fails the whole
            // library.
            if (auto read = folder->readArchive(*itemValues, seen); !read) {
                return read;
            }
            folder->parentFolder = this;
            items.append(folder);
        } else if (itemValues->className() == QLatin1String("NVFeed")) {
            auto feed = std::make_shared<NVLLegacyFeed>();
            feed->readIdentifier(*itemValues);
            feed->identifier = itemValues->string(QStringLiteral("identifier"));
            feed->title = itemValues->string(QStringLiteral("title"));
            // A feed archived without attributes keeps the ones it was created with and stays in
            // the tree.
            if (auto attributes = itemValues->object(QStringLiteral("feedAttributes"))) {
                feed->feedAttributes = NVLLegacyFeedAttributes::fromValues(*attributes);
            }
            feed->parentFolder = this;
            items.append(feed);
        }
    }
    return nvl::ok();
}
