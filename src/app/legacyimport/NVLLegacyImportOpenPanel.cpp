/*
 * Narrows Qt's file dialog to a single file or folder. The constructor gives the asked URL to the
 * proxy model that filters the list, then preselects the item in its parent folder. accept() tests
 * the chosen path against the same URL, because a typed name bypasses the list.
 */
#include "app/legacyimport/NVLLegacyImportOpenPanel.h"

#include "appcore/LegacyImportQuestions.h"
#include "appcore/NVLLegacyImportPermissionProxyModel.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

NVLLegacyImportOpenPanel::NVLLegacyImportOpenPanel(const QUrl& askedURL, bool isFolder, QWidget* parent)
    : QFileDialog(parent), m_askedURL(askedURL), m_isFolder(isFolder),
      m_model(new NVLLegacyImportPermissionProxyModel(this))
{
    setObjectName(QStringLiteral("legacyImportPermissionPanel"));
    // A native dialog would ignore the proxy model and offer no grid layout for the message.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ReadOnly);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(isFolder ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (isFolder) {
        setOption(QFileDialog::ShowDirsOnly);
    }
    m_model->setCurrentURL(askedURL);
    setProxyModel(m_model);
    const QString message = LegacyImportQuestions::permissionPanelMessage(askedURL);
    setWindowTitle(tr("Give Permission"));
    // Under the dialog's own rows, as its message.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        auto* label = new QLabel(message, this);
        label->setObjectName(QStringLiteral("permissionMessage"));
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const QFileInfo asked(askedURL.toLocalFile());
    // For /a/b/c.xml the dialog starts in /a/b with c.xml selected.
    setDirectory(asked.absolutePath());
    selectFile(asked.fileName());
}

void NVLLegacyImportOpenPanel::accept()
{
    const QString chosen = selectedFiles().value(0);
    const QFileInfo info(chosen);
    if (LegacyImportQuestions::allowsAccess(m_askedURL, QUrl::fromLocalFile(chosen))) {
        QFileDialog::accept();
        return;
    }
    // A folder on the way to the item opens, as it would in any dialog.
    if (info.isDir() && NVLLegacyImportPermissionProxyModel::shouldEnablePath(chosen, m_askedURL)) {
        // In Directory mode the base accept() would take this folder as the answer, so it is
        // entered by hand; in ExistingFile mode the base accept() enters it itself.
        if (m_isFolder) {
            setDirectory(chosen);
        } else {
            QFileDialog::accept();
        }
        return;
    }
    QApplication::beep();
}
