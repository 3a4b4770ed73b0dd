/*
 * Opens a window-modal file dialog for one existing picture and hands the choice to a completion.
 * The MIME types become name filters, the start folder falls back to the one remembered in the
 * defaults, and the accessory is placed in the dialog's grid. The dialog deletes itself on
 * closing, so the returned pointer is good only until then, while `defaults` must outlive the
 * dialog.
 */
#include "feedsettings/NVLImageOpenPanel.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QMimeDatabase>

namespace NVLImageOpenPanel {

namespace {

QString folderKey()
{
    return Identifier + QStringLiteral(".directory");
}

} // namespace

QFileDialog* show(nvl::UserDefaults& defaults, QWidget* window, QWidget* accessory, const QStringList& mimeTypes,
                  const QUrl& startFolder, std::function<void(const QUrl& chosen)> completion)
{
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(Identifier);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Our own dialog, so that the rules stand under the list.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // One filter for every type the caller takes, first, then each type on its own.
    QStringList patterns;
    QStringList filters;
    const QMimeDatabase database;
    for (const QString& name : mimeTypes) {
        const QMimeType type = database.mimeTypeForName(name);
        // A name unknown to the MIME database adds no filter. For image/png and image/gif the
        // joined filter put first below reads "Images (*.png *.gif)".
        if (type.isValid()) {
            patterns.append(type.globPatterns());
            filters.append(type.filterString());
        }
    }
    if (!patterns.isEmpty()) {
        filters.prepend(QFileDialog::tr("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    }
    dialog->setNameFilters(filters);
    dialog->setWindowModality(Qt::WindowModal);
    QString folder = startFolder.isLocalFile() ? startFolder.toLocalFile() : QString();
    if (folder.isEmpty() || !QDir(folder).exists()) {
        folder = defaults.stringForKey(folderKey());
    }
    // The remembered folder may have been removed since, so it is checked too; if neither folder
    // exists the dialog keeps its own default.
    if (!folder.isEmpty() && QDir(folder).exists()) {
        dialog->setDirectory(folder);
    }
    if (accessory) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            // Rows count from 0, so rowCount() is the first free row: a grid of 4 rows gets the
            // accessory in row 4, across all columns.
            grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
        } else {
            accessory->setParent(dialog);
        }
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, &defaults, completion = std::move(completion)](int result) {
                         QUrl chosen;
                         // The folder is remembered only after a choice; Cancel leaves the stored
                         // one alone and passes on the empty URL.
                         if (result == QDialog::Accepted && !dialog->selectedUrls().isEmpty()) {
                             chosen = dialog->selectedUrls().first();
                             defaults.setValue(folderKey(), dialog->directory().absolutePath());
                         }
                         if (completion) {
                             completion(chosen);
                         }
                     });
    dialog->open();
    return dialog;
}

} // namespace NVLImageOpenPanel
