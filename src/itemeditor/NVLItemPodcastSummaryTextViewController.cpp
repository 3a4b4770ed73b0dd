/*
 * Keeps a plain-text view and the stored summary of an item in step. updateTextViewWithSummary
 * loads the value and records two baselines: the stored value last read, and the text as the view
 * gives it back. Typing signals a change; the text is written by a commit, by hiding the widget,
 * or at once while the summary has an error. takeChangedSummary decides from the first baseline
 * whether there is anything to write, while hasUncommittedChanges compares with the second.
 */
#include "itemeditor/NVLItemPodcastSummaryTextViewController.h"

#include "editors/NVLEditorPodcastSummaryTextView.h"
#include "editors/NVLEditorTextView.h"
#include "editors/TextCheckingSwitches.h"
#include "itemeditorcore/EpisodeSummary.h"
#include "itemeditorcore/ItemValueWrites.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

const QString SummaryKeyPath = QStringLiteral("podcastAttributes.summary");

// Null and empty are the same summary.
bool sameSummary(const QString& left, const QString& right)
{
    return (left.isEmpty() && right.isEmpty()) || left == right;
}

// Adds the two fill commands to the summary's own context menu (with its spelling entries): a
// right click reaches the view's viewport, the Menu key the view.
class SummaryContextMenu final : public QObject {
public:
    // The filter is a child of the view, so it goes away together with the object it watches.
    SummaryContextMenu(NVLItemPodcastSummaryTextViewController* controller, NVLEditorPodcastSummaryTextView* view)
        : QObject(view), m_controller(controller), m_view(view)
    {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((watched != m_view && watched != m_view->viewport()) || event->type() != QEvent::ContextMenu) {
            return false;
        }
        auto* contextEvent = static_cast<QContextMenuEvent*>(event);
        // cursorForPosition works in viewport coordinates, so a position reported by the view
        // itself is mapped first.
        const QPoint inViewport =
            watched == m_view ? m_view->viewport()->mapFrom(m_view, contextEvent->pos()) : contextEvent->pos();
        // A mouse click asks for the word under the pointer. The Menu key points at no character,
        // so the text cursor's place is used.
        const int position = contextEvent->reason() == QContextMenuEvent::Mouse
                                 ? m_view->cursorForPosition(inViewport).position()
                                 : m_view->textCursor().position();
        QMenu* menu = m_view->createSpellingContextMenu(position);
        // popup() returns at once, so the menu has to delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        menu->addAction(NVLItemPodcastSummaryTextViewController::tr("Insert Description"), m_controller,
                        &NVLItemPodcastSummaryTextViewController::insertDescriptionInSummary);
        menu->addAction(NVLItemPodcastSummaryTextViewController::tr("Insert Description with Links"), m_controller,
                        &NVLItemPodcastSummaryTextViewController::insertDescriptionInSummaryWithLinks);
        menu->popup(contextEvent->globalPos());
        // Ends the event here; otherwise the view would open its standard menu as well.
        return true;
    }

private:
    NVLItemPodcastSummaryTextViewController* m_controller;
    NVLEditorPodcastSummaryTextView* m_view;
};

} // namespace

NVLItemPodcastSummaryTextViewController::NVLItemPodcastSummaryTextViewController(NVLFeedItem* item,
                                                                                 nvl::UserDefaults& defaults,
                                                                                 QWidget* parent)
    : QWidget(parent), m_item(item), m_textView(new NVLEditorPodcastSummaryTextView(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_textView);
    column->addStretch(1);
    m_textView->textChecking()->bindToDefaults(defaults);
    new SummaryContextMenu(this, m_textView);
    // The first load runs before textChanged is connected, so it is not taken for an edit.
    updateTextViewWithSummary();
    connect(m_textView, &QPlainTextEdit::textChanged, this, &NVLItemPodcastSummaryTextViewController::textDidChange);
    // Without a context there is no observation, and the text is then refreshed by showEvent,
    // discardEditing or a direct call.
    if (nvl::ManagedObjectContext* context = item->managedObjectContext()) {
        m_summaryObservation = context->observe(item, SummaryKeyPath, [this] {
            if (!sameSummary(m_item->value(SummaryKeyPath).toString(), m_lastSummaryRead)) {
                updateTextViewWithSummary();
            }
        });
    }
}

NVLItemPodcastSummaryTextViewController::~NVLItemPodcastSummaryTextViewController() = default;

bool NVLItemPodcastSummaryTextViewController::hasUncommittedChanges() const
{
    return m_textView->toPlainText() != m_originalTextViewContents;
}

void NVLItemPodcastSummaryTextViewController::updateTextViewWithSummary()
{
    m_lastSummaryRead = m_item->value(SummaryKeyPath).toString();
    // setPlainText emits textChanged; the flag makes textDidChange ignore it, so a load neither
    // tells the delegate of an edit nor commits.
    m_loading = true;
    // Setting equal text again would clear the view's undo history for nothing.
    if (m_textView->toPlainText() != m_lastSummaryRead) {
        m_textView->setPlainText(m_lastSummaryRead);
    }
    m_loading = false;
    // Read back from the view, not copied from the item: the document turns "\r\n" into "\n", and
    // that must not count as an uncommitted change.
    m_originalTextViewContents = m_textView->toPlainText();
    m_textView->moveCursor(QTextCursor::Start);
    m_textView->checkTextInDocument();
    m_textView->textView()->relayout();
    Q_EMIT hasUncommittedChangesChanged();
}

// An empty optional means there is nothing to write; a null string inside it means the summary is
// to be cleared. With "Intro" stored and the view emptied, the result holds a null string. With
// nothing stored and an empty view it is nullopt.
std::optional<QString> NVLItemPodcastSummaryTextViewController::takeChangedSummary()
{
    const QString text = m_textView->toPlainText();
    const QString value = text.isEmpty() ? QString() : text;
    if (!m_item->podcastAttributes() || sameSummary(value, m_lastSummaryRead)) {
        return std::nullopt;
    }
    // Recorded before the caller writes, so the observer finds the stored value equal to it.
    // Otherwise the controller's own write would reload the view and move the cursor to the start.
    m_lastSummaryRead = value;
    return value;
}

nvl::Result<void> NVLItemPodcastSummaryTextViewController::commitEditing()
{
    if (const std::optional<QString> summary = takeChangedSummary()) {
        ItemValueWrites::setEpisodeSummary(m_item, *summary);
        Q_EMIT hasUncommittedChangesChanged();
    }
    // Done even when nothing was written, so hasUncommittedChanges is false afterwards. The signal
    // that follows lets listeners read that state.
    m_originalTextViewContents = m_textView->toPlainText();
    Q_EMIT hasUncommittedChangesChanged();
    return {};
}

void NVLItemPodcastSummaryTextViewController::commitEditingForAutosave()
{
    // Unlike commitEditing, this makes the call even when the summary is unchanged, passing an
    // empty optional.
    ItemValueWrites::setEpisodeSummaryForAutosave(m_item, takeChangedSummary());
    Q_EMIT hasUncommittedChangesChanged();
    m_originalTextViewContents = m_textView->toPlainText();
    Q_EMIT hasUncommittedChangesChanged();
}

void NVLItemPodcastSummaryTextViewController::discardEditing()
{
    updateTextViewWithSummary();
}

void NVLItemPodcastSummaryTextViewController::replaceText(const QString& text)
{
    // Replacing through a cursor keeps the change in the view's undo history, which setPlainText
    // would clear. It also emits textChanged with m_loading off, so the delegate hears of it like
    // typing.
    QTextCursor all(m_textView->document());
    all.select(QTextCursor::Document);
    all.insertText(text);
    m_textView->checkTextInDocument();
    (void)commitEditing();
}

void NVLItemPodcastSummaryTextViewController::insertDescriptionInSummary()
{
    replaceText(EpisodeSummary::summaryFromDescription(m_item->descriptionText()));
}

void NVLItemPodcastSummaryTextViewController::insertDescriptionInSummaryWithLinks()
{
    replaceText(EpisodeSummary::summaryFromDescriptionWithLinks(m_item->descriptionText()));
}

void NVLItemPodcastSummaryTextViewController::textDidChange()
{
    if (m_loading) {
        return;
    }
    Q_EMIT hasUncommittedChangesChanged();
    if (m_delegate) {
        m_delegate->itemPodcastSummaryTextViewDidChange(this);
    }
    // While the summary has an error the text is written at once, so the error goes as soon as the
    // text is valid.
    if (m_item->value(QStringLiteral("podcastAttributes.errors.summary")).isValid()) {
        (void)commitEditing();
        // Must follow the commit, since the check is of the item's value and not of the text in
        // the view.
        m_item->validate();
    }
}

void NVLItemPodcastSummaryTextViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Picks up a value changed while hidden, but leaves typed text that is not yet written.
    if (!hasUncommittedChanges()) {
        updateTextViewWithSummary();
    }
}

void NVLItemPodcastSummaryTextViewController::hideEvent(QHideEvent* event)
{
    // Text typed before the widget is hidden is written here, so the next showEvent finds nothing
    // uncommitted and can load from the item.
    if (hasUncommittedChanges()) {
        (void)commitEditing();
    }
    QWidget::hideEvent(event);
}
