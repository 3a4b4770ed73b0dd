// The rich-text editor's typing rules on keys (the rules decide in RichTextTypingRules) and the
// context-menu entries and commands of the automatic lists and the floats.

#include "editors/NVLEditorRichTextView.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextTypingRules.h"
#include "platform/foundation/UserDefaults.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>
#include <QTextList>

namespace {

const QString ToggleAutomaticListsCommand = QStringLiteral("toggleAutomaticListsEnabled");
const QString FloatLeftCommand = QStringLiteral("floatImageLeft");
const QString FloatRightCommand = QStringLiteral("floatImageRight");
const QString FloatNoneCommand = QStringLiteral("floatImageNone");

bool defaultsSwitch(const nvl::UserDefaults& defaults, const char* key)
{
    return defaults.boolForKey(QString::fromLatin1(key));
}

} // namespace

QTextBlockFormat NVLEditorRichTextView::paragraphBlockFormat() const
{
    // Without a default style this is an empty block format, so callers need no null check.
    const NVLHTMLTagStyle* style = tagStyles().defaultStyle();
    return style != nullptr ? style->blockFormat() : QTextBlockFormat();
}

// Returns true when the key has been dealt with here and false when Qt should handle it as usual.
// The order matters: Return and Backspace are settled before the test for printable text.
bool NVLEditorRichTextView::applyTypingRules(QKeyEvent* event)
{
    if (isReadOnly()) {
        return false;
    }
    // Enter on the keypad carries the keypad modifier; without the mask it would not count as an
    // unmodified key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        return insertNewlineByRules();
    }
    if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
        // Qt takes the item out of its list; the line also gets the paragraph look.
        Edit edit = makeEdit();
        const Result result = RichTextTypingRules::leaveListAtItemStart(edit, paragraphBlockFormat());
        if (result.changed) {
            finish(edit, result);
        }
        return result.changed;
    }
    const QString text = event->text();
    // The size test comes first because at(0) needs a character. Shift and Alt pass, since they
    // take part in typing ordinary characters, while Control and Meta mark shortcuts.
    if (text.size() != 1 || !text.at(0).isPrint() || (modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        return false;
    }
    if (!RichTextTypingRules::dividerAllowsTyping(textCursor(), text)) {
        // Only Return follows a divider: the key is swallowed.
        return true;
    }
    return typeByRules(text);
}

// Works in two independent stages: a space may first turn the address before it into a link, then
// the character may be replaced by a substitution. Making a link does not count as handling the
// key, so false is still returned without a substitution and Qt types the space after the link.
bool NVLEditorRichTextView::typeByRules(const QString& text)
{
    QTextCursor cursor = textCursor();
    const QChar typed = text.at(0);
    const QTextBlock block = cursor.block();
    // The block's text up to the cursor. Both uses below leave it out while there is a selection.
    const QString before = block.text().left(cursor.selectionStart() - block.position());
    if (!cursor.hasSelection() && typed.isSpace() &&
        defaultsSwitch(m_services.defaults, "NVLAutomaticLinkDetectionEnabled")) {
        if (const auto link = RichTextTypingRules::linkBefore(before)) {
            QTextCursor word(document());
            // The link's start counts from the block: in a block at 50, start 4 and length 15
            // select 54 to 69.
            word.setPosition(block.position() + link->start);
            word.setPosition(block.position() + link->start + link->length, QTextCursor::KeepAnchor);
            // With the cursor at the end of the address, charFormat() is that of its last
            // character; an address that is already a link keeps its target.
            if (!word.charFormat().isAnchor()) {
                const QVariantMap attributes{{RichTextProperty::HrefKey, link->url}};
                word.setCharFormat(linkFormat(word.charFormat(), attributes));
                // The text typed after the address is no longer part of the link.
                cursor.setCharFormat(RichTextTypingRules::withoutLink(cursor.charFormat()));
                setTextCursor(cursor);
            }
        }
    }
    const bool dashes = m_textChecking->isOn(TextCheckingSwitches::Switch::AutomaticDashSubstitution);
    const std::optional<RichTextTypingRules::Substitution> substitution = RichTextTypingRules::substitution(
        cursor.hasSelection() ? QString() : before, typed,
        defaultsSwitch(m_services.defaults, "NVLAutomaticQuoteSubstitutionEnabled"), dashes);
    if (!substitution) {
        // Qt types the character itself.
        return false;
    }
    // One edit block, so that removing the selection and inserting the substitution undo as a
    // single step.
    cursor.beginEditBlock();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
    }
    // Selects the characters the substitution replaces, and insertText then overwrites them. With
    // removeBefore at 1 the character before the cursor goes; at 0 nothing is selected and the
    // text is only inserted.
    cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, substitution->removeBefore);
    cursor.insertText(substitution->text);
    cursor.endEditBlock();
    // textCursor() gave a copy, so the moved cursor has to be handed back to the editor.
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void NVLEditorRichTextView::applyTypingFormat()
{
    // No value means that the current typing format stays as it is.
    if (const std::optional<QTextCharFormat> format = RichTextTypingRules::typingFormatAt(textCursor())) {
        setCurrentCharFormat(*format);
    }
}

// Tries the rules in order: end the list at an empty item, otherwise turn the line into a list
// item if it qualifies, then insert the new line. Returns true on every path, so Qt never adds a
// line break of its own.
bool NVLEditorRichTextView::insertNewlineByRules()
{
    // Return on an empty item ends the list.
    Edit edit = makeEdit();
    if (const Result ended = RichTextTypingRules::endListAtEmptyItem(edit, paragraphBlockFormat()); ended.changed) {
        finish(edit, ended);
        return true;
    }
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const NVLHTMLTagStyle* style = HTMLTagStyle::styleAtIndex(*document(), cursor.position(), tagStyles());
    // After a heading (or a divider) the next line is a plain paragraph.
    const bool atEnd = !cursor.hasSelection() && cursor.atBlockEnd();
    const bool styledParagraph =
        (style != nullptr && style->applyToParagraph()) || RichTextDocument::isDividerBlock(block.blockFormat());
    if (m_automaticLists) {
        if (const Result converted = RichTextTypingRules::convertLineToList(edit); converted.changed) {
            finish(edit, converted);
        }
    }
    // List items keep their list.
    const bool plainAfter = atEnd && styledParagraph && textCursor().block().textList() == nullptr;
    // Read again, because the conversion may have changed the line and the list it belongs to.
    cursor = textCursor();
    QTextList* list = cursor.currentList();
    cursor.beginEditBlock();
    // Replaces a selection, and the new block starts with the format of the one it splits. That is
    // why a line after a heading has to be reset below.
    cursor.insertBlock();
    if (list != nullptr && cursor.currentList() == nullptr) {
        // The new line is the list's next item.
        list->add(cursor.block());
    }
    if (plainAfter) {
        QTextBlockFormat paragraph = paragraphBlockFormat();
        // The object index ties a block to its list; -1 leaves the new paragraph in none.
        paragraph.setObjectIndex(-1);
        // Replaces the block format instead of merging into it, so nothing of the heading or
        // divider is left over.
        cursor.setBlockFormat(paragraph);
        cursor.setBlockCharFormat(typingFormat());
        cursor.setCharFormat(typingFormat());
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    if (plainAfter) {
        // Set on the editor as well, so that the next typed character takes the plain format.
        setCurrentCharFormat(typingFormat());
    }
    ensureCursorVisible();
    return true;
}

const QStringList& NVLEditorRichTextView::typingAndFloatCommands()
{
    // The same names serve as the object names of the menu entries, so the two must stay alike.
    static const QStringList commands{ToggleAutomaticListsCommand, FloatLeftCommand, FloatRightCommand,
                                      FloatNoneCommand};
    return commands;
}

// The list command is valid even in a read-only editor. Any other identifier is judged as a float
// command, which needs an editable text and an image at the start of the selection.
std::optional<bool> NVLEditorRichTextView::validateTypingOrFloatCommand(const QString& identifier) const
{
    if (identifier == ToggleAutomaticListsCommand) {
        return true;
    }
    const int start = textCursor().selectionStart();
    // characterCount() includes the final paragraph separator: with 10 characters it is 11, so a
    // start of 10 is the end of the text and is ruled out.
    const std::optional<NVLHTMLImageAttachment> image =
        start < document()->characterCount() - 1 && document()->characterAt(start) == QChar::ObjectReplacementCharacter
            ? [&] {
                  QTextCursor cursor(document());
                  // A cursor reports the format of the character before it, so an image at 7 is
                  // read from position 8.
                  cursor.setPosition(start + 1);
                  return NVLHTMLImageAttachment::fromFormat(cursor.charFormat());
              }()
            : std::nullopt;
    return !isReadOnly() && image.has_value();
}

void NVLEditorRichTextView::performTypingOrFloatCommand(const QString& identifier)
{
    // An identifier that matches none of the four commands does nothing.
    if (identifier == ToggleAutomaticListsCommand) {
        toggleAutomaticListsEnabled();
    } else if (identifier == FloatLeftCommand) {
        floatImageLeft();
    } else if (identifier == FloatRightCommand) {
        floatImageRight();
    } else if (identifier == FloatNoneCommand) {
        floatImageNone();
    }
}

void NVLEditorRichTextView::addTypingAndFloatEntries(QMenu* menu)
{
    // Comparing with true rejects both false and an empty optional. Passing also guarantees that
    // the position after the selection's start exists, which the cursor below relies on.
    if (validateTypingOrFloatCommand(FloatNoneCommand) == true) {
        QTextCursor cursor(document());
        cursor.setPosition(textCursor().selectionStart() + 1);
        const auto image = NVLHTMLImageAttachment::fromFormat(cursor.charFormat());
        const NVLHTMLImageAttachment::Float current =
            image ? image->floatAttribute() : NVLHTMLImageAttachment::FloatNone;
        menu->addSeparator();
        const auto add = [this, menu, current](const QString& title, const QString& name,
                                               NVLHTMLImageAttachment::Float value) {
            QAction* action = menu->addAction(title);
            action->setObjectName(name);
            action->setCheckable(true);
            // The three entries act as a choice: the one matching the image's present float is
            // checked.
            action->setChecked(current == value);
            // The value is captured by copy because the entry is triggered after this function has
            // returned.
            connect(action, &QAction::triggered, this,
                    [this, value] { changeSelectedImageAttachmentFloatAttribute(value); });
        };
        add(tr("Float Left"), FloatLeftCommand, NVLHTMLImageAttachment::FloatLeft);
        add(tr("Float Right"), FloatRightCommand, NVLHTMLImageAttachment::FloatRight);
        add(tr("Don't Float"), FloatNoneCommand, NVLHTMLImageAttachment::FloatNone);
    }
    menu->addSeparator();
    QAction* lists = menu->addAction(tr("Automatic Lists"));
    lists->setObjectName(ToggleAutomaticListsCommand);
    lists->setCheckable(true);
    lists->setChecked(m_automaticLists);
    // Connected after setChecked, since toggled also fires on changes made in code; the other way
    // round, opening the menu would already call the setter.
    connect(lists, &QAction::toggled, this, [this](bool on) { setAutomaticListsEnabled(on); });
}
