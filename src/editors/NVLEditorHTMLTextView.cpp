#include "editors/NVLEditorHTMLTextView.h"

#include "editors/NVLEditorTextView.h"

#include <QKeyEvent>

namespace {
constexpr double InsetWidth = 16.0;
constexpr double InsetHeight = 8.0;
} // namespace

NVLEditorHTMLTextView::NVLEditorHTMLTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    setViewportMargins(int(InsetWidth), int(InsetHeight), int(InsetWidth), int(InsetHeight));
    setAccessibleName(tr("Item Description"));
    m_textView = new NVLEditorTextView(this, document(), InsetWidth, InsetHeight);
    m_textView->setCaretRectangle([this] { return cursorRect().translated(int(InsetWidth), int(InsetHeight)); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_textView, &NVLEditorTextView::selectionDidChange);
}

bool NVLEditorHTMLTextView::handlesEditorMode(int mode) const
{
    return mode >= 0 && mode <= 2;
}

const QStringList& NVLEditorHTMLTextView::tagCommandIdentifiers()
{
    static const QStringList identifiers{QStringLiteral("insertLink"),          QStringLiteral("insertImage"),
                                         QStringLiteral("insertHTML"),          QStringLiteral("pasteLink"),
                                         QStringLiteral("uploadAndInsertFile"), QStringLiteral("insertLinkTag"),
                                         QStringLiteral("insertImageTag")};
    return identifiers;
}

std::optional<bool> NVLEditorHTMLTextView::validateCommand(const CommandID& command) const
{
    // The tag commands come with the writing tools: taken here so that none runs elsewhere.
    if (tagCommandIdentifiers().contains(command.identifier)) {
        return false;
    }
    return std::nullopt;
}

void NVLEditorHTMLTextView::performCommand(const CommandID& command)
{
    Q_UNUSED(command);
}

void NVLEditorHTMLTextView::keyPressEvent(QKeyEvent* event)
{
    // Shift-Tab leaves for the previous field; Ctrl+Tab for the next (Tab types a tab, and
    // Alt+Tab belongs to the window manager).
    // The text edit keeps Tab for itself, so the focus moves by the widget's own chain.
    if (event->key() == Qt::Key_Backtab) {
        QWidget::focusNextPrevChild(false);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        QWidget::focusNextPrevChild(true);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_PageUp && event->modifiers() == Qt::NoModifier) {
        m_textView->scrollPageUp();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
