/*
 * A modal prompt that reads a folder name and hands it to a callback. The constructor builds the
 * field and buttons, showPanel attaches the callback and opens the dialog, and folderName supplies
 * the trimmed text. One instance serves one showPanel call, because closing deletes it.
 */
#include "feedsettings/servers/NVLServerNewFolderPanelController.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NVLServerNewFolderPanelController::NVLServerNewFolderPanelController(QWidget* parent)
    : QDialog(parent), m_name(new QLineEdit(this))
{
    setObjectName(QStringLiteral("serverNewFolderPanel"));
    setWindowTitle(tr("New Folder"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name->setObjectName(QStringLiteral("folderNameField"));
    m_name->setAccessibleName(tr("Folder name"));
    m_name->setText(tr("untitled folder"));
    // Typing at once replaces the suggested name.
    m_name->selectAll();
    form->addRow(tr("Name:"), m_name);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* create = buttons->addButton(tr("Create"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("createButton"));
    create->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the preset text is set, so Create starts enabled. A name of spaces alone
    // trims to nothing and disables it.
    connect(m_name, &QLineEdit::textChanged, create,
            [create](const QString& text) { create->setEnabled(!text.trimmed().isEmpty()); });
    layout->addWidget(buttons);
    resize(360, sizeHint().height());
}

void NVLServerNewFolderPanelController::showPanel(std::function<void(const QString& name)> created)
{
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The callback still finds the field alive here, since WA_DeleteOnClose defers the deletion to
    // the event loop.
    connect(this, &QDialog::finished, this, [this, created = std::move(created)](int result) {
        if (result == QDialog::Accepted && created) {
            created(folderName());
        }
    });
    open();
    m_name->setFocus();
}

QString NVLServerNewFolderPanelController::folderName() const
{
    return m_name->text().trimmed();
}
