/*
 * A plain-text editor wires three helpers to one document: NVLEditorTextView for the layout,
 * TextCheckingSwitches for the user's choices and NVLSourceSyntaxHighlighter for the spelling
 * marks. A change of the continuous-spelling switch goes through updateSpellChecking() to the
 * highlighter, which then holds the state that checksSpelling() reports. Pasting and
 * checkTextInDocument() run the highlighter over the whole text again.
 */
#include "editors/NVLEditorPodcastSummaryTextView.h"

#include "editors/DescriptionEditorSupport.h"

#include "editors/NVLEditorTextView.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editors/TextCheckingSwitches.h"
#include "platform/spelling/SpellChecker.h"

#include <QKeyEvent>

namespace {

constexpr double InsetWidth = 16.0;
constexpr double InsetHeight = 8.0;

} // namespace

NVLEditorPodcastSummaryTextView::NVLEditorPodcastSummaryTextView(QWidget* parent)
    : QPlainTextEdit(parent), m_textView(new NVLEditorTextView(this, document(), InsetWidth, InsetHeight)),
      m_textChecking(new TextCheckingSwitches(this)), m_highlighter(new NVLSourceSyntaxHighlighter(document()))
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setViewportMargins(int(InsetWidth), int(InsetHeight), int(InsetWidth), int(InsetHeight));
    setAccessibleName(tr("Episode Summary"));
    setFont(QFont());
    // cursorRect() is in viewport coordinates, and the viewport starts at the margins set above: a
    // caret at (0, 0) there is at (16, 8) in this widget.
    m_textView->setCaretRectangle([this] { return cursorRect().translated(int(InsetWidth), int(InsetHeight)); });
    m_textView->setOverscrollEnabled(true);
    m_textView->setFillRemainingScrollViewHeight(true);
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_textView, &NVLEditorTextView::selectionDidChange);
    // No colouring: the highlighter only marks misspelt words.
    m_highlighter->setEnabled(false);
    connect(m_textChecking, &TextCheckingSwitches::switchChanged, this, [this](TextCheckingSwitches::Switch which) {
        if (which == TextCheckingSwitches::Switch::ContinuousSpellChecking) {
            updateSpellChecking();
        }
    });
    // The connection reports later changes alone, so the switch's present state is applied here.
    updateSpellChecking();
}

NVLEditorPodcastSummaryTextView::~NVLEditorPodcastSummaryTextView() = default;

bool NVLEditorPodcastSummaryTextView::checksSpelling() const
{
    return m_highlighter->checksSpelling();
}

void NVLEditorPodcastSummaryTextView::updateSpellChecking()
{
    // When the highlighter already agrees with the switch, neither the dictionary is asked for nor
    // the marks touched.
    const bool on = m_textChecking->isOn(TextCheckingSwitches::Switch::ContinuousSpellChecking);
    if (on == m_highlighter->checksSpelling()) {
        return;
    }
    m_highlighter->setChecksSpelling(on, on ? nvl::SpellChecker::forDesktopLanguage() : nullptr);
}

void NVLEditorPodcastSummaryTextView::checkTextInDocument()
{
    if (m_highlighter->checksSpelling()) {
        m_highlighter->rehighlight();
    }
}

QMenu* NVLEditorPodcastSummaryTextView::createSpellingContextMenu(int position)
{
    return DescriptionEditorSupport::createSpellingContextMenu(*this, *m_highlighter, position);
}

void NVLEditorPodcastSummaryTextView::insertFromMimeData(const QMimeData* source)
{
    QPlainTextEdit::insertFromMimeData(source);
    checkTextInDocument();
}

void NVLEditorPodcastSummaryTextView::keyPressEvent(QKeyEvent* event)
{
    // QPlainTextEdit refuses focus moves while Tab types a tab, so QWidget's own version is called
    // to get past its override.
    if (event->key() == Qt::Key_Backtab) {
        QWidget::focusNextPrevChild(false);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
