#pragma once

#include "legacyimport/NVLLegacyLibraryObject.h"

#include <QUrl>

#include <memory>

// Finds and loads an older library in either of its forms: a keyed-archive file (version 2) or a
// package folder of property lists. The feed XML files lie in the folder "Feeds" beside it.
class NVLLegacyLibraryManager final {
public:
    static inline const QString LibraryDataFileName = QStringLiteral("Library.nvlibdata");
    static inline const QString ErrorDomain = QStringLiteral("NVLLegacyLibraryManager");

    // "Nivolo Library.nvlib", else "Nivolo Library.nvlibrary", in the container's "Default Library"
    // folder; empty when neither exists.
    static QUrl URLForDefaultLibraryImport();

    // The older version's preferences: the property list of its defaults suite in the container
    // ("Library/Preferences/K3P9T2M5QZ.com.corvantine.Nivolo.plist"); empty when there is none.
    static QUrl olderPreferencesFileURL();
    // The older library kept outside the default place: the path its preferences hold under
    // "NVCustomLibraryLocation", when that file exists; empty otherwise.
    static QUrl customLibraryFileURL();

    static inline const QString FolderErrorDomain = QStringLiteral("NVLLegacyImportAccessoryErrorDomain");
    // The older library file in a folder the user chose: the first entry with the extension
    // "nvlib", else the first with "nvlibrary" (exactly so, in name order, hidden files skipped);
    // FolderErrorDomain 10001 when the URL is no folder or holds neither, the listing's error when
    // it cannot be listed.
    [[nodiscard]] static nvl::Result<QUrl> libraryFileURLInFolderAtURL(const QUrl& folderURL);

    // A regular file is read as a keyed archive, a folder as a package.
    [[nodiscard]] nvl::Result<void> loadLibraryAtURL(const QUrl& url);
    [[nodiscard]] nvl::Result<void> loadVersion2LibraryAtURL(const QUrl& url);
    void closeLibrary();

    const QUrl& libraryFileURL() const { return m_libraryFileURL; }
    const std::shared_ptr<NVLLegacyLibrary>& library() const { return m_library; }
    QUrl libraryFolderURL() const;
    QUrl libraryDataFileURL() const;
    QUrl feedsFolderURL() const;
    QUrl feedDataFolderURL() const;

    // The archived class names an older library may hold.
    static QSet<QString> archivedClassNames();

private:
    QUrl m_libraryFileURL;
    std::shared_ptr<NVLLegacyLibrary> m_library;
};
