/*
 * Starts the import of an older library, either as a sheet on a window or by itself at the first
 * start. Each path settles on a library file, or on the default library, and hands it to a newly
 * created import controller. Picking a folder is asynchronous and loops through the dialog until a
 * file is found or the user gives up, which is passed on as an empty URL. The first start also
 * keeps a pending mark in the defaults, and the way the import ends decides what happens to it.
 */
#include "app/legacyimport/NVLLegacyImportCommands.h"

#include "app/legacyimport/NVLLegacyImportAccessoryViewController.h"
#include "app/legacyimport/NVLLegacyLibraryImportController.h"

#include "legacyimport/LegacyImportLogging.h"
#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"

#include "platform/foundation/UserDefaults.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <memory>

bool NVLLegacyImportCommands::canImportDefaultLibrary()
{
    return NVLLegacyLibraryImportController::canImportDefaultLibrary();
}

void NVLLegacyImportCommands::importDefaultLibrary(QWidget* window)
{
    // Checked again here, so a command triggered after the older library has disappeared does
    // nothing.
    if (!canImportDefaultLibrary()) {
        return;
    }
    auto* controller = new NVLLegacyLibraryImportController(m_library, m_interaction, window);
    controller->showSheetToImportDefaultLibrary({});
}

void NVLLegacyImportCommands::importLibrary(QWidget* window)
{
    chooseLibraryFolder(window, false, {}, [this, window](const QUrl& libraryFileURL) {
        if (libraryFileURL.isEmpty()) {
            return;
        }
        auto* controller = new NVLLegacyLibraryImportController(m_library, m_interaction, window);
        controller->showSheetToImportLibraryAtURL(libraryFileURL, {});
    });
}

// Returns as soon as the dialog is open. The callbacks hold this object as a plain pointer, so it
// must stay alive until the completion has run, which happens once, after any number of retries.
void NVLLegacyImportCommands::chooseLibraryFolder(QWidget* window, bool atStartup, const QUrl& startFolder,
                                                  std::function<void(const QUrl& libraryFileURL)> completion)
{
    QFileDialog* panel = NVLLegacyImportAccessoryViewController::libraryFolderPanel(atStartup, startFolder, window);
    // With no window to attach to, as at the first start, the dialog blocks the whole application
    // instead of one window.
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(panel, &QDialog::finished, panel,
                     [this, panel, window, atStartup, completion = std::move(completion)](int result) {
                         // Deletion is deferred to the event loop, so the selected folder can
                         // still be read from the panel on the next line.
                         panel->deleteLater();
                         const QString folder = panel->selectedFiles().value(0);
                         if (result != QDialog::Accepted || folder.isEmpty()) {
                             completion({});
                             return;
                         }
                         NVLLegacyImportAccessoryViewController::getLibraryFileURL(
                             m_interaction, QUrl::fromLocalFile(folder),
                             [this, window, atStartup, folder,
                              completion](NVLLegacyImportAccessoryViewController::Answer answer, const QUrl& fileURL) {
                                 switch (answer) {
                                 case NVLLegacyImportAccessoryViewController::Found:
                                     completion(fileURL);
                                     break;
                                 case NVLLegacyImportAccessoryViewController::TryAgain:
                                     // Another try opens a new dialog at the folder just refused
                                     // and passes the same completion along.
                                     chooseLibraryFolder(window, atStartup, QUrl::fromLocalFile(folder), completion);
                                     break;
                                 case NVLLegacyImportAccessoryViewController::Cancelled:
                                     completion({});
                                     break;
                                 }
                             });
                     });
    panel->open();
}

bool NVLLegacyImportCommands::importAtFirstStart(std::function<void()> completion)
{
    const QUrl custom = NVLLegacyLibraryImportController::customLegacyFileURL();
    // A custom location alone is enough to go on, even if nothing is in the default place. With
    // neither, the method returns before the pending mark is written.
    if (custom.isEmpty() && !canImportDefaultLibrary()) {
        return false;
    }
    nvl::UserDefaults& defaults = m_defaults;
    // Pending until it has succeeded, so that a crash or a failure offers it again; a cancelled
    // one is not offered again (the instructions say where it is found).
    defaults.setValue(NVLLegacyLibraryFirstRunImport::PendingKey, true);
    // There are three endings: success removes the mark, a cancelled import is recorded as
    // declined, and a plain failure leaves the mark set for a later start. The completion runs
    // after each of them. This lambda outlives the call, so the defaults it refers to must outlive
    // the import.
    const auto ended = [&defaults, completion](bool success, bool cancelled) {
        if (success) {
            defaults.remove(NVLLegacyLibraryFirstRunImport::PendingKey);
        } else if (cancelled) {
            NVLLegacyLibraryFirstRunImport::decline();
        }
        if (completion) {
            completion();
        }
    };
    // An empty URL stands for the default library here, unlike in the dialog's completion, where
    // it means that the user gave up. The caller below must therefore sort out that case before
    // calling this.
    const auto import = [this, ended](const QUrl& libraryFileURL) {
        auto* controller = new NVLLegacyLibraryImportController(m_library, m_interaction);
        controller->setImportPreferences(true);
        QPointer<NVLLegacyLibraryImportController> watched(controller);
        // Read before the controller goes: it deletes itself after the completion.
        const auto importEnded = [watched, ended](bool success) { ended(success, watched && watched->wasCancelled()); };
        if (libraryFileURL.isEmpty()) {
            controller->importDefaultLibrary(importEnded);
        } else {
            controller->importCustomLibraryAtURL(libraryFileURL, importEnded);
        }
    };
    // The check at the top has already shown that a default library exists when there is no custom
    // one.
    if (custom.isEmpty()) {
        import({});
        return true;
    }
    qCInfo(legacyImportLog, "The older version kept its library at %s", qUtf8Printable(custom.toLocalFile()));
    // The dialog picks folders, so it starts in the one that holds the file: /data/feeds/old.db
    // gives /data/feeds.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(custom.toLocalFile()).absolutePath());
    chooseLibraryFolder(nullptr, true, folder, [this, import, ended](const QUrl& libraryFileURL) {
        // Giving up on the folder counts as a cancelled import, but it is recorded only once the
        // instructions have reported back, so the caller's completion waits for them too.
        if (libraryFileURL.isEmpty()) {
            NVLLegacyLibraryImportController::showInstructionsForDefaultImport(m_interaction,
                                                                               [ended] { ended(false, true); });
            return;
        }
        import(libraryFileURL);
    });
    // True says only that an import is under way; its result arrives through the completion.
    return true;
}
