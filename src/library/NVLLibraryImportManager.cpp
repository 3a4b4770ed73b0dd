/*
 * Turns property list files found in the import folder into feed items and writes the list of
 * feeds that the share tool reads. A change in the watched folder or to a watched file calls
 * checkForImports, which only queues work; on the queue, takeImports passes matching files to
 * processImportAtPath, then importAndSave and processImport. Cloud records join at importAndSave
 * on the same queue, so both routes meet one duplicate check. The queue runs one operation at a
 * time, which also guards m_reported without a lock. Once m_closed is set, checkForImports and
 * updateSharletInfoFile queue nothing more.
 */
#include "library/NVLLibraryImportManager.h"

#include "interchange/ImportFile.h"
#include "interchange/LibraryInfo.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

using namespace nvl;

Q_LOGGING_CATEGORY(importManagerLog, "nivolo.library.import")

namespace {

const QString& ImportFolderName = interchange::ImportFile::FolderName;
const QString& SharletFolderName = interchange::LibraryInfo::FolderName;
const QString& LibraryInfoFileName = interchange::LibraryInfo::FileName;

// The title, link and description keys serve twice: they name entries of an import and are passed
// unchanged to setValue in processImport, so import format and item attributes must agree on them.
const QString& ItemIdentifierKey = interchange::ImportFile::ItemIdentifierKey;
const QString& FeedIdentifierKey = interchange::ImportFile::FeedIdentifierKey;
const QString& TitleKey = interchange::ImportFile::TitleKey;
const QString& LinkKey = interchange::ImportFile::LinkKey;
const QString& DescriptionTextKey = interchange::ImportFile::DescriptionTextKey;

// The string under key; empty when it is missing or no string.
QString stringValue(const QVariantMap& import, const QString& key)
{
    const QVariant value = import.value(key);
    // QVariant::toString would turn a number into text, so the type is checked first: a title
    // stored as the number 5 reads as empty, not as "5".
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

// The share tool names each item by a new UUID; anything else could name another object or a file.
bool isItemIdentifier(const QString& identifier)
{
    // QUuid::fromString also accepts the 38-character form in braces; the length of 36 admits only
    // the bare hyphenated form. A failed parse gives the null UUID, which is refused along with an
    // identifier that is all zeros.
    return identifier.size() == 36 && !QUuid::fromString(identifier).isNull();
}

// Keeps three outcomes apart: an error when the fetch failed, a null pointer when nothing matches,
// and otherwise the object, which belongs to the given context.
[[nodiscard]] Result<ManagedObject*> firstWithIdentifier(ManagedObjectContext* context, const QString& entity,
                                                         const QString& identifier)
{
    FetchRequest request(entity);
    request.setPredicate(Predicate::equal(QStringLiteral("identifier"), identifier));
    request.setFetchLimit(1);
    auto found = context->fetch(request);
    if (!found) {
        return Unexpected(found.error());
    }
    return found->isEmpty() ? nullptr : found->first();
}

// Drops leading zeros but keeps the last digit, so "007" gives "7" and "000" gives "0". The result
// is a view into the argument, which must outlive it.
QStringView significantDigits(const QString& digits)
{
    qsizetype start = 0;
    while (start + 1 < digits.size() && digits.at(start) == u'0') {
        ++start;
    }
    return QStringView(digits).mid(start);
}

// Names as people sort them: without regard to case, runs of digits by their value
// ("Episode 9" before "Episode 10").
int localizedStandardCompare(const QString& left, const QString& right)
{
    // Splits a name into alternating runs, such as "Episode " and "9". Neither alternative matches
    // an empty run, so front() below has a character to read.
    static const QRegularExpression pieces(QStringLiteral("\\d+|\\D+"));
    auto leftPieces = pieces.globalMatch(left);
    auto rightPieces = pieces.globalMatch(right);
    while (leftPieces.hasNext() && rightPieces.hasNext()) {
        const QString a = leftPieces.next().captured();
        const QString b = rightPieces.next().captured();
        // Only two digit runs are compared by value; a digit run against text falls through to the
        // text comparison.
        const bool numbers = a.front().isDigit() && b.front().isDigit();
        if (numbers) {
            // Leading zeros aside, the longer run is the larger number.
            const QStringView valueA = significantDigits(a);
            const QStringView valueB = significantDigits(b);
            // For "Episode 9" and "Episode 10" the first pieces tie, then lengths 1 and 2 decide
            // and the result is -1. Comparing lengths instead of converting to integers means a
            // very long run cannot overflow.
            if (valueA.size() != valueB.size()) {
                return valueA.size() < valueB.size() ? -1 : 1;
            }
            if (const int order = valueA.compare(valueB); order != 0) {
                return order;
            }
            // Equal values such as "07" and "7" count as a tie, and the following pieces decide.
            continue;
        }
        if (const int order = QString::localeAwareCompare(a.toCaseFolded(), b.toCaseFolded()); order != 0) {
            return order;
        }
    }
    // With all shared pieces equal, the name with pieces left comes later: "Part" sorts before
    // "Part2". An empty name has no pieces and so sorts before any other.
    return leftPieces.hasNext() ? 1 : (rightPieces.hasNext() ? -1 : 0);
}

} // namespace

NVLLibraryImportManager::NVLLibraryImportManager(NVLLibraryManager& manager, QObject* parent)
    : QObject(parent), m_manager(manager), m_queue(std::make_unique<OperationQueue>())
{
    m_queue->setName(QStringLiteral("NVLLibraryImportManager"));
    // With one operation at a time, the search for an existing item and the save of a new one
    // finish before the next import starts its own search.
    m_queue->setMaxConcurrentOperationCount(1);
    m_watcher = new QFileSystemWatcher(this);
    // The folder changes when the share tool adds a file; a file changes when one that could not be
    // read is written further.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &NVLLibraryImportManager::checkForImports);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &NVLLibraryImportManager::checkForImports);
}

NVLLibraryImportManager::~NVLLibraryImportManager()
{
    // Setting the flag first lets a running takeImports stop after its current file. The wait is
    // needed because queued blocks use this object.
    m_closed = true;
    m_queue->waitUntilAllOperationsAreFinished();
}

QUrl NVLLibraryImportManager::importFolderURL()
{
    // When the folder cannot be created its URL is still returned; checkForImports then adds no
    // watch and takeImports finds an empty listing.
    const QString folder = NVLLibraryManager::libraryFolderURL().toLocalFile() + u'/' + ImportFolderName;
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qCWarning(importManagerLog, "Cannot create import folder: %s", qUtf8Printable(folder));
    }
    return QUrl::fromLocalFile(folder);
}

QUrl NVLLibraryImportManager::sharletFolderURL()
{
    return QUrl::fromLocalFile(NVLLibraryManager::libraryFolderURL().toLocalFile() + u'/' + SharletFolderName);
}

QUrl NVLLibraryImportManager::libraryInfoFileURL()
{
    return QUrl::fromLocalFile(sharletFolderURL().toLocalFile() + u'/' + LibraryInfoFileName);
}

void NVLLibraryImportManager::checkForImports()
{
    if (m_closed) {
        return;
    }
    const QString folder = importFolderURL().toLocalFile();
    // The watch is added before the scan is queued: a file that arrives earlier is found by the
    // scan, one that arrives later triggers another. Checking on each call also restores a watch
    // that QFileSystemWatcher dropped because the folder was removed.
    if (QFileInfo(folder).isDir() && !m_watcher->directories().contains(folder)) {
        m_watcher->addPath(folder);
    }
    m_queue->addOperationWithBlock([this] { takeImports(); });
}

void NVLLibraryImportManager::updateSharletInfoFile()
{
    if (m_closed) {
        return;
    }
    m_queue->addOperationWithBlock([this] { writeSharletInfoFile(); });
}

void NVLLibraryImportManager::libraryWillClose()
{
    // The watches go first, so that no further change signal queues work during the wait. m_closed
    // is set only after the wait, because takeImports gives up as soon as it sees the flag.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty()) {
        m_watcher->removePaths(watched);
    }
    // What was queued is taken before the close: the files are there to become items.
    waitUntilIdle();
    m_closed = true;
}

void NVLLibraryImportManager::waitUntilIdle()
{
    m_queue->waitUntilAllOperationsAreFinished();
}

// ---- taking imports

void NVLLibraryImportManager::takeImports()
{
    const QDir folder(importFolderURL().toLocalFile());
    // Hidden files are skipped; so is anything the share tool did not name.
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Files not reached yet stay in the folder, where the check at the next load finds them.
        if (m_closed) {
            return;
        }
        // The suffix is the part after the last dot, and the comparison is case-sensitive.
        if (entry.suffix() == ImportFileExtension) {
            processImportAtPath(entry.absoluteFilePath());
        }
    }
}

bool NVLLibraryImportManager::reportOnce(const QString& path)
{
    const QFileInfo info(path);
    // Size and time form the state, for example "120 5000" for 120 bytes changed at 5000 ms. It is
    // never empty, so a path without an entry, which reads as an empty string, always counts as
    // new.
    const QString state = QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (m_reported.value(path) == state) {
        return false;
    }
    m_reported.insert(path, state);
    // A file that is still being written changes again; its change brings it back.
    QMetaObject::invokeMethod(
        this,
        [this, path] {
            // This runs later on the manager's own thread, where the watcher lives; by then the
            // library may have closed or the file may be gone, so both are checked again.
            if (!m_closed && QFileInfo::exists(path)) {
                m_watcher->addPath(path);
            }
        },
        Qt::QueuedConnection);
    return true;
}

// A file that cannot be read or understood stays in place and is logged once per state. A failed
// save also leaves it for a later check, but is logged each time.
void NVLLibraryImportManager::processImportAtPath(const QString& path)
{
    auto data = FileUtilities::readFile(path, MaximumImportFileSize);
    if (!data) {
        if (reportOnce(path)) {
            qCWarning(importManagerLog, "Cannot open import data: %s", qUtf8Printable(data.error().debugDescription()));
        }
        return;
    }
    auto parsed = PropertyListSerialization::propertyListWithData(*data, nullptr, MaximumImportFileSize);
    const QVariantMap import = parsed ? parsed->toMap() : QVariantMap();
    // The order of the tests matters: parsed is dereferenced only after it is known to hold a
    // value. The type is tested as well, since toMap turns any other root value into an empty map.
    if (!parsed || parsed->metaType() != QMetaType::fromType<QVariantMap>() ||
        !isItemIdentifier(stringValue(import, ItemIdentifierKey))) {
        if (reportOnce(path)) {
            qCWarning(importManagerLog, "Cannot get import dict: %s: %s", qUtf8Printable(path),
                      parsed ? "no dictionary with an item identifier"
                             : qUtf8Printable(parsed.error().debugDescription()));
        }
        return;
    }
    const Result<void> saved = importAndSave(import);
    if (!saved) {
        qCWarning(importManagerLog, "Cannot save after import: %s", qUtf8Printable(saved.error().debugDescription()));
        return;
    }
    // Forgets the logged state, so that a later unreadable file at the same path is reported
    // afresh.
    m_reported.remove(path);
    // A file that cannot be deleted is taken again and found in the library then.
    if (!QFile::remove(path)) {
        qCWarning(importManagerLog, "Cannot delete the import file %s", qUtf8Printable(path));
    }
}

Result<void> NVLLibraryImportManager::importAndSave(const QVariantMap& import)
{
    // Each import gets a context of its own, so whatever a failed save leaves behind is dropped
    // with it and cannot slip into the next import's save.
    std::unique_ptr<ManagedObjectContext> context = m_manager.newBackgroundContext();
    if (!context) {
        return Unexpected(
            Error(NVLLibraryManagerErrorDomain, NVLLibraryManagerError::SaveFailed, tr("The library is not open.")));
    }
    Result<void> saved;
    ManagedObjectContext* background = context.get();
    background->performAndWait([&] {
        processImport(import, background);
        saved = background->save();
    });
    return saved;
}

Result<void> NVLLibraryImportManager::processSharletCloudImport(const QVariantMap& recordValues)
{
    QVariantMap import;
    // Copies only the five known keys. Absent keys stay absent, because processImport treats a
    // missing title differently from an empty one.
    for (const QString& key : {FeedIdentifierKey, ItemIdentifierKey, TitleKey, LinkKey, DescriptionTextKey}) {
        if (recordValues.contains(key)) {
            import.insert(key, recordValues.value(key));
        }
    }
    Result<void> saved;
    // The block holds references to local variables, which is valid because this call returns only
    // after the block has run.
    m_queue->addOperationWithBlockAndWaitUntilFinished([&] { saved = importAndSave(import); });
    if (!saved) {
        qCWarning(importManagerLog, "Cannot save after import: %s", qUtf8Printable(saved.error().debugDescription()));
    }
    return saved;
}

void NVLLibraryImportManager::processImport(const QVariantMap& import, ManagedObjectContext* context)
{
    const QString itemIdentifier = stringValue(import, ItemIdentifierKey);
    // An import without an identifier cannot be matched with an earlier one, so the duplicate
    // check is skipped for it.
    if (!itemIdentifier.isEmpty()) {
        auto existing = firstWithIdentifier(context, QStringLiteral("FeedItem"), itemIdentifier);
        if (!existing || *existing) {
            // Taken before, from the file or from the cloud record of the same share.
            return;
        }
    }
    const QString feedIdentifier = stringValue(import, FeedIdentifierKey);
    auto found = firstWithIdentifier(context, QStringLiteral("Feed"), feedIdentifier);
    // A failed fetch, no match and an object of another class all end as null here, and the import
    // is then dropped with one warning.
    auto* feed = found ? dynamic_cast<NVLFeed*>(*found) : nullptr;
    if (!feed) {
        qCWarning(importManagerLog, "Cannot get feed with identifier for import: %s", qUtf8Printable(feedIdentifier));
        return;
    }
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    if (!item) {
        return;
    }
    QList<std::pair<QString, QVariant>> values;
    if (!itemIdentifier.isEmpty()) {
        values.append({QStringLiteral("identifier"), itemIdentifier});
    }
    // A title that is present but is no string sets an empty title; an absent one leaves the new
    // item's title as it was created.
    if (import.contains(TitleKey)) {
        values.append({TitleKey, stringValue(import, TitleKey)});
    }
    // A blank link is passed over silently. One that acceptedLink refuses is logged, cut to 200
    // characters, and the rest of the item is still imported.
    if (const QString linkText = stringValue(import, LinkKey); !linkText.trimmed().isEmpty()) {
        if (const QUrl link = interchange::ImportFile::acceptedLink(linkText); link.isValid()) {
            values.append({LinkKey, link});
        } else {
            qCWarning(importManagerLog, "An import's link is not taken: %s", qUtf8Printable(linkText.left(200)));
        }
    }
    if (const QString description = stringValue(import, DescriptionTextKey); !description.isEmpty()) {
        values.append({DescriptionTextKey, description});
    }
    for (const auto& [key, value] : std::as_const(values)) {
        // A value that is refused is logged and the loop goes on, so the item keeps the values
        // that were accepted.
        if (auto set = item->setValue(key, value); !set) {
            qCWarning(importManagerLog, "Cannot set %s of an imported item: %s", qUtf8Printable(key),
                      qUtf8Printable(set.error().debugDescription()));
        }
    }
}

// ---- the library info file

QVariantMap NVLLibraryImportManager::libraryInfo(ManagedObjectContext* context, bool storeInCloud)
{
    auto fetched = context->fetch(FetchRequest(QStringLiteral("Feed")));
    QList<std::pair<QString, QVariantMap>> entries;
    for (ManagedObject* object : fetched.value_or(QList<ManagedObject*>())) {
        auto* feed = dynamic_cast<NVLFeed*>(object);
        if (!feed || feed->isDeleted()) {
            continue;
        }
        const QString name = feed->name();
        const QString identifier = feed->value(QStringLiteral("identifier")).toString();
        // Tests for null, not for empty: a feed whose name is an empty but non-null string is
        // still listed.
        if (name.isNull() || identifier.isNull()) {
            continue;
        }
        // The sort key is the stored name, while the listed name comes from name(); the two can
        // differ for a feed that has no stored name.
        entries.append({feed->primitiveValue(QStringLiteral("name")).toString(),
                        QVariantMap{{interchange::LibraryInfo::FeedNameKey, name},
                                    {interchange::LibraryInfo::FeedIdentifierKey, identifier}}});
    }
    // By the stored name, as people sort: feeds without one come first.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& left, const auto& right) {
        // Only "less than zero" counts as before, and the sort is stable, so feeds with equal
        // names keep the order of the fetch.
        return localizedStandardCompare(left.first, right.first) < 0;
    });
    QVariantList feeds;
    feeds.reserve(entries.size());
    for (const auto& entry : std::as_const(entries)) {
        feeds.append(entry.second);
    }
    return {
        {interchange::LibraryInfo::InfoKey, QVariantMap{{interchange::LibraryInfo::UseCloudKey, storeInCloud}}},
        {interchange::LibraryInfo::FeedsKey, feeds},
    };
}

void NVLLibraryImportManager::writeSharletInfoFile()
{
    std::unique_ptr<ManagedObjectContext> context = m_manager.newBackgroundContext();
    if (!context) {
        return;
    }
    QVariantMap info;
    ManagedObjectContext* background = context.get();
    background->performAndWait([&] {
        auto libraries = background->fetch(FetchRequest(QStringLiteral("Library")));
        const QList<ManagedObject*> found = libraries.value_or(QList<ManagedObject*>());
        auto* library = found.isEmpty() ? nullptr : dynamic_cast<NVLLibrary*>(found.first());
        // Without a library object the flag is written as false. The map holds plain values, so it
        // can be written after the block has left the context.
        info = libraryInfo(background, library && library->storeInCloudDatabase());
    });
    // sharletFolderURL only builds the path, so the folder is created here, just before the first
    // write needs it.
    const QString folder = sharletFolderURL().toLocalFile();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qCWarning(importManagerLog, "Cannot create the folder %s", qUtf8Printable(folder));
        return;
    }
    if (auto written = PropertyListSerialization::writePropertyList(info, libraryInfoFileURL().toLocalFile(),
                                                                    PropertyListFormat::Binary);
        !written) {
        qCWarning(importManagerLog, "Couldn't save share info file: %s",
                  qUtf8Printable(written.error().debugDescription()));
    }
}
