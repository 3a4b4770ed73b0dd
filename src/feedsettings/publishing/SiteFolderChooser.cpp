/*
 * Opens a folder panel on a File Export server's site folder and reports the chosen folder
 * relative to it. A site folder that cannot be resolved or is no directory leads to an alert and
 * no panel. The panel runs without blocking, so the caller gets its answer from the callback after
 * this function has returned.
 */
#include "feedsettings/publishing/SiteFolderChooser.h"

#include "appcore/UserInteraction.h"
#include "feedsettings/servers/NVLServerDetailsViewController.h"
#include "feedsettingscore/UploadPaths.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "widgets/Alert.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace nvl::feedsettings {

void chooseFolderInSiteFolder(QWidget* window, NVLServer* server, const QString& currentPath,
                              std::function<void(const QString& serverPath)> chosen)
{
    // A null server, missing settings and a URL that is not a local file all end as an empty path,
    // so each of them leads to the alert below.
    const QString site =
        server && server->fileExportSettings() ? server->fileExportSettings()->sitePathURL().toLocalFile() : QString();
    if (site.isEmpty() || !QFileInfo(site).isDir()) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("siteFolderMissingAlert");
        alert.message = QCoreApplication::translate(
            "SiteFolderChooser", "Cannot browse the server path because the site folder does not exist.");
        alert.informativeText =
            QCoreApplication::translate(
                "SiteFolderChooser", "The site folder at \"%1\" cannot be found. Choose a site folder and try again.")
                .arg(site);
        Alert::show(alert, window, {});
        return;
    }
    auto* dialog = new NVLSiteFolderDialog(site, window);
    dialog->setDirectory(startFolderForServerPath(site, currentPath));
    // The panel is also the connection's context object, so the handler and the callback it holds
    // go away with it.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, site, chosen = std::move(chosen)](int result) {
        const QStringList selected = dialog->selectedFiles();
        // Done before the result is tested, so both outcomes free the panel; the selection has
        // been copied by then.
        dialog->deleteLater();
        if (result != QDialog::Accepted || selected.isEmpty()) {
            return;
        }
        // The panel refused anything outside the site folder already; this only makes it relative.
        if (const auto path = serverPathForChosenFolder(site, selected.first()); path && chosen) {
            // The test above asks whether there is a path, not whether it has text: an empty path
            // stands for the site folder itself and is reported. An empty callback is skipped.
            chosen(*path);
        }
    });
    dialog->open();
}

} // namespace nvl::feedsettings
