/*
 * Searches the text of an editor widget it does not own and moves that widget's own selection to
 * each match. Return, Next and Previous all lead to findNext, which searches from the current
 * cursor and, if that fails, once more from the far end of the text. The plain and the rich editor
 * offer the same calls without a common base for them, so small helpers pick the right cast at
 * each call. setTextView has to supply an editor before a search can match, and the bar stays
 * hidden until showFindBar.
 */
#include "itemeditor/NVLItemFindBar.h"

#include "widgets/NVLIcons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

NVLItemFindBar::NVLItemFindBar(QWidget* parent)
    : QWidget(parent), m_field(new QLineEdit(this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    auto* row = new QHBoxLayout(this);
    const int gap = fontMetrics().averageCharWidth();
    row->setContentsMargins(gap, gap / 2, gap, gap / 2);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find in Description"));
    m_field->setAccessibleName(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->addAction(NVLIcons::icon(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // The limit follows the font: with an average character 7 pixels wide, the field stops growing
    // at 280 pixels.
    m_field->setMaximumWidth(gap * 40);
    const auto button = [this](const QString& name, const QString& text) {
        auto* made = new QToolButton(this);
        made->setObjectName(name);
        made->setText(text);
        made->setAccessibleName(text);
        made->setAutoRaise(true);
        return made;
    };
    QToolButton* previous = button(QStringLiteral("findPrevious"), tr("Previous"));
    QToolButton* next = button(QStringLiteral("findNext"), tr("Next"));
    QToolButton* done = button(QStringLiteral("findDone"), tr("Done"));
    m_status->setObjectName(QStringLiteral("findStatus"));
    row->addWidget(m_field, 1);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(m_status);
    row->addStretch(1);
    row->addWidget(done);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { findNext(false); });
    // "Not found" belongs to the text last searched, so changing the text removes it.
    connect(m_field, &QLineEdit::textChanged, m_status, &QLabel::clear);
    connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
    connect(done, &QToolButton::clicked, this, &NVLItemFindBar::closeFindBar);
    // A child hidden explicitly stays hidden when its parent is shown, so the bar does not appear
    // along with the form.
    hide();
}

void NVLItemFindBar::showFindBar()
{
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void NVLItemFindBar::closeFindBar()
{
    hide();
    // The guarded pointer turns null when the editor is destroyed, so closing the bar after that
    // only hides it.
    if (m_textView) {
        m_textView->setFocus(Qt::OtherFocusReason);
    }
}

void NVLItemFindBar::setTextView(QWidget* textView)
{
    // The pointer is kept as a plain QWidget. A widget of another kind, or null, clears it, and
    // findNext then returns false.
    m_textView = qobject_cast<QPlainTextEdit*>(textView) || qobject_cast<QTextEdit*>(textView) ? textView : nullptr;
}

bool NVLItemFindBar::find(const QString& text, QTextDocument::FindFlags flags)
{
    // qobject_cast returns null for a null pointer, so without an editor both casts fail and the
    // result is false.
    if (auto* source = qobject_cast<QPlainTextEdit*>(m_textView)) {
        return source->find(text, flags);
    }
    auto* rich = qobject_cast<QTextEdit*>(m_textView);
    return rich != nullptr && rich->find(text, flags);
}

QTextCursor NVLItemFindBar::textCursor() const
{
    if (auto* source = qobject_cast<QPlainTextEdit*>(m_textView)) {
        return source->textCursor();
    }
    auto* rich = qobject_cast<QTextEdit*>(m_textView);
    return rich != nullptr ? rich->textCursor() : QTextCursor();
}

void NVLItemFindBar::setTextCursor(const QTextCursor& cursor)
{
    if (auto* source = qobject_cast<QPlainTextEdit*>(m_textView)) {
        source->setTextCursor(cursor);
        source->ensureCursorVisible();
    } else if (auto* rich = qobject_cast<QTextEdit*>(m_textView)) {
        rich->setTextCursor(cursor);
        rich->ensureCursorVisible();
    }
}

QRect NVLItemFindBar::cursorRect() const
{
    if (auto* source = qobject_cast<QPlainTextEdit*>(m_textView)) {
        return source->cursorRect();
    }
    auto* rich = qobject_cast<QTextEdit*>(m_textView);
    return rich != nullptr ? rich->cursorRect() : QRect();
}

bool NVLItemFindBar::findNext(bool backwards)
{
    const QString text = m_field->text();
    // An empty search text leaves the selection and the status as they are.
    if (!m_textView || text.isEmpty()) {
        return false;
    }
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = find(text, flags);
    if (!found) {
        // Round the end of the text once.
        const QTextCursor kept = textCursor();
        // The wrap works on a copy, so the kept cursor still holds the old selection. In "cat dog"
        // with "dog" selected, a forward search for "cat" fails from position 7, restarts at 0 and
        // selects 0 to 3. Backwards, the restart is at the end.
        QTextCursor end = kept;
        end.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        setTextCursor(end);
        found = find(text, flags);
        if (!found) {
            // Both passes failed, so the person's selection comes back instead of a cursor left at
            // one end of the text.
            setTextCursor(kept);
        }
    }
    m_status->setText(found ? QString() : tr("Not found"));
    if (found) {
        // The editor grows with its text inside the form: the form's scroll area brings the match
        // into view.
        setTextCursor(textCursor());
        // cursorRect is in viewport coordinates, so the mapping to the form starts at the viewport
        // and not at the editor itself.
        auto* area = qobject_cast<QAbstractScrollArea*>(m_textView);
        for (QWidget* up = m_textView->parentWidget(); up && area; up = up->parentWidget()) {
            if (auto* form = qobject_cast<QScrollArea*>(up); form && form->widget()) {
                const QPoint caret = area->viewport()->mapTo(form->widget(), cursorRect().center());
                // Two text heights are kept free above and below the match: 32 pixels for a font
                // 16 pixels high.
                form->ensureVisible(caret.x(), caret.y(), 0, m_textView->fontMetrics().height() * 2);
                // Only the nearest enclosing scroll area is moved.
                break;
            }
        }
    }
    return found;
}

void NVLItemFindBar::keyPressEvent(QKeyEvent* event)
{
    // Qt passes a key that the focused child ignores on to its parent, which is how Escape typed
    // in the field arrives here.
    if (event->key() == Qt::Key_Escape) {
        closeFindBar();
        return;
    }
    QWidget::keyPressEvent(event);
}
