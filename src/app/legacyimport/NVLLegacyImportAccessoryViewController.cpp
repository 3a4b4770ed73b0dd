/*
 * Builds the folder dialog for locating an older library, with an explanatory label fitted beneath
 * it, and turns the chosen folder into a library file or a decision to retry or cancel. The dialog
 * and the lookup are separate static steps: the caller shows the first, then passes the folder it
 * yields to the second.
 */
#include "app/legacyimport/NVLLegacyImportAccessoryViewController.h"

#include "appcore/LegacyImportQuestions.h"
#include "useroperations/UserInteraction.h"

#include "legacyimport/NVLLegacyLibraryManager.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

NVLLegacyImportAccessoryViewController::NVLLegacyImportAccessoryViewController(QWidget* parent)
    : QWidget(parent), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("legacyImportAccessory"));
    m_label->setObjectName(QStringLiteral("infoMessage"));
    m_label->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    m_label->setText(infoMessage());
}

void NVLLegacyImportAccessoryViewController::setImportingCustomLibraryAtStartup(bool atStartup)
{
    m_importingCustomLibraryAtStartup = atStartup;
    // The message depends on the flag, so the label has to be refreshed whenever the flag is set.
    m_label->setText(infoMessage());
}

QString NVLLegacyImportAccessoryViewController::infoMessage() const
{
    return LegacyImportQuestions::accessoryInfoMessage(m_importingCustomLibraryAtStartup);
}

void NVLLegacyImportAccessoryViewController::getLibraryFileURL(
    UserInteraction& interaction, const QUrl& folderURL,
    std::function<void(Answer answer, const QUrl& fileURL)> completion)
{
    const nvl::Result<QUrl> found = NVLLegacyLibraryManager::libraryFileURLInFolderAtURL(folderURL);
    if (found) {
        // A found file is reported before this method returns, whereas the other answers come
        // later from the alert; callers must cope with both timings.
        completion(Found, *found);
        return;
    }
    interaction.showAlert(LegacyImportQuestions::libraryFolderAlert(found.error()), nullptr,
                          [completion = std::move(completion)](const UserInteraction::AlertAnswer& answer) {
                              // Only button 0 means another try; every other value counts as
                              // cancelled, and both come with an empty URL.
                              completion(answer.button == 0 ? TryAgain : Cancelled, QUrl());
                          });
}

// The panel is returned without being shown, and the caller decides its modality and when it is
// deleted.
QFileDialog* NVLLegacyImportAccessoryViewController::libraryFolderPanel(bool importingCustomLibraryAtStartup,
                                                                        const QUrl& startFolder, QWidget* parent)
{
    auto* panel = new QFileDialog(parent, tr("Choose the Older Library's Folder"));
    panel->setObjectName(QStringLiteral("legacyLibraryFolderPanel"));
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ReadOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setLabelText(QFileDialog::Accept, tr("Import"));
    panel->setDirectory(startFolder.isEmpty() ? QDir::homePath() : startFolder.toLocalFile());
    auto* accessory = new NVLLegacyImportAccessoryViewController(panel);
    accessory->setImportingCustomLibraryAtStartup(importingCustomLibraryAtStartup);
    // Rows count from zero, so rowCount() is the first free one: in a grid of 4 rows and 3 columns
    // the accessory lands in row 4 across all 3 columns. If the layout isn't a grid, this
    // placement is skipped.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return panel;
}
