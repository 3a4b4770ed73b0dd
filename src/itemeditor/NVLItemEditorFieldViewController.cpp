/*
 * Ties one key path of a feed item to a line edit, and keeps the two in step in both directions. A
 * change in the model arrives through an observation and goes through displayedText into the
 * field; typed text goes back through modelValueForText when the field is left or a commit is
 * asked for. The field's modified flag decides between them: while it is set, text in a focused
 * field wins over the model, and without it nothing is written. Once setCustomViewController has
 * put an editor in the field's place, the text path is switched off and commits, discards and
 * commands go to that editor.
 */
#include "itemeditor/NVLItemEditorFieldViewController.h"

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditorcore/ItemFieldEditing.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "text/ValueTransformer.h"
#include "widgets/NVLFieldErrorButton.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A row that names no transformer gets the trimmed-string one, so showing and writing share the
// same fallback. Callers check the result for null and then use the value unchanged.
std::shared_ptr<const nvl::ValueTransformer> transformerNamed(const QString& name)
{
    return nvl::ValueTransformer::valueTransformerForName(
        name.isEmpty() ? QString::fromUtf16(NVLValueTransformers::TrimmedStringTransformerName) : name);
}

} // namespace

NVLItemEditorFieldViewController::NVLItemEditorFieldViewController(NVLFeedItem* item, const ItemFormRows::Row& row,
                                                                   nvl::Clock& clock, const nvl::UserDefaults& defaults,
                                                                   QWidget* parent)
    : QWidget(parent), m_item(item), m_row(row), m_defaults(defaults), m_rowLayout(new QHBoxLayout),
      m_label(new QLabel(row.label, this)), m_textField(new NVLEditorTextField(clock, this)),
      m_errorButton(new NVLFieldErrorButton(row.label, this)), m_divider(new QFrame(this))
{
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setBuddy(m_textField);
    m_textField->setAccessibleName(row.label);
    // The field asks this object for its completions, which come from completionsForTextField.
    m_textField->setCompletionDelegate(this);
    m_textField->setFrame(false);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Sunken);

    const int gap = fontMetrics().averageCharWidth();
    m_rowLayout->setContentsMargins(gap * 2, gap / 2, gap * 2, gap / 2);
    m_rowLayout->setSpacing(gap);
    m_rowLayout->addWidget(m_label);
    m_rowLayout->addWidget(m_textField, 1);
    m_rowLayout->addWidget(m_errorButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(m_rowLayout);
    column->addWidget(m_divider);

    // Return and the loss of focus can both fire this for one edit. The second call finds the
    // modified flag cleared and writes nothing.
    connect(m_textField, &QLineEdit::editingFinished, this, &NVLItemEditorFieldViewController::writeFieldValue);
    // An item without a context has nothing to observe. The row is then filled once below and
    // refreshed after its own writes, but does not follow changes made elsewhere.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_valueObservation = context->observe(item, row.modelKeyPath, [this] { showModelValue(); });
        if (!row.errorKeyPath.isEmpty()) {
            m_errorObservation = context->observe(item, row.errorKeyPath, [this] { updateErrorButton(); });
        }
    }
    // The first values are put in here, after the observations are set up, rather than waiting for
    // a first change.
    showModelValue();
    updateErrorButton();
}

NVLItemEditorFieldViewController::~NVLItemEditorFieldViewController() = default;

// Without a transformer the raw value is converted by QVariant, which gives an empty string for a
// null value or a type that has no text form.
QString NVLItemEditorFieldViewController::displayedText(const QVariant& value) const
{
    const auto transformer = transformerNamed(m_row.transformerName);
    const QVariant shown = transformer ? transformer->transformedValue(value) : value;
    return shown.toString();
}

// The way back from displayedText. A transformer that works in one direction only cannot undo its
// output, so the text is then stored just as it stands in the field.
QVariant NVLItemEditorFieldViewController::modelValueForText(const QString& text) const
{
    const auto transformer = transformerNamed(m_row.transformerName);
    if (transformer && transformer->allowsReverseTransformation()) {
        return transformer->reverseTransformedValue(text);
    }
    return text;
}

void NVLItemEditorFieldViewController::showModelValue()
{
    // Typing in progress stays; the model's value shows once the field is left.
    if (m_custom || (m_textField->hasFocus() && m_textField->isModified())) {
        return;
    }
    const QString text = displayedText(m_item->value(m_row.modelKeyPath));
    // setText moves the cursor to the end and drops the selection and the field's own undo
    // history, so equal text is left alone.
    if (m_textField->text() != text) {
        m_textField->setText(text);
    }
    // setText clears the flag by itself, but it is skipped when the text already matches. Without
    // this line, typing that ends up equal to the model's value would still count as a pending
    // edit.
    m_textField->setModified(false);
}

void NVLItemEditorFieldViewController::writeFieldValue()
{
    // Only what was typed is written: a field left untouched keeps the model's value as it is,
    // even where showing and reading back would change its form.
    if (m_custom || !m_textField->isModified()) {
        return;
    }
    const QVariant value = modelValueForText(m_textField->text());
    // Cleared before the write, because setting the value can call showModelValue through the
    // observation. With the flag still set, a focused field would refuse the value coming back.
    m_textField->setModified(false);
    // endsWith gives 1 or 0, which is the number of characters cut off: "Title:" is passed as
    // "Title", while "Title" stays whole.
    ItemFieldEditing::setValue(m_item, m_row.modelKeyPath, value, m_row.label.chopped(m_row.label.endsWith(':')));
    // Shows the value as the model now holds it, which may differ from what was typed once it has
    // been through the transformer both ways.
    showModelValue();
}

// The message is empty for a row without an error key path, and also under a custom editor, whose
// errors are its own to show.
void NVLItemEditorFieldViewController::updateErrorButton()
{
    m_errorButton->setMessage(m_row.errorKeyPath.isEmpty() || m_custom
                                  ? QString()
                                  : ItemFieldEditing::errorMessage(m_item, m_row.errorKeyPath));
}

void NVLItemEditorFieldViewController::showError()
{
    m_errorButton->showMessage();
}

QToolButton* NVLItemEditorFieldViewController::errorButton() const
{
    return m_errorButton;
}

NVLItemEditorErrorPopoverController* NVLItemEditorFieldViewController::errorPopoverController() const
{
    return m_errorButton->popoverController();
}

// Null is ignored, so this cannot be used to go back to the text field. The field and its error
// button are hidden and taken out of the layout but not deleted, so textField() and errorButton()
// still return live widgets.
void NVLItemEditorFieldViewController::setCustomViewController(NVLItemEditorCustomFieldViewController* editor)
{
    if (!editor) {
        return;
    }
    // Taken before the field leaves the layout, since indexOf finds nothing afterwards. The label
    // is at 0 and the field at 1, so the editor goes in at 1, right after the label.
    const int index = m_rowLayout->indexOf(m_textField);
    m_textField->hide();
    m_errorButton->hide();
    m_rowLayout->removeWidget(m_textField);
    m_rowLayout->removeWidget(m_errorButton);
    editor->setParent(this);
    editor->setDefaults(m_defaults);
    m_rowLayout->insertWidget(index, editor, 1);
    editor->show();
    editor->setFieldViewController(this);
    m_custom = editor;
    // The label would otherwise still hand its focus to the hidden text field. An editor that
    // names no first responder becomes the buddy itself.
    m_label->setBuddy(editor->initialFirstResponder() ? editor->initialFirstResponder() : editor);
}

void NVLItemEditorFieldViewController::setPlaceholderString(const QString& placeholder)
{
    m_textField->setPlaceholderText(placeholder);
}

// The wish is kept in its own flag because a widget's isVisible() is also false while a parent is
// hidden.
void NVLItemEditorFieldViewController::setShowDivider(bool show)
{
    m_showDivider = show;
    m_divider->setVisible(show);
}

void NVLItemEditorFieldViewController::setLabelWidth(int width)
{
    m_label->setFixedWidth(width);
}

QWidget* NVLItemEditorFieldViewController::initialFirstResponder() const
{
    if (m_custom) {
        return m_custom->initialFirstResponder();
    }
    return m_textField;
}

// The text path reports success in every case; an error can come only from a custom editor.
// Nothing is written when the text is unmodified.
nvl::Result<void> NVLItemEditorFieldViewController::commitEditing()
{
    if (m_custom) {
        return m_custom->commitEditing();
    }
    if (m_textField->isModified()) {
        writeFieldValue();
    }
    return nvl::ok();
}

void NVLItemEditorFieldViewController::commitEditingForAutosave()
{
    // The field stays as typed (and modified), so that the text under the cursor does not change
    // and the edit ends as usual when the field is left.
    if (m_custom || !m_textField->isModified()) {
        return;
    }
    // The write can trigger the value observation, but showModelValue leaves a field alone while
    // it has focus and its modified flag is set, so the cursor stays where it is.
    ItemFieldEditing::setValue(m_item, m_row.modelKeyPath, modelValueForText(m_textField->text()),
                               m_row.label.chopped(m_row.label.endsWith(':')));
}

void NVLItemEditorFieldViewController::discardEditing()
{
    if (m_custom) {
        m_custom->discardEditing();
        return;
    }
    // The flag has to go first: showModelValue keeps typed text in a focused field as long as it
    // is set, and the discard would have no effect.
    m_textField->setModified(false);
    showModelValue();
}

QStringList NVLItemEditorFieldViewController::completionsForTextField(NVLEditorTextField* field)
{
    Q_UNUSED(field);
    // Read at each request, so a changed setting counts from the next completion on without
    // rebuilding the row.
    if (!m_defaults.boolForKey(ItemWindowDefaults::AutocompletesKey)) {
        return {};
    }
    return m_item->completionsForKeyPath(m_row.modelKeyPath).value_or(QStringList());
}

// A plain text row answers nullopt rather than false: it has no say on the command, instead of
// declaring it disabled.
std::optional<bool> NVLItemEditorFieldViewController::validateCommand(const CommandID& command) const
{
    return m_custom ? m_custom->validateCommand(command) : std::nullopt;
}

void NVLItemEditorFieldViewController::performCommand(const CommandID& command)
{
    if (m_custom) {
        m_custom->performCommand(command);
    }
}
