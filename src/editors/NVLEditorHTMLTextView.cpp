/*
 * Edits description source as plain text, with tag insertion, colouring, spelling and file upload
 * around a QPlainTextEdit. Commands are checked in validateCommand; links and images then go out
 * to the delegate, and finished tags come back through insertTag, where the text is changed and
 * the selection set. The highlighter holds the markup colours and the spelling state, while the
 * colour of ordinary text lives in the widget's palette, so updateSyntaxColoring has to keep both
 * in step. Pasted and dropped files take a separate route through takeFiles to the delegate.
 */
#include "editors/NVLEditorHTMLTextView.h"

#include "editors/DescriptionEditorSupport.h"
#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLEditorTextView.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/SourceEditorRules.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/spelling/SpellChecker.h"
#include "text/NVLEditorTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace {
// Used both as viewport margins and as the offset between viewport and widget coordinates, so the
// two uses must stay equal.
constexpr double InsetWidth = 16.0;
constexpr double InsetHeight = 8.0;
using Method = NVLEditorHTMLTextViewDelegate::Method;

const QString AlwaysUseLightColorsKey = QStringLiteral("NVLEditorAlwaysUseLightColors");

using DescriptionEditorSupport::clipboardContents;

} // namespace

NVLEditorHTMLTextView::NVLEditorHTMLTextView(const EditorServices& services, QWidget* parent)
    : QPlainTextEdit(parent), m_services(services)
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    document()->setDocumentMargin(0);
    setViewportMargins(int(InsetWidth), int(InsetHeight), int(InsetWidth), int(InsetHeight));
    setAccessibleName(tr("Item Description"));
    // The helpers are made before the first updateSyntaxColoring and updateSpellChecking below,
    // because both calls use the highlighter, and the latter the switches, without a null check.
    m_textView = new NVLEditorTextView(this, document(), InsetWidth, InsetHeight);
    m_textChecking = new TextCheckingSwitches(this);
    m_textChecking->keepOff(TextCheckingSwitches::Switch::AutomaticDashSubstitution);
    // cursorRect() is relative to the viewport. With no frame, adding the margins gives widget
    // coordinates: a caret at 0,0 in the viewport is reported at 16,8.
    m_textView->setCaretRectangle([this] { return cursorRect().translated(int(InsetWidth), int(InsetHeight)); });
    connect(this, &QPlainTextEdit::cursorPositionChanged, m_textView, &NVLEditorTextView::selectionDidChange);
    m_highlighter = new NVLSourceSyntaxHighlighter(document());
    m_themeObservation = m_services.notifications.addObserver(
        NVLEditorThemeDidChangeNotification, nullptr, nvl::OperationQueue::mainQueue(),
        [this](const nvl::Notification&) { updateSyntaxColoring(); });
    m_lightColorsObservation = m_services.defaults.observe(AlwaysUseLightColorsKey, [this](const QVariant&) {
        // Queued, so the colouring runs later from the editor's own event loop and not inside the
        // defaults' callback; Qt drops the call if the editor is destroyed first.
        QMetaObject::invokeMethod(this, &NVLEditorHTMLTextView::updateSyntaxColoring, Qt::QueuedConnection);
    });
    updateSyntaxColoring();
    connect(m_textChecking, &TextCheckingSwitches::switchChanged, this, [this](TextCheckingSwitches::Switch which) {
        if (which == TextCheckingSwitches::Switch::ContinuousSpellChecking) {
            updateSpellChecking();
        }
    });
    // The connection above reports only changes, so the initial state of the switch is applied
    // here.
    updateSpellChecking();
}

void NVLEditorHTMLTextView::updateSpellChecking()
{
    const bool on = m_textChecking->isOn(TextCheckingSwitches::Switch::ContinuousSpellChecking);
    // Nothing to do when the highlighter already agrees; this keeps a repeated signal from
    // fetching the checker and setting it again. The checker is requested only when spelling is
    // turned on.
    if (on == m_highlighter->checksSpelling()) {
        return;
    }
    m_highlighter->setChecksSpelling(on, on ? nvl::SpellChecker::forDesktopLanguage() : nullptr);
}

std::optional<std::pair<int, int>> NVLEditorHTMLTextView::misspelledWordAt(int position) const
{
    return m_highlighter->misspelledWordAt(position);
}

QMenu* NVLEditorHTMLTextView::createSpellingContextMenu(int position)
{
    return DescriptionEditorSupport::createSpellingContextMenu(*this, *m_highlighter, position);
}

void NVLEditorHTMLTextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createSpellingContextMenu(cursorForPosition(event->pos()).position());
    // popup() returns at once, so the menu can't be deleted here and has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void NVLEditorHTMLTextView::setUseMarkdown(bool useMarkdown)
{
    m_useMarkdown = useMarkdown;
    m_highlighter->setUseMarkdown(useMarkdown);
}

bool NVLEditorHTMLTextView::showSyntaxColoring() const
{
    return m_highlighter->isEnabled();
}

namespace {

// The characters outside the markup take the text colour from the palette, not from formats, so
// that a block of plain prose keeps no formats at all and colouring it again changes nothing in
// its layout (colour-full, colour-typing). Colouring off: the text colour the editor inherits.
void showTextColor(QPlainTextEdit& editor, const NVLSourceSyntaxHighlighter& highlighter)
{
    // Asks the parent, because the editor's own palette may already carry a theme colour set here
    // earlier; reading that back would keep the theme colour after colouring is turned off.
    const QPalette inherited =
        editor.parentWidget() ? editor.parentWidget()->palette() : QApplication::palette(&editor);
    const QColor text = highlighter.isEnabled() && highlighter.colors().text.isValid()
                            ? highlighter.colors().text
                            : inherited.color(QPalette::Text);
    QPalette palette = editor.palette();
    // setPalette sends a PaletteChange, which comes back here through changeEvent and
    // updateSyntaxColoring. The comparison ends that loop once the colour is in place.
    if (palette.color(QPalette::Text) != text) {
        palette.setColor(QPalette::Text, text);
        editor.setPalette(palette);
    }
}

} // namespace

void NVLEditorHTMLTextView::setShowSyntaxColoring(bool show)
{
    m_highlighter->setEnabled(show);
    showTextColor(*this, *m_highlighter);
}

// Picks the theme in two steps: the light-colours default wins outright, and otherwise the
// editor's palette decides between dark and light. Runs at start, on a theme or default change and
// on each palette change, so it must be cheap to repeat and harmless when nothing differs.
void NVLEditorHTMLTextView::updateSyntaxColoring()
{
    nvl::UserDefaults& defaults = m_services.defaults;
    const bool dark = !defaults.boolForKey(AlwaysUseLightColorsKey) && NVLEditorTextView::isDarkAppearance(palette());
    const NVLEditorTheme theme = NVLEditorTheme::savedThemeForAppearance(
        dark ? NVLEditorTheme::Appearance::Dark : NVLEditorTheme::Appearance::Light, defaults);
    const NVLSourceSyntaxHighlighter::Colors colors{theme.textColor(), theme.tagsColor(), theme.tagAttributesColor(),
                                                    theme.tagValuesColor()};
    const NVLSourceSyntaxHighlighter::Colors& current = m_highlighter->colors();
    // The highlighter is given colours only if one of the four differs, as many calls, such as
    // those caused by showTextColor, bring the same theme again.
    if (colors.text != current.text || colors.tags != current.tags || colors.attributes != current.attributes ||
        colors.values != current.values) {
        m_highlighter->setColors(colors);
    }
    // Needed even with unchanged theme colours: with colouring off, the text colour follows the
    // parent's palette, which may have changed.
    showTextColor(*this, *m_highlighter);
}

void NVLEditorHTMLTextView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateSyntaxColoring();
    }
}

void NVLEditorHTMLTextView::paintEvent(QPaintEvent* event)
{
    // The plain-text layout drops a block's shaped glyphs once it has laid the block out, so
    // each paint would shape every line shown again; a coloured line is many runs to shape.
    // The blocks painted keep theirs (stacked from the first visible one, as the layout stacks
    // them; a form's editor grows to its whole text, of which only a part is painted); those no
    // longer painted let them go at their next layout.
    const QRect painted = event->rect();
    QPointF offset = contentOffset();
    int first = -1;
    int last = -1;
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= painted.bottom();
         block = block.next()) {
        if (!block.isVisible()) {
            continue;
        }
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        // Blocks above the painted area get no cache but still add their height to the offset, or
        // the blocks below would be placed too high.
        if (bounds.bottom() >= painted.top()) {
            block.layout()->setCacheEnabled(true);
            first = first < 0 ? block.blockNumber() : first;
            last = block.blockNumber();
        }
        offset.ry() += bounds.height();
    }
    if (m_firstCachedBlock >= 0) {
        QTextDocument* text = document();
        // Turns the cache off for blocks of the last paint that are not in this one. With 3 to 10
        // cached and 5 to 12 painted now, 3 and 4 lose it. If nothing was painted, first and last
        // are -1 and the whole old range loses it. The text may have shrunk since, hence the check
        // for a valid block.
        for (int number = m_firstCachedBlock; number <= m_lastCachedBlock; ++number) {
            if (number < first || number > last) {
                if (QTextBlock block = text->findBlockByNumber(number); block.isValid()) {
                    block.layout()->setCacheEnabled(false);
                }
            }
        }
    }
    m_firstCachedBlock = first;
    m_lastCachedBlock = last;
    QPlainTextEdit::paintEvent(event);
}

bool NVLEditorHTMLTextView::handlesEditorMode(int mode) const
{
    return mode >= 0 && mode <= 2;
}

const QStringList& NVLEditorHTMLTextView::tagCommandIdentifiers()
{
    return SourceEditorRules::commandIdentifiers();
}

// Returns std::nullopt for a command that is not a tag command, which differs from false, a known
// command that is disabled. The rules themselves work on a plain EditorState, so everything they
// need from the widget, delegate, clipboard and defaults is collected here first.
std::optional<bool> NVLEditorHTMLTextView::validateCommand(const CommandID& command) const
{
    if (!tagCommandIdentifiers().contains(command.identifier)) {
        return std::nullopt;
    }
    const auto implements = [this](Method method) { return m_delegate != nullptr && m_delegate->implements(method); };
    SourceEditorRules::EditorState state;
    state.editable = !isReadOnly();
    state.useMarkdown = m_useMarkdown;
    state.delegateInsertsLinks = implements(Method::InsertLink);
    state.delegateInsertsImages = implements(Method::InsertImage);
    state.canUploadFile = implements(Method::CanUploadFile) &&
                          m_delegate->editorHTMLTextViewCanUploadFile(const_cast<NVLEditorHTMLTextView*>(this));
    // The clipboard and the recent lists are read only for the command that depends on them; for
    // other commands these fields keep their initial values.
    if (command.identifier == QLatin1String("pasteLink")) {
        state.clipboardHasLink = SourceEditorRules::linkFromClipboard(clipboardContents()).has_value();
    }
    const nvl::UserDefaults& defaults = m_services.defaults;
    if (command.identifier == QLatin1String("insertLinkTag")) {
        state.recentLinkCount = int(NVLHTMLTag::recentLinkTags(defaults).size());
    }
    if (command.identifier == QLatin1String("insertImageTag")) {
        state.recentImageCount = int(NVLHTMLTag::recentImageTags(defaults).size());
    }
    return SourceEditorRules::validateCommand(command.identifier, command.tag, state);
}

void NVLEditorHTMLTextView::performCommand(const CommandID& command)
{
    DescriptionEditorSupport::performEditingCommand(*this, command, m_services.defaults);
}

// Offers the selection to the delegate in two forms: parsed as a link tag, if it is one, so that
// it can be edited, and as raw text. With no selection the delegate gets a null tag and an empty
// string.
void NVLEditorHTMLTextView::insertLink()
{
    if (m_delegate == nullptr || !m_delegate->implements(Method::InsertLink) || isReadOnly()) {
        return;
    }
    // Qt marks line breaks in selectedText() with the paragraph separator U+2029, which has to
    // become a newline before the text is parsed or shown as source.
    const QString selected = textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    std::optional<NVLHTMLTag> existing;
    QString valueString;
    if (!selected.isEmpty()) {
        existing = NVLHTMLTag::linkTagFromString(selected, m_useMarkdown);
        valueString = selected;
    }
    // The pointer refers to a local of this function, so it is valid only until the delegate
    // returns; a sheet that stays open must not keep it.
    m_delegate->editorHTMLTextViewInsertLink(this, existing ? &*existing : nullptr, valueString);
}

// Works like insertLink, but a selection that is not an image tag is not passed on: the delegate
// then gets null, as with no selection.
void NVLEditorHTMLTextView::insertImage()
{
    if (m_delegate == nullptr || !m_delegate->implements(Method::InsertImage) || isReadOnly()) {
        return;
    }
    const QString selected = textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    std::optional<NVLHTMLTag> existing;
    if (!selected.isEmpty()) {
        existing = NVLHTMLTag::imageTagFromString(selected, m_useMarkdown);
    }
    m_delegate->editorHTMLTextViewInsertImage(this, existing ? &*existing : nullptr);
}

// Leaves the text alone for a code with no tag, and in Markdown mode also for a code that is not
// appropriate there.
void NVLEditorHTMLTextView::insertHTML(int tagCode)
{
    if (m_useMarkdown && !NVLHTMLTag::tagCodeAppropriateForMarkdown(tagCode)) {
        return;
    }
    if (const std::optional<NVLHTMLTag> tag = NVLHTMLTag::tagWithCode(tagCode)) {
        insertTag(*tag);
    }
}

void NVLEditorHTMLTextView::pasteLink()
{
    const std::optional<SourceEditorRules::ClipboardLink> link =
        SourceEditorRules::linkFromClipboard(clipboardContents());
    if (!link || isReadOnly()) {
        return;
    }
    const nvl::UserDefaults& defaults = m_services.defaults;
    // The last argument is true when nothing is selected. With a selection, insertTag fills a tag
    // whose value is empty from the selected text, so the selected words become the link's text.
    insertTag(SourceEditorRules::pasteLinkTag(*link, defaults.stringForKey(SourceEditorRules::DefaultLinkTargetKey),
                                              defaults.stringForKey(SourceEditorRules::DefaultLinkRelAttributeKey),
                                              !textCursor().hasSelection()));
}

void NVLEditorHTMLTextView::uploadAndInsertFile()
{
    // A dialog still open blocks a second one; m_uploadDialog is a QPointer and turns null by
    // itself when the dialog is destroyed.
    if (isReadOnly() || m_delegate == nullptr || !m_delegate->implements(Method::CanUploadFile) ||
        !m_delegate->editorHTMLTextViewCanUploadFile(this) || m_uploadDialog != nullptr) {
        return;
    }
    m_uploadDialog = DescriptionEditorSupport::openUploadDialog(this, [this](const QUrl& url) {
        // Checked again, since the delegate may have been replaced or cleared while the dialog was
        // open.
        if (m_delegate != nullptr && m_delegate->implements(Method::DidChooseURLToUpload)) {
            m_delegate->editorHTMLTextViewDidChooseURLToUpload(this, url);
        }
    });
}

// The common end of the insertion paths. A selection becomes the value of a tag that has none; a
// tag with its own value replaces the selection. Markdown is written only in Markdown mode and
// only for tags that have such a form, the others go in as HTML even there.
void NVLEditorHTMLTextView::insertTag(const NVLHTMLTag& original)
{
    if (isReadOnly()) {
        return;
    }
    NVLHTMLTag tag = original;
    QTextCursor cursor = textCursor();
    const bool hasSelection = cursor.hasSelection();
    if (hasSelection && tag.value().isEmpty()) {
        tag.setValue(cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')));
    }
    const bool asMarkdown = m_useMarkdown && tag.hasMarkdownEquivalent();
    const QString text = asMarkdown ? tag.markdownString() : tag.HTMLString();
    // Taken before the insertion, which moves the cursor; without a selection it is simply the
    // caret position.
    const int start = cursor.selectionStart();
    // One edit block: the insertion is one undo step.
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    // A former selection ends with the whole new source selected: 3 characters at 5 that become 10
    // characters leave 5 to 15 selected. Without one, only a caret is placed, at the start plus
    // the tag's offset: 5 and an offset of 3 give 8.
    if (hasSelection) {
        cursor.setPosition(start);
        cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(start + tag.caretOffsetAfterInserting(text, asMarkdown));
    }
    // textCursor() returned a copy, so the new selection shows only once it is set back.
    setTextCursor(cursor);
}

// Also records the tag as recent, which insertTag does not. Callers that record it themselves, as
// DescriptionSheets does, use insertTag. The read-only check comes first so that a refused
// insertion leaves the recent list as it was.
void NVLEditorHTMLTextView::insertLinkTag(const NVLHTMLTag& tag)
{
    if (isReadOnly()) {
        return;
    }
    NVLHTMLTag::addRecentLinkTag(tag, m_services.defaults);
    insertTag(tag);
}

void NVLEditorHTMLTextView::insertImageTag(const NVLHTMLTag& tag)
{
    if (isReadOnly()) {
        return;
    }
    NVLHTMLTag::addRecentImageTag(tag, m_services.defaults);
    insertTag(tag);
}

// Has three outcomes: std::nullopt leaves the data to the normal text paste, false means files
// that were refused, and otherwise the delegate's answer is returned. A single URL that is not
// local makes the whole set ordinary data, while two local files are refused together.
std::optional<bool> NVLEditorHTMLTextView::takeFiles(const QMimeData* source)
{
    if (source == nullptr || !source->hasUrls() || m_delegate == nullptr ||
        !m_delegate->implements(Method::CanUploadFile)) {
        return std::nullopt;
    }
    const QList<QUrl> urls = source->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            return std::nullopt;
        }
    }
    if (!m_delegate->editorHTMLTextViewCanUploadFile(this) || urls.size() != 1) {
        return false;
    }
    if (!nvl::FileUtilities::regularFileForURL(urls.first()) || !m_delegate->implements(Method::DidChooseURLToUpload)) {
        return false;
    }
    return m_delegate->editorHTMLTextViewDidChooseURLToUpload(this, urls.first());
}

// Answers for files by the same conditions as takeFiles, plus that the editor is writable, so the
// two have to be changed together. Whether the URL names a regular file is tested only in
// takeFiles.
bool NVLEditorHTMLTextView::canInsertFromMimeData(const QMimeData* source) const
{
    if (source != nullptr && source->hasUrls() && m_delegate != nullptr &&
        m_delegate->implements(Method::CanUploadFile)) {
        const QList<QUrl> urls = source->urls();
        const bool allFiles = std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
        if (allFiles) {
            return !isReadOnly() && urls.size() == 1 &&
                   m_delegate->editorHTMLTextViewCanUploadFile(const_cast<NVLEditorHTMLTextView*>(this));
        }
    }
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void NVLEditorHTMLTextView::insertFromMimeData(const QMimeData* source)
{
    // Files go to the delegate for upload, never into the text as paths.
    if (takeFiles(source).has_value()) {
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void NVLEditorHTMLTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The character under the pointer: the caret position before it, or the one after it
        // when the pointer lies over its right half.
        QTextCursor cursor = cursorForPosition(event->position().toPoint());
        qsizetype position = cursor.position();
        // Each block break is one newline in this string, so its indexes match the document
        // positions used for the cursors here.
        const QString text = toPlainText();
        if (position > 0 && position <= text.size()) {
            QTextCursor before(document());
            // If the nearest caret is 5 and the pointer lies between the left edges of 4 and 5,
            // the character meant is 4. At the start of a wrapped line the caret before may lie
            // far to the right on the line above; the first test then fails and the position
            // stays.
            before.setPosition(int(position - 1));
            if (cursorRect(before).left() <= event->position().x() &&
                cursorRect(cursor).left() > event->position().x()) {
                --position;
            }
        }
        // Without a range from the tag rules, the click falls through to the standard word
        // selection below.
        if (const auto range = SourceEditorRules::tagWiseSelection(text, position, m_useMarkdown)) {
            QTextCursor selection(document());
            selection.setPosition(int(range->location));
            selection.setPosition(int(range->location + range->length), QTextCursor::KeepAnchor);
            setTextCursor(selection);
            event->accept();
            return;
        }
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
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
    // Only the bare key is taken over; with Shift or another modifier, Page Up keeps the text
    // edit's own behaviour, such as extending the selection.
    if (event->key() == Qt::Key_PageUp && event->modifiers() == Qt::NoModifier) {
        m_textView->scrollPageUp();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
