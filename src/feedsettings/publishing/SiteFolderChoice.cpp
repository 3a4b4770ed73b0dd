/*
 * Lets the user pick a folder within a File Export server's site folder and passes it on as a
 * server path. The site folder is checked first, and an alert takes the place of the panel if it
 * is not there. Otherwise the panel opens without blocking, and its finished handler reads the
 * choice, disposes of the panel and calls the completion.
 */
#include "feedsettings/publishing/SiteFolderChoice.h"

#include "feedsettings/servers/NVLServerDetailsViewController.h"
#include "feedsettingscore/UploadPaths.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "useroperations/UserInteraction.h"
#include "widgets/Alert.h"

#include <QCoreApplication>
#include <QFileInfo>

// The completion runs only after an accepted choice that converts to a server path, not after
// Cancel, an alert or a null server. It is called without a check, so it must not be empty.
void chooseServerPathInSiteFolder(NVLServer* server, QWidget* window, const QString& serverPath,
                                  std::function<void(const QString& path)> completion)
{
    if (!server) {
        return;
    }
    // Missing settings and a URL that is not a local file both give an empty path, which the next
    // test catches.
    const QString site =
        server->fileExportSettings() ? server->fileExportSettings()->sitePathURL().toLocalFile() : QString();
    if (site.isEmpty() || !QFileInfo(site).isDir()) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("siteFolderMissingAlert");
        // A free function has no tr(), so the translation context is named outright.
        alert.message = QCoreApplication::translate(
            "NVLUploadSettingsController", "Cannot browse the server path because the site folder does not exist.");
        alert.informativeText = QCoreApplication::translate(
                                    "NVLUploadSettingsController",
                                    "The site folder at \"%1\" cannot be found. Choose a site folder and try again.")
                                    .arg(site);
        Alert::show(alert, window, {});
        return;
    }
    auto* dialog = new NVLSiteFolderDialog(site, window);
    dialog->setDirectory(nvl::feedsettings::startFolderForServerPath(site, serverPath));
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, site, completion = std::move(completion)](int result) {
                         const QStringList chosen = dialog->selectedFiles();
                         // Comes before the early return, so a cancelled panel is disposed of too.
                         // Deletion waits for the event loop, so the panel stays valid in this
                         // handler.
                         dialog->deleteLater();
                         if (result != QDialog::Accepted || chosen.isEmpty()) {
                             return;
                         }
                         // The panel refused anything outside the site folder already; this only makes it relative.
                         if (const auto path = nvl::feedsettings::serverPathForChosenFolder(site, chosen.first())) {
                             completion(*path);
                         }
                     });
    dialog->open();
}
