/*
 * Completes the last word of a one-line field from candidates its delegate supplies. An edit may
 * start a timer, and the timer or the Down key runs the completion, which filters the candidates
 * and puts them in the popup's model. Picking an entry replaces the word being typed.
 */
#include "editors/NVLEditorTextField.h"

#include "editorscore/EditorTextFieldCompletion.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

NVLEditorTextField::NVLEditorTextField(nvl::Clock& clock, QWidget* parent)
    : QLineEdit(parent), m_clock(clock), m_completer(new QCompleter(this)), m_entries(new QStringListModel(this))
{
    // The list is ours, filtered as the field decides; the completer only shows it.
    m_completer->setModel(m_entries);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setWidget(this);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &NVLEditorTextField::insertCompletion);
    connect(this, &QLineEdit::textEdited, this, &NVLEditorTextField::textWasEdited);
}

NVLEditorTextField::~NVLEditorTextField() = default;

void NVLEditorTextField::textWasEdited()
{
    const qsizetype caret = hasSelectedText() ? selectionEnd() : cursorPosition();
    if (!EditorTextFieldCompletion::keystrokeSchedulesCompletion(m_delegate != nullptr, caret, text().size())) {
        return;
    }
    m_timer = m_clock.schedule(EditorTextFieldCompletion::Delay, [this] { complete(); });
}

// Counts back from the end of the text, not from the caret, to the nearest whitespace: "red bl"
// gives 2, and text ending in a space gives 0.
qsizetype NVLEditorTextField::partialWordLength() const
{
    const QString current = text();
    qsizetype start = current.size();
    while (start > 0 && !current.at(start - 1).isSpace()) {
        --start;
    }
    return current.size() - start;
}

QStringList NVLEditorTextField::completionEntries() const
{
    return m_entries->stringList();
}

void NVLEditorTextField::complete()
{
    // Down may get here while a timer still waits; cancelling it keeps the list from opening a
    // second time.
    m_timer.cancel();
    if (!m_delegate) {
        return;
    }
    const QStringList entries =
        EditorTextFieldCompletion::entries(text(), partialWordLength(), m_delegate->completionsForTextField(this));
    m_entries->setStringList(entries);
    // A popup left open by an earlier keystroke would have nothing to show, so it is hidden.
    if (entries.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
    // No entry chosen before the user picks one.
    m_completer->popup()->setCurrentIndex(QModelIndex());
}

void NVLEditorTextField::insertCompletion(const QString& entry)
{
    const QString current = text();
    // Written into the model as the edit ends, as typed text is.
    setText(current.left(current.size() - partialWordLength()) + entry);
    // setText clears the modified flag, so a picked entry has to set it again to count as an edit.
    setModified(true);
}

void NVLEditorTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Down && m_delegate && !m_completer->popup()->isVisible()) {
        complete();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
