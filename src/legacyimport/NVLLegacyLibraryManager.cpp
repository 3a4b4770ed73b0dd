/*
 * Finds an older library on disk and reads it into an NVLLegacyLibrary. The static lookups need no
 * loaded library and answer an empty URL, or an error for a chosen folder, when nothing fits.
 * loadLibraryAtURL() records the URL first and then chooses the form by looking at the path: a
 * regular file is unarchived, anything else is read as a package. The path getters derive their
 * answers from that recorded URL, so they mean something only between a load and closeLibrary(),
 * and the package branch depends on them itself.
 */
#include "legacyimport/NVLLegacyLibraryManager.h"

#include "legacyimport/LegacyImportLogging.h"

#include "platform/foundation/ContainerDirectory.h"
#include "platform/plist/ArchivedObject.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/plist/PropertyListSerialization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// loadVersion2LibraryAtURL() hands this set to the unarchiver. It must cover the root (NVLibrary),
// the tree (NVFolder, NVFeed) and NSURL, because a URL arrives as an archived object that
// NVLLegacyValues::url() rebuilds.
QSet<QString> NVLLegacyLibraryManager::archivedClassNames()
{
    return nvl::KeyedUnarchiver::valueClasses() + QSet<QString>{QStringLiteral("NVLibrary"),
                                                                QStringLiteral("NVFolderItem"),
                                                                QStringLiteral("NVFolder"),
                                                                QStringLiteral("NVFileUpload"),
                                                                QStringLiteral("NVFeed"),
                                                                QStringLiteral("NVFeedAttributes"),
                                                                QStringLiteral("NVSparkleSettings"),
                                                                QStringLiteral("NVFeedItemAttributes"),
                                                                QStringLiteral("NVEnclosureUpload"),
                                                                QStringLiteral("NVPingService"),
                                                                QStringLiteral("NVServer"),
                                                                QStringLiteral("NVMobileMeServer"),
                                                                QStringLiteral("NVFTPServer"),
                                                                QStringLiteral("NVWebDAVServer"),
                                                                QStringLiteral("NVFileServer"),
                                                                QStringLiteral("NVAmazonS3Server"),
                                                                QStringLiteral("NVWeblog"),
                                                                QStringLiteral("NVTemplate"),
                                                                QStringLiteral("NSURL")};
}

QUrl NVLLegacyLibraryManager::URLForDefaultLibraryImport()
{
    const QDir folder(QDir(nvl::containerDirectory()).filePath(QStringLiteral("Default Library")));
    // The order of the names decides when both exist: "nvlib" wins. The test accepts a file as
    // well as a folder, since a library can be either; loadLibraryAtURL() tells them apart later.
    for (const QString& name : {QStringLiteral("Nivolo Library.nvlib"), QStringLiteral("Nivolo Library.nvlibrary")}) {
        if (QFileInfo::exists(folder.filePath(name))) {
            return QUrl::fromLocalFile(folder.filePath(name));
        }
    }
    return {};
}

QUrl NVLLegacyLibraryManager::olderPreferencesFileURL()
{
    const QString path = QDir(nvl::containerDirectory())
                             .filePath(QStringLiteral("Library/Preferences/K3P9T2M5QZ.com.corvantine.Nivolo.plist"));
    return QFileInfo(path).isFile() ? QUrl::fromLocalFile(path) : QUrl();
}

QUrl NVLLegacyLibraryManager::customLibraryFileURL()
{
    const QUrl preferences = olderPreferencesFileURL();
    if (preferences.isEmpty()) {
        return {};
    }
    // Preferences that can't be read, a missing key and a null marker all end as an empty path
    // here, so the one test below covers them together with a path that leads nowhere.
    const auto values = NVLLegacyLibraryObject::dictionaryFromPropertyListFileAtURL(preferences);
    const QString path = values ? values->value(QStringLiteral("NVCustomLibraryLocation")).toString() : QString();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return {};
    }
    return QUrl::fromLocalFile(path);
}

nvl::Result<QUrl> NVLLegacyLibraryManager::libraryFileURLInFolderAtURL(const QUrl& folderURL)
{
    const auto notALibraryFolder = [] {
        return nvl::Unexpected(
            nvl::Error(FolderErrorDomain, 10001,
                       QCoreApplication::translate("NVLLegacyImportAccessoryViewController",
                                                   "This is not a Nivolo library folder."),
                       {{nvl::ErrorKey::LocalizedRecoverySuggestion,
                         QCoreApplication::translate("NVLLegacyImportAccessoryViewController",
                                                     "Choose the folder that contains the Nivolo library file.")}}));
    };
    const QFileInfo folder(folderURL.toLocalFile());
    if (!folderURL.isLocalFile() || !folder.isDir()) {
        return notALibraryFolder();
    }
    QDir dir(folder.filePath());
    // An unreadable folder would give an empty listing and so be reported as no library folder;
    // testing first lets the user see the real cause.
    if (!dir.isReadable()) {
        const nvl::Error error(QStringLiteral("NSCocoaErrorDomain"), 257,
                               QStringLiteral("The folder “%1” couldn't be opened.").arg(folder.fileName()));
        qCWarning(legacyImportLog, "Error: %s", qUtf8Printable(error.localizedDescription()));
        return nvl::Unexpected(error);
    }
    // Folders are listed along with files because a package library is a folder. Sorting by name
    // makes the choice repeatable when several libraries lie side by side.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    // The extension is the outer loop, so it outranks the name: with "A.nvlibrary" and "B.nvlib"
    // in the folder the answer is "B.nvlib".
    for (const QString& extension : {QStringLiteral("nvlib"), QStringLiteral("nvlibrary")}) {
        for (const QFileInfo& entry : entries) {
            // suffix() is the part after the last dot, so "Old.copy.nvlib" matches, while
            // "Old.NVLIB" does not because the comparison heeds case.
            if (entry.suffix() == extension) {
                return QUrl::fromLocalFile(entry.absoluteFilePath());
            }
        }
    }
    return notALibraryFolder();
}

// The folder that holds the library, not the package itself: "/a/Nivolo Library.nvlib" gives "/a",
// and feedsFolderURL() then gives "/a/Feeds".
QUrl NVLLegacyLibraryManager::libraryFolderURL() const
{
    return m_libraryFileURL.isEmpty() ? QUrl() : QUrl::fromLocalFile(QFileInfo(m_libraryFileURL.toLocalFile()).path());
}

QUrl NVLLegacyLibraryManager::libraryDataFileURL() const
{
    return QUrl::fromLocalFile(QDir(m_libraryFileURL.toLocalFile()).filePath(LibraryDataFileName));
}

QUrl NVLLegacyLibraryManager::feedsFolderURL() const
{
    return QUrl::fromLocalFile(QDir(libraryFolderURL().toLocalFile()).filePath(QStringLiteral("Feeds")));
}

// Unlike "Feeds", this folder lies inside the package, so the path makes sense only for the
// package form.
QUrl NVLLegacyLibraryManager::feedDataFolderURL() const
{
    return QUrl::fromLocalFile(QDir(m_libraryFileURL.toLocalFile()).filePath(QStringLiteral("Feed Data")));
}

nvl::Result<void> NVLLegacyLibraryManager::loadLibraryAtURL(const QUrl& url)
{
    // Set before any reading, because libraryDataFileURL() and feedDataFolderURL() below are built
    // from it.
    m_libraryFileURL = url;
    if (QFileInfo(url.toLocalFile()).isFile()) {
        return loadVersion2LibraryAtURL(url);
    }
    m_library = std::make_shared<NVLLegacyLibrary>();
    return m_library->readFromURL(libraryDataFileURL(), feedDataFolderURL());
}

nvl::Result<void> NVLLegacyLibraryManager::loadVersion2LibraryAtURL(const QUrl& url)
{
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("NSCocoaErrorDomain"), 260,
                       QStringLiteral("The library file couldn't be read: %1").arg(file.errorString())));
    }
    // Tested before readAll(), so an oversized file is refused without being brought into memory.
    if (file.size() > nvl::PropertyListSerialization::DefaultMaximumSize) {
        return nvl::Unexpected(
            nvl::Error(QStringLiteral("NSCocoaErrorDomain"), 263, QStringLiteral("The library file is too large.")));
    }
    // The table maps an archive index to its object. It is shared because the values made from the
    // root keep hold of it to resolve references while the library is being read.
    auto objects = std::make_shared<QHash<qint64, QVariant>>();
    auto root = nvl::KeyedUnarchiver::unarchivedObjectOfClasses(archivedClassNames(), file.readAll(), objects.get());
    if (!root) {
        qCWarning(legacyImportLog, "Error unarchiving library: %s",
                  qUtf8Printable(root.error().localizedDescription()));
        return nvl::Unexpected(root.error());
    }
    auto values = NVLLegacyValues::archiveRoot(*root, objects);
    if (!values || values->className() != QLatin1String("NVLibrary")) {
        return nvl::Unexpected(
            nvl::Error(ErrorDomain, 10002, QStringLiteral("The file holds no library of an earlier version.")));
    }
    // Built aside and stored in m_library after the read has succeeded, so an archive that fails
    // halfway never becomes the current library.
    auto library = std::make_shared<NVLLegacyLibrary>();
    if (auto read = library->readArchive(*values); !read) {
        qCWarning(legacyImportLog, "Exception when unarchiving library: %s",
                  qUtf8Printable(read.error().localizedDescription()));
        return read;
    }
    m_library = library;
    return nvl::ok();
}

// Gives up this manager's share of the library; a shared pointer copied from library() earlier
// keeps the object alive.
void NVLLegacyLibraryManager::closeLibrary()
{
    m_libraryFileURL.clear();
    m_library.reset();
}
