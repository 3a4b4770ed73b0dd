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
