/*
 * One dialog is built at the first showing and refilled for later ones. Save, Cancel and Escape
 * all end in finish(), which takes the stored completion, hides the dialog if it is still visible
 * and reports the response once. Whether Save is possible is decided by linkURL(), so the button's
 * state and the address handed out follow the same rule.
 */
#include "editors/NVLEditorRichTextImageLinkController.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NVLEditorRichTextImageLinkController::NVLEditorRichTextImageLinkController(QObject* parent) : QObject(parent)
{
}

NVLEditorRichTextImageLinkController::~NVLEditorRichTextImageLinkController()
{
    // The dialog isn't a child of this object, so it is deleted here. If its parent window went
    // first, the QPointer is null and the delete does nothing.
    delete m_window;
}

void NVLEditorRichTextImageLinkController::buildWindow(QWidget* parent)
{
    m_window = new QDialog(parent != nullptr ? parent->window() : nullptr);
    m_window->setObjectName(QStringLiteral("imageLinkSheet"));
    m_window->setWindowTitle(tr("Image Link"));
    m_window->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(m_window);
    auto* form = new QFormLayout;
    m_urlField = new QLineEdit(m_window);
    m_urlField->setObjectName(QStringLiteral("imageLinkURLField"));
    m_urlField->setPlaceholderText(QStringLiteral("https://"));
    m_urlField->setMinimumWidth(320);
    form->addRow(tr("Link URL:"), m_urlField);
    m_openInNewWindowButton = new QCheckBox(tr("Open in new window"), m_window);
    form->addRow(QString(), m_openInNewWindowButton);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(m_window);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_saveButton = buttons->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    m_saveButton->setDefault(true);
    layout->addWidget(buttons);
    connect(m_urlField, &QLineEdit::textChanged, this, [this] { m_saveButton->setEnabled(canSave()); });
    connect(m_saveButton, &QPushButton::clicked, this, &NVLEditorRichTextImageLinkController::saveLink);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLEditorRichTextImageLinkController::cancelOperation);
    // Escape and the window's close button cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (m_completion) {
            finish(Cancelled);
        }
    });
}

void NVLEditorRichTextImageLinkController::showSheetOnWindow(QWidget* parent, const QUrl& url, bool openInNewWindow,
                                                             std::function<void(int)> completion)
{
    if (m_window == nullptr) {
        buildWindow(parent);
    }
    // While the sheet is open, another request is dropped: the fields and the first completion
    // stay, and the new completion isn't called.
    if (m_window->isVisible()) {
        return;
    }
    m_completion = std::move(completion);
    // The encoded form turns a space into %20, which the strict parsing in linkURL() accepts where
    // a raw space would fail.
    m_urlField->setText(url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded));
    m_openInNewWindowButton->setChecked(openInNewWindow);
    // textChanged isn't sent when the text stays the same, as with an empty link at the first
    // showing, so the button is set here too.
    m_saveButton->setEnabled(canSave());
    m_urlField->setFocus();
    m_window->open();
}

QUrl NVLEditorRichTextImageLinkController::linkURL() const
{
    if (m_urlField == nullptr) {
        return {};
    }
    const QString text = m_urlField->text().trimmed();
    if (text.isEmpty()) {
        return {};
    }
    // No scheme is required, so a relative address such as page.html passes.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

bool NVLEditorRichTextImageLinkController::openInNewWindow() const
{
    return m_openInNewWindowButton != nullptr && m_openInNewWindowButton->isChecked();
}

bool NVLEditorRichTextImageLinkController::canSave() const
{
    return !linkURL().isEmpty();
}

void NVLEditorRichTextImageLinkController::saveLink()
{
    // This can be called without the button, so its disabled state isn't enough.
    if (!canSave()) {
        return;
    }
    finish(Saved);
}

void NVLEditorRichTextImageLinkController::cancelOperation()
{
    finish(Cancelled);
}

void NVLEditorRichTextImageLinkController::finish(int response)
{
    // Taken out before the call, so the completion may show the sheet again and set a new one
    // without losing it.
    std::function<void(int)> completion = std::move(m_completion);
    m_completion = nullptr;
    // After Escape the dialog has already hidden itself and set its result, so this is skipped.
    if (m_window != nullptr && m_window->isVisible()) {
        m_window->hide();
        m_window->setResult(response == Saved ? QDialog::Accepted : QDialog::Rejected);
    }
    if (completion) {
        completion(response);
    }
}
