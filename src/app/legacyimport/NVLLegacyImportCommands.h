#pragma once

#include <QUrl>

#include <functional>

class LibraryAccess;
class QWidget;
class UserInteraction;
namespace nvl {
class UserDefaults;
}

// Where an older library's import starts: the library window's two File commands (and the
// first-run sheet's buttons, which end in them), as sheets on that window, and the first start,
// in a window of its own.
class NVLLegacyImportCommands final {
public:
    // The defaults keep the first start's import pending until it has succeeded.
    NVLLegacyImportCommands(LibraryAccess& library, UserInteraction& interaction, nvl::UserDefaults& defaults)
        : m_library(library), m_interaction(interaction), m_defaults(defaults)
    {
    }

    // An older library is in the default place: Import Default Older Library… can run.
    static bool canImportDefaultLibrary();

    // Import Default Older Library…: the import as a sheet on the window.
    void importDefaultLibrary(QWidget* window);
    // Import Older Library…: the user picks the folder that holds the older library (with the
    // accessory), then the import runs as a sheet on the window.
    void importLibrary(QWidget* window);

    // The first start (and a later one whose first-start import failed): with the older version's
    // preferences, the library kept outside the default place through the folder dialog, else the
    // default one, in the import window. Answers false, doing nothing, when there is no older
    // library; otherwise the completion runs once the import (or the user's refusal) has ended.
    bool importAtFirstStart(std::function<void()> completion);

private:
    void chooseLibraryFolder(QWidget* window, bool atStartup, const QUrl& startFolder,
                             std::function<void(const QUrl& libraryFileURL)> completion);

    LibraryAccess& m_library;
    UserInteraction& m_interaction;
    nvl::UserDefaults& m_defaults;
};
