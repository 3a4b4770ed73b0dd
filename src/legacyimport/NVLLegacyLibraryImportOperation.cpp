/*
 * Imports an older library into the loaded one on a background context, asking a delegate about
 * files outside the older library and about missing feeds. main() runs everything on the context's
 * queue: run() loads the older library, collects the permissions, walks folders and feeds
 * recursively, and saves once at the end. Progress and questions go to the main queue, and the
 * worker waits for them. Cancelling is no error: the steps check isCancelled() and return early,
 * and run() then rolls the context back.
 */
#include "legacyimport/NVLLegacyLibraryImportOperation.h"

#include "legacyimport/LegacyImportLogging.h"

#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLReader.h"

#include "library/LibraryAccess.h"

#include "platform/foundation/GuiThreadQuestion.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

const QString Key(const char* key)
{
    return QString::fromLatin1(key);
}

} // namespace

NVLLegacyLibraryImportOperation::NVLLegacyLibraryImportOperation(QUrl libraryFileURL,
                                                                 nvl::ManagedObjectContext* context,
                                                                 NVLLibrary* library)
    : m_libraryFileURL(std::move(libraryFileURL)), m_context(context), m_library(library)
{
    m_progress.localizedDescription = tr("Importing Nivolo 3 library…");
    m_progress.localizedAdditionalDescription = tr("Preparing to import library…");
}

NVLLegacyLibraryImportOperation::~NVLLegacyLibraryImportOperation() = default;

// Gives null when no library is loaded, no background context can be made, or the library is not
// found in that context. Callers must check for this before they start the operation.
std::shared_ptr<NVLLegacyLibraryImportOperation>
NVLLegacyLibraryImportOperation::importOperationForLibraryFileURL(const QUrl& url, LibraryAccess& manager)
{
    if (!manager.library()) {
        return nullptr;
    }
    std::unique_ptr<nvl::ManagedObjectContext> context = manager.newBackgroundContext();
    if (!context) {
        return nullptr;
    }
    const nvl::ManagedObjectID libraryID = manager.library()->objectID();
    NVLLibrary* library = nullptr;
    // Objects belong to the context they came from, so the main context's library cannot be used
    // here. Only its ID crosses over, and the background context looks up its own copy on its own
    // queue.
    context->performAndWait([&] {
        if (auto object = context->existingObjectWithID(libraryID)) {
            library = dynamic_cast<NVLLibrary*>(*object);
        }
    });
    if (!library) {
        return nullptr;
    }
    auto operation = std::make_shared<NVLLegacyLibraryImportOperation>(url, context.get(), library);
    // The operation works with the plain pointer it was given and owns the context through this
    // member, which keeps the context alive as long as the operation.
    operation->m_ownedContext = std::move(context);
    operation->setMainLibrary(manager.library());
    return operation;
}

// Waits until the block has run. Callers rely on that when they capture locals by reference and
// read the results right after.
void NVLLegacyLibraryImportOperation::onMainQueue(const std::function<void()>& fn)
{
    nvl::OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(fn);
}

// Turns the delegate's answer, which may come later, into a plain yes or no for the worker. A
// cancelled import gives no, even if the user said yes in the meantime.
bool NVLLegacyLibraryImportOperation::askOnMainQueue(
    const std::function<void(NVLLegacyLibraryImportDelegate::Answer answer)>& ask)
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        // Run on the main thread (as tests do), the delegate must answer at once: nothing may wait here.
        std::optional<bool> answer;
        // The first answer counts and later ones are ignored. No answer by the time ask returns is
        // taken as no.
        ask([&answer](bool yes) {
            if (!answer) {
                answer = yes;
            }
        });
        if (!answer) {
            qCWarning(legacyImportLog, "The import ran on the main thread and its question was not answered at once");
        }
        return answer.value_or(false) && !isCancelled();
    }
    // A cancelled import stops waiting; its question, not yet asked, is not asked at all.
    const bool yes = nvl::askOnGuiThread<bool>(ask, false, [this] { return isCancelled(); });
    return yes && !isCancelled();
}

void NVLLegacyLibraryImportOperation::setAdditionalDescription(const QString& text)
{
    onMainQueue([&] {
        m_progress.localizedAdditionalDescription = text;
        Q_EMIT progressChanged();
    });
}

void NVLLegacyLibraryImportOperation::main()
{
    nvl::Result<void> result = nvl::ok();
    m_context->performAndWait([&] {
        result = run();
        // The imported objects that read files (uploads, key files, folders) give their access back
        // now, while the context that holds them still exists: the library manager counts them
        // until it closes.
        for (nvl::ManagedObject* object : m_context->registeredObjects()) {
            m_context->refresh(object, false);
        }
    });
    // An error that comes with a cancel is not reported, since the user already knows why the
    // import ended.
    if (!result && !isCancelled()) {
        m_operationError = result.error();
    }
    // The new feeds reach the main context through the store; recount there what they change.
    nvl::OperationQueue::mainQueue()->addOperationWithBlock(
        [this, self = shared_from_this()] { sweepPublishingStatus(); });
}

// Works on the main context's library and therefore belongs on the main queue. It does nothing if
// that library or its root folder is missing.
void NVLLegacyLibraryImportOperation::sweepPublishingStatus()
{
    NVLLibrary* library = m_mainLibrary;
    if (!library || !library->rootFolder()) {
        return;
    }
    for (NVLFolderItem* child : library->rootFolder()->children()) {
        if (auto* feed = dynamic_cast<NVLFeed*>(child)) {
            feed->updateItemsPublishingStatus();
            feed->validate();
        }
    }
}

nvl::Result<void> NVLLegacyLibraryImportOperation::run()
{
    if (isCancelled()) {
        return nvl::ok();
    }
    // The preferences are optional: without a file, or with one that cannot be read, the library
    // import goes on.
    if (!m_preferencesFileURL.isEmpty()) {
        if (auto preferences = NVLLegacyLibraryObject::dictionaryFromPropertyListFileAtURL(m_preferencesFileURL)) {
            importLegacyPreferences(*preferences, nvl::UserDefaults::standardUserDefaults());
        }
    }
    // The steps sit in a lambda so that each early return still reaches the rollback and finish()
    // below. A cancel returns ok from here, which is why isCancelled() is tested again afterwards.
    auto result = [&]() -> nvl::Result<void> {
        if (auto loaded = m_manager.loadLibraryAtURL(m_libraryFileURL); !loaded) {
            return loaded;
        }
        setAdditionalDescription(tr("Checking files…"));
        if (auto asked = collectPermissions(); !asked || isCancelled()) {
            return asked;
        }
        // Counts feeds at all levels. importLegacyFolder adds one after each feed, imported or
        // not, so with 12 feeds the count ends at 12 even if some were left out.
        const auto feedCount = static_cast<qint64>(m_manager.library()->rootFolder->allFeeds().size());
        onMainQueue([&] {
            m_progress.localizedAdditionalDescription = tr("Importing feeds…");
            m_progress.totalUnitCount = feedCount;
            m_progress.completedUnitCount = 0;
            Q_EMIT progressChanged();
        });
        NVLFolder* rootFolder = m_library->rootFolder();
        if (auto imported = importLegacyFolder(*m_manager.library()->rootFolder, rootFolder); !imported) {
            return imported;
        }
        if (isCancelled()) {
            return nvl::ok();
        }
        onMainQueue([&] {
            m_progress.localizedAdditionalDescription = tr("Saving…");
            m_progress.totalUnitCount = -1;
            Q_EMIT progressChanged();
        });
        auto saved = m_context->save();
        if (!saved) {
            qCWarning(legacyImportLog, "Couldn't save after legacy library import: %s",
                      qUtf8Printable(saved.error().localizedDescription()));
        }
        return saved;
    }();
    if (!result || isCancelled()) {
        // Nothing of a failed or cancelled import stays behind, not even in the context.
        m_context->rollback();
        // These lists describe the import's outcome, so they must not name feeds that the rollback
        // has just removed.
        m_importedFeedObjectIDs.clear();
        m_leftOutURLs.clear();
    }
    if (!result) {
        qCWarning(legacyImportLog, "Legacy library import for %s finished with error: %s",
                  qUtf8Printable(m_libraryFileURL.toLocalFile()),
                  qUtf8Printable(result.error().localizedDescription()));
    }
    finish();
    return isCancelled() ? nvl::ok() : result;
}

// Runs after success, failure and cancel alike, also when loading the older library has failed.
void NVLLegacyLibraryImportOperation::finish()
{
    m_manager.closeLibrary();
}

// MARK: - Permissions

bool NVLLegacyLibraryImportOperation::needsPermission(const QUrl& url) const
{
    const QFileInfo info(url.toLocalFile());
    // A missing file needs no permission, as there is nothing to read; importLegacyFeed and
    // importUploads deal with it later.
    if (url.isEmpty() || !info.exists()) {
        return false;
    }
    // Both paths are resolved first, so a link inside the older library that points elsewhere
    // counts as outside. The slash added below keeps a neighbour apart: /a/Library 2/x does not
    // start with /a/Library/.
    const QString folder = QFileInfo(m_manager.libraryFolderURL().toLocalFile()).canonicalFilePath();
    const QString target = info.canonicalFilePath();
    return !(target.startsWith(folder + QLatin1Char('/')));
}

// True for an existing file that lies inside the older library or whose resolved path was allowed.
// A link without a target does not exist in this sense.
bool NVLLegacyLibraryImportOperation::isReadable(const QUrl& url) const
{
    const QFileInfo info(url.toLocalFile());
    return info.exists() && (!needsPermission(url) || m_allowedPaths.contains(info.canonicalFilePath()));
}

// Asks all questions before the first feed is read, so the user is not interrupted later for
// access. Files come first, then publishing folders. It returns ok even when a refusal cancels the
// import; run() checks for that.
nvl::Result<void> NVLLegacyLibraryImportOperation::collectPermissions()
{
    QList<QUrl> files;
    const QUrl feedsFolder = m_manager.feedsFolderURL();
    for (const NVLLegacyFeed* feed : m_manager.library()->rootFolder->allFeeds()) {
        files.append(feed->fileURL(feedsFolder));
        for (const auto& attributes : std::as_const(feed->feedAttributes->itemAttributes)) {
            // Uploads that are not due are never read, so no question is asked for them.
            for (const auto& upload : {attributes->enclosureUpload, attributes->iTunesImageUpload}) {
                if (upload && upload->uploadNextTime) {
                    files.append(upload->fileURL());
                }
            }
        }
    }
    QList<QUrl> folders;
    for (const auto& server : std::as_const(m_manager.library()->servers)) {
        if (server->protocol == NVLLegacyServer::LocalFolder) {
            folders.append(server->siteFolderURL());
        }
    }
    auto ask = [&](const QUrl& url, bool isFolder) {
        if (isCancelled() || !needsPermission(url)) {
            return;
        }
        // Permissions are kept by resolved path. Two links to the same file lead to one question
        // once it was allowed.
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (m_allowedPaths.contains(path)) {
            return;
        }
        bool allowed = false;
        bool leaveOut = false;
        if (m_delegate) {
            NVLLegacyLibraryImportDelegate* delegate = m_delegate;
            allowed = askOnMainQueue([delegate, path, isFolder](NVLLegacyLibraryImportDelegate::Answer answer) {
                delegate->askToAllowAccessOutsideLibrary(QUrl::fromLocalFile(path), isFolder, std::move(answer));
            });
            onMainQueue([&] { leaveOut = m_delegate->leavesOutRefusedFiles(); });
        }
        if (allowed) {
            m_allowedPaths.insert(path);
        } else if (leaveOut) {
            // The address is kept as the older library gave it, not resolved, because
            // importLegacyFeed looks for the feed's own file URL in this list.
            if (!m_leftOutURLs.contains(url)) {
                m_leftOutURLs.append(url);
            }
        } else {
            // Without a delegate, or with one that does not leave refused files out, a single
            // refusal ends the whole import. The remaining questions are then skipped by the check
            // at the top of ask.
            cancel();
        }
    };
    for (const QUrl& url : std::as_const(files)) {
        ask(url, false);
    }
    for (const QUrl& url : std::as_const(folders)) {
        ask(url, true);
    }
    return nvl::ok();
}

// MARK: - Folders and feeds

nvl::Result<void> NVLLegacyLibraryImportOperation::importLegacyFolder(const NVLLegacyFolder& legacyFolder,
                                                                      NVLFolder* folder)
{
    for (const auto& item : legacyFolder.items) {
        if (isCancelled()) {
            return nvl::ok();
        }
        if (item->isFolder()) {
            const auto& legacySubfolder = static_cast<const NVLLegacyFolder&>(*item);
            auto* subfolder = m_context->insertNewObject<NVLFolder>(Key("Folder"));
            subfolder->setName(legacySubfolder.folderName);
            subfolder->setExpanded(legacySubfolder.expanded);
            // The index is the number of children before the folder is added: with two already
            // there, the new one gets 2. Setting it after the add would leave a gap.
            subfolder->setIndex(folder->children().size());
            folder->addChildrenObject(subfolder);
            if (auto imported = importLegacyFolder(legacySubfolder, subfolder); !imported) {
                return imported;
            }
            continue;
        }
        const auto& legacyFeed = static_cast<const NVLLegacyFeed&>(*item);
        setAdditionalDescription(legacyFeed.name());
        auto imported = importLegacyFeed(legacyFeed, folder);
        onMainQueue([&] {
            ++m_progress.completedUnitCount;
            Q_EMIT progressChanged();
        });
        // Code 10001 comes from importLegacyFeed for a linked feed file that cannot be reached. It
        // is the one feed error that is put to the delegate; without a delegate the answer is no
        // and the import is cancelled.
        if (!imported && imported.error().domain() == ErrorDomain && imported.error().code() == 10001) {
            bool goOn = false;
            if (m_delegate) {
                NVLLegacyLibraryImportDelegate* delegate = m_delegate;
                const QString name = legacyFeed.name();
                goOn = askOnMainQueue([delegate, name](NVLLegacyLibraryImportDelegate::Answer answer) {
                    delegate->askToContinueWithoutMissingFeed(name, std::move(answer));
                });
            }
            if (!goOn) {
                cancel();
                return nvl::ok();
            }
            qCInfo(legacyImportLog, "User chose to continue after missing feed file: %s",
                   qUtf8Printable(legacyFeed.name()));
        } else if (!imported) {
            // Other feed errors cost only this feed. The import goes on with the next item and can
            // still succeed.
            qCWarning(legacyImportLog, "Feed %s left out of the import: %s", qUtf8Printable(legacyFeed.name()),
                      qUtf8Printable(imported.error().localizedDescription()));
        }
    }
    return nvl::ok();
}

nvl::Result<void> NVLLegacyLibraryImportOperation::importLegacyFeed(const NVLLegacyFeed& legacyFeed, NVLFolder* folder)
{
    const QUrl fileURL = legacyFeed.fileURL(m_manager.feedsFolderURL());
    const QFileInfo info(fileURL.toLocalFile());
    // A link whose target is gone raised no question in collectPermissions, as a missing file
    // needs no permission, so it is reported from here. A link that was refused and listed as left
    // out is no error and leads to no second question.
    if (info.isSymLink() && !isReadable(fileURL)) {
        if (m_leftOutURLs.contains(fileURL)) {
            qCInfo(legacyImportLog, "The feed %s is left out: its file lies outside the older library",
                   qUtf8Printable(legacyFeed.name()));
            return nvl::ok();
        }
        return nvl::Unexpected(
            nvl::Error(ErrorDomain, 10001, QStringLiteral("Cannot start accessing “%1”.").arg(info.symLinkTarget())));
    }
    if (fileURL.isEmpty() || !isReadable(fileURL)) {
        return nvl::Unexpected(nvl::Error(
            ErrorDomain, 10002, QStringLiteral("The feed file of “%1” cannot be read.").arg(legacyFeed.name())));
    }
    // The resolved path is read, so the reader opens the very file that isReadable has checked and
    // not the link to it.
    auto feed = NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(info.canonicalFilePath()), m_context);
    if (!feed) {
        return nvl::Unexpected(feed.error());
    }
    m_importedFeedObjectIDs.insert((*feed)->objectID());
    (*feed)->setIndex(folder->children().size());
    folder->addChildrenObject(*feed);
    // The feed now has its items and its place in the folder; the older settings and uploads are
    // laid over what the XML gave.
    importLegacyFeedData(legacyFeed, *feed);
    return nvl::ok();
}
