#pragma once

#include <QString>
#include <QUrl>

// Where the library and its companions live on disk: below the application-group container
// (which NIVOLO_CONTAINER_DIR replaces), and the user's scripts folder. Nothing here creates a
// folder; whoever writes into one makes it.
class LibraryLocations final {
public:
    LibraryLocations() = delete;

    // The folder "Nivolo" in the container.
    static QUrl libraryFolderURL();
    // The library package, "Nivolo Library.nvllib", in libraryFolderURL().
    static QUrl libraryFileURL();
    // The library's SQLite file, "Nivolo.sqlite", in the package.
    static QUrl libraryDatabaseFileURL();
    // The store's name, which also names its file.
    static QString libraryStoreName();
    // "Autosave" in the package: one folder per feed.
    static QUrl autosaveFolderURL();
    // "Scripts" in the application's data folder; empty when there is no data folder.
    static QUrl userScriptsFolderURL();
};
