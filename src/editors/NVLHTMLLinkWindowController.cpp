/*
 * Runs a dialog that collects a link's address, text and attributes and reports the outcome
 * through a completion callback. showSheetOnWindow prepares m_fields from the tag and the
 * defaults, builds fresh controls and copies the values into them; insertLink copies them back
 * before accepting the dialog, and htmlTag builds the tag from m_fields. The raw control pointers
 * belong to the dialog, so they may be used only while m_window is set. m_optionsVisible outlives
 * the dialog and decides how the next one opens.
 */
#include "editors/NVLHTMLLinkWindowController.h"

#include "editors/NVLSheetTextField.h"
#include "editors/SheetOptionsArea.h"
#include "editorscore/SourceEditorRules.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/Sheet.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Only a reference to the defaults is kept, so they must outlive the controller.
NVLHTMLLinkWindowController::NVLHTMLLinkWindowController(const nvl::UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
}

NVLHTMLLinkWindowController::~NVLHTMLLinkWindowController()
{
    // m_window is null once the dialog has been destroyed elsewhere, for instance with its parent
    // window, and the delete then does nothing. Otherwise the child controls go with the dialog.
    delete m_window;
}

void NVLHTMLLinkWindowController::setUseMarkdown(bool useMarkdown)
{
    m_useMarkdown = useMarkdown;
    updateNewWindowBox();
}

void NVLHTMLLinkWindowController::buildWindow(QWidget* parent)
{
    // Any widget inside the window will do as parent: the dialog attaches to its top-level window.
    auto* dialog = new QDialog(parent != nullptr ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("linkSheet"));
    dialog->setWindowTitle(tr("Insert Link"));
    dialog->setAccessibleName(tr("Insert Link"));
    auto* layout = new QVBoxLayout(dialog);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_urlField = new NVLSheetTextField(10, dialog);
    m_urlField->setAccessibleName(tr("URL"));
    m_urlField->setPlaceholderText(QStringLiteral("https://"));
    m_textField = new NVLSheetTextField(10, dialog);
    m_textField->setAccessibleName(tr("Text"));
    form->addRow(tr("URL:"), m_urlField);
    form->addRow(tr("Text:"), m_textField);
    m_openInNewWindowButton = new QCheckBox(tr("Open link in new window"), dialog);
    form->addRow(QString(), m_openInNewWindowButton);
    layout->addLayout(form);

    m_optionsView = new SheetOptionsArea(dialog);
    m_toggleOptionsButton = m_optionsView->disclosureButton();
    layout->addWidget(m_toggleOptionsButton);
    auto* options = new QFormLayout;
    options->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_titleField = new QLineEdit(m_optionsView->content());
    m_titleField->setAccessibleName(tr("Title"));
    m_targetField = new QLineEdit(m_optionsView->content());
    m_targetField->setAccessibleName(tr("Target"));
    // A placeholder is only a hint. text() stays empty while it shows, so commitEditing stores no
    // target for an untouched field; the same goes for Rel below.
    m_targetField->setPlaceholderText(QStringLiteral("_blank"));
    m_relField = new QLineEdit(m_optionsView->content());
    m_relField->setAccessibleName(tr("Rel"));
    m_relField->setPlaceholderText(QStringLiteral("nofollow"));
    options->addRow(tr("Title:"), m_titleField);
    options->addRow(tr("Target:"), m_targetField);
    options->addRow(tr("Rel:"), m_relField);
    m_optionsView->contentLayout()->addLayout(options);
    layout->addWidget(m_optionsView);

    auto* buttons = new QDialogButtonBox(dialog);
    // Titled buttons: the desktop theme's standard icons (a red cross on Cancel) would crowd them.
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_insertButton = buttons->addButton(tr("Insert"), QDialogButtonBox::AcceptRole);
    m_insertButton->setDefault(true);
    layout->addWidget(buttons);
    // The dialog keeps to its layout's size hint, so it grows and shrinks with the wrapped fields
    // and the options area, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setMinimumWidth(dialog->fontMetrics().averageCharWidth() * 60);
    // Feeds the size hint that the fixed-size layout follows: with an average character of 8
    // pixels the field is at least 384 pixels wide.
    m_urlField->setMinimumWidth(dialog->fontMetrics().averageCharWidth() * 48);

    connect(m_urlField, &QPlainTextEdit::textChanged, this, &NVLHTMLLinkWindowController::updateInsertButton);
    connect(m_toggleOptionsButton, &QToolButton::clicked, this, &NVLHTMLLinkWindowController::toggleOptions);
    connect(m_insertButton, &QPushButton::clicked, this, &NVLHTMLLinkWindowController::insertLink);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLHTMLLinkWindowController::cancelOperation);
    // Set last, so the slots that test m_window do nothing until every control pointer is valid.
    m_window = dialog;
}

void NVLHTMLLinkWindowController::showSheetOnWindow(QWidget* parent, const NVLHTMLTag* existingTag,
                                                    const QString& valueString,
                                                    std::function<void(int response)> completion)
{
    // While a dialog exists the call is ignored: its completion is dropped, and the fields being
    // edited stay as they are.
    if (m_window) {
        return;
    }
    const nvl::UserDefaults& defaults = m_defaults;
    m_fields = HTMLSheetFields::linkFields(existingTag, valueString,
                                           defaults.stringForKey(SourceEditorRules::DefaultLinkTargetKey),
                                           defaults.stringForKey(SourceEditorRules::DefaultLinkRelAttributeKey));
    buildWindow(parent);
    // The address comes straight from the tag's href, not from m_fields; without a tag the field
    // starts blank.
    m_urlField->setText(existingTag != nullptr ? existingTag->attribute(QStringLiteral("href")) : QString());
    m_textField->setText(m_fields.text);
    m_titleField->setText(m_fields.title);
    m_targetField->setText(m_fields.target);
    m_relField->setText(m_fields.rel);
    m_openInNewWindowButton->setChecked(m_fields.openLinkInNewWindow);
    m_optionsView->setOpen(m_optionsVisible);
    updateNewWindowBox();
    updateInsertButton();
    // Stored before the sheet opens, so the result handler finds it.
    m_completion = std::move(completion);
    QDialog* dialog = m_window;
    Sheet::open(dialog, [this](int result) {
        // Taken out of the member before the call, so it runs at most once and a completion stored
        // meanwhile is not overwritten.
        std::function<void(int)> done = std::exchange(m_completion, nullptr);
        if (done) {
            done(result == QDialog::Accepted ? Inserted : Cancelled);
        }
    });
    m_urlField->setFocus(Qt::OtherFocusReason);
}

void NVLHTMLLinkWindowController::commitEditing()
{
    if (!m_window) {
        return;
    }
    // The same conversion as in canInsert, so the button and the committed value agree on what
    // counts as an address.
    m_fields.url = HTMLSheetFields::urlFromText(m_urlField->text());
    m_fields.text = m_textField->text();
    // An empty field is no attribute.
    const auto given = [](const QString& text) { return text.isEmpty() ? QString() : text; };
    // Turns an empty but non-null string into a null one: a Title field that was cleared gives
    // QString().
    m_fields.title = given(m_titleField->text());
    m_fields.target = given(m_targetField->text());
    m_fields.rel = given(m_relField->text());
    m_fields.openLinkInNewWindow = m_openInNewWindowButton->isChecked();
}

// Judges the text being typed while the dialog exists, and the last stored fields once it is gone.
bool NVLHTMLLinkWindowController::canInsert() const
{
    if (m_window) {
        return !HTMLSheetFields::urlFromText(m_urlField->text()).isEmpty();
    }
    return HTMLSheetFields::canInsertLink(m_fields);
}

// Reflects m_fields as last stored. Typing does not show here until insertLink commits it, and
// cancelling leaves the values the sheet was opened with.
NVLHTMLTag NVLHTMLLinkWindowController::htmlTag() const
{
    return HTMLSheetFields::linkTag(m_fields, m_optionsVisible, m_useMarkdown);
}

void NVLHTMLLinkWindowController::updateInsertButton()
{
    if (m_insertButton != nullptr && m_window) {
        const bool enabled = canInsert();
        // The signal goes out only on a change. A new button starts enabled, so opening with an
        // empty address disables it and emits false once.
        if (enabled != m_insertButton->isEnabled()) {
            m_insertButton->setEnabled(enabled);
            Q_EMIT canInsertChanged(enabled);
        }
    }
}

void NVLHTMLLinkWindowController::updateNewWindowBox()
{
    if (m_window) {
        m_openInNewWindowButton->setVisible(HTMLSheetFields::showsNewWindowBox(m_optionsVisible, m_useMarkdown));
    }
}

void NVLHTMLLinkWindowController::insertLink()
{
    // A field still being typed in counts.
    commitEditing();
    // Checked again because this method can be called without the button, whose disabled state
    // would otherwise stop it. On failure the sheet stays open, with m_fields already updated.
    if (!m_window || !HTMLSheetFields::canInsertLink(m_fields)) {
        return;
    }
    m_window->accept();
}

void NVLHTMLLinkWindowController::cancelOperation()
{
    if (m_window) {
        m_window->reject();
    }
}

void NVLHTMLLinkWindowController::toggleOptions()
{
    // A toggle during the animation is dropped, so m_optionsVisible is not taken from a
    // half-finished change.
    if (!m_window || m_optionsView->isAnimating()) {
        return;
    }
    // The new-window box gives way to the options while they are open.
    m_openInNewWindowButton->setVisible(false);
    // The flag is read back from the view in the callback, and only then is the new-window box
    // reconsidered; until that point htmlTag still uses the old state.
    m_optionsView->toggle([this] {
        m_optionsVisible = m_optionsView->isOpen();
        updateNewWindowBox();
    });
}
