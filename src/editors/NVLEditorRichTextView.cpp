/*
 * Edits an HTML description as rich text: import fills a fresh QTextDocument and swaps it in,
 * export turns the shown document back into body HTML. Commands work on an Edit, a copy of the
 * cursor with a gate, and finish() puts the cursor back and names the undo action. The document's
 * undo steps are passed to the window's undo manager, so a document has to go through
 * adoptDocument before it is shown. Pictures arrive later from the loader and are filled in by
 * address. Floating images get their own hit testing, clicks and drags, because they are drawn
 * away from their character.
 */
#include "editors/NVLEditorRichTextView.h"

#include "editors/DescriptionEditorSupport.h"
#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLEditorTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editors/RichTextSpellingHighlighter.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextImageHandler.h"
#include "editorscore/RichTextTagInsertion.h"
#include "editorscore/RichTextTemplate.h"
#include "editorscore/RichTextTypingRules.h"
#include "editorscore/SourceEditorRules.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/spelling/SpellChecker.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcRichTextView, "nivolo.editors.richtext")

namespace {

// Both insets are viewport margins. cursorRect() is in viewport coordinates, so the constructor
// adds them again to get the caret's place in the view itself.
constexpr int InsetWidth = 16;
constexpr int InsetTop = 8;
// The divider's line: 1 pixel, 7 short of each side.
constexpr double DividerMargin = 7.0;
using Method = NVLEditorHTMLTextViewDelegate::Method;

// The commands the editor takes beyond the source editor's.
const QString RemoveLinkCommand = QStringLiteral("removeLink");
// The format bar's No List.
const QString NoListCommand = QStringLiteral("applyTextListToSelection");

using DescriptionEditorSupport::clipboardContents;

// The type identifier an attachment keeps for a MIME type.
QString typeIdentifier(const QString& mimeType)
{
    // A type that is not in the table is returned unchanged: "image/png" becomes "public.png",
    // while "image/avif" stays "image/avif".
    static const QHash<QString, QString> known = {
        {QStringLiteral("image/png"), QStringLiteral("public.png")},
        {QStringLiteral("image/jpeg"), QStringLiteral("public.jpeg")},
        {QStringLiteral("image/gif"), QStringLiteral("com.compuserve.gif")},
        {QStringLiteral("image/tiff"), QStringLiteral("public.tiff")},
        {QStringLiteral("image/bmp"), QStringLiteral("com.microsoft.bmp")},
        {QStringLiteral("image/webp"), QStringLiteral("org.webmproject.webp")},
        {QStringLiteral("image/svg+xml"), QStringLiteral("public.svg-image")},
    };
    return known.value(mimeType, mimeType);
}

using RichTextTagInsertion::selectedPlainText;

// Tells whether the character at the position is an image of ours: it has to be the object
// replacement character and also carry an attachment in its format, since other embedded objects
// use the same character.
bool isImageAt(const QTextDocument& document, int position)
{
    // characterCount() includes the final paragraph separator. For "abc" it is 4, so positions 0
    // to 2 pass and 3 is turned away.
    if (position < 0 || position >= document.characterCount() - 1) {
        return false;
    }
    // QTextCursor takes a non-const document; the cursor is used for reading alone.
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    // A cursor's charFormat() describes the character before it, so the cursor has to stand one
    // past the character in question.
    cursor.setPosition(position + 1);
    return document.characterAt(position) == QChar::ObjectReplacementCharacter &&
           NVLHTMLImageAttachment::fromFormat(cursor.charFormat()).has_value();
}

} // namespace

NVLEditorRichTextView::NVLEditorRichTextView(const EditorServices& services, QWidget* parent)
    : QTextEdit(parent), m_services(services), m_images(new RichTextImageLoader(services.queue, this)),
      m_imageHandler(new RichTextImageHandler(this))
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(true);
    // Tab belongs to the text here. keyPressEvent offers Control-Tab and, outside lists, Shift-Tab
    // for leaving the editor.
    setTabChangesFocus(false);
    setAccessibleName(tr("Item Description"));
    setViewportMargins(InsetWidth, InsetTop, InsetWidth, 0);
    document()->setDocumentMargin(0);
    // The helper's height inset is split evenly: 8 above the text and nothing below adds up alike.
    m_textView = new NVLEditorTextView(this, document(), InsetWidth, InsetTop / 2.0);
    m_textView->setCaretRectangle([this] { return cursorRect().translated(InsetWidth, InsetTop); });
    m_textChecking = new TextCheckingSwitches(this);
    m_spelling = new RichTextSpellingHighlighter(this);
    // Without tracking, move events arrive just while a button is held, and mouseMoveEvent could
    // not change the pointer over a floating image.
    viewport()->setMouseTracking(true);
    connect(this, &QTextEdit::cursorPositionChanged, m_textView, &NVLEditorTextView::selectionDidChange);
    connect(this, &QTextEdit::currentCharFormatChanged, m_textView, &NVLEditorTextView::selectionDidChange);
    // Wherever the caret lands (a click, the arrows, End, an edit), what is typed there takes the
    // format the rules give it.
    connect(this, &QTextEdit::cursorPositionChanged, this, &NVLEditorRichTextView::applyTypingFormat);
    connect(this, &QTextEdit::currentCharFormatChanged, this, &NVLEditorRichTextView::applyTypingFormat);
    connect(m_images, &RichTextImageLoader::imageLoaded, this, &NVLEditorRichTextView::imageDidLoad);
    connect(m_textChecking, &TextCheckingSwitches::switchChanged, this, [this](TextCheckingSwitches::Switch which) {
        if (which == TextCheckingSwitches::Switch::ContinuousSpellChecking) {
            updateSpellChecking();
        }
    });
    // The observer runs on the main queue because it exchanges the document and moves widgets.
    m_stylesObservation = m_services.notifications.addObserver(
        NVLHTMLTagStyleManager::DidChangeNotification, nullptr, nvl::OperationQueue::mainQueue(),
        [this](const nvl::Notification&) { htmlTagStylesDidChange(); });
    m_automaticLists = m_services.defaults.boolForKey(QStringLiteral("NVLAutomaticTextListsEnabled"));
    // The document QTextEdit created itself gets the same set-up as an imported one. This comes
    // before the first style and spelling pass, so the connections and the image handler are
    // already there.
    adoptDocument(document());
    applyDefaultStyle();
    updatePalette();
    updateSpellChecking();
}

NVLEditorRichTextView::~NVLEditorRichTextView()
{
    // The spelling goes after this view: what it changes on the way out is no edit to keep track of.
    disconnect(document(), &QTextDocument::contentsChange, this, &NVLEditorRichTextView::documentContentsChanged);
    // Nor a new layout of it (its pictures fall back to Qt's own sizes once their handler is gone).
    disconnect(document()->documentLayout(), nullptr, this, nullptr);
    // The undo manager is set from outside and may outlive this view, so the text's steps are
    // taken out of it here.
    m_undoSteps.removeSteps();
}

// Null goes back to the shared manager (see tagStyles). The default style alone is applied here:
// formats already stored on text stay as they are until htmlTagStylesDidChange reads the text
// again.
void NVLEditorRichTextView::setTagStyles(NVLHTMLTagStyleManager* styles)
{
    m_styles = styles;
    applyDefaultStyle();
}

NVLHTMLTagStyleManager& NVLEditorRichTextView::tagStyles() const
{
    return m_styles != nullptr ? *m_styles : NVLHTMLTagStyleManager::sharedManager();
}

// Brings the document's default font and, in an empty document, the typing format in line with the
// default style. Without a default style nothing changes.
void NVLEditorRichTextView::applyDefaultStyle()
{
    const NVLHTMLTagStyle* style = tagStyles().defaultStyle();
    if (style == nullptr) {
        return;
    }
    // A new default font lays the whole text out again: only when it is new.
    if (document()->defaultFont() != style->font()) {
        document()->setDefaultFont(style->font());
    }
    // With text in the document, the format at the caret comes from the text around it and must
    // not be overwritten. An empty document has no such text, so the style supplies the format.
    if (document()->isEmpty()) {
        setFont(style->font());
        setCurrentCharFormat(typingFormat());
    }
}

void NVLEditorRichTextView::updatePalette()
{
    QPalette colours = palette();
    // Qt draws a rule block's line in the Dark colour across the whole width; ours is drawn in
    // paintEvent instead (thin, light and inset), so Qt's is made invisible.
    if (colours.color(QPalette::Dark) != Qt::transparent) {
        // setPalette sends a PaletteChange, to which changeEvent responds by calling this method
        // again. The test above finds the colour already transparent in that second call and ends
        // the round.
        colours.setColor(QPalette::Dark, Qt::transparent);
        setPalette(colours);
    }
}

void NVLEditorRichTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updatePalette();
    }
}

void NVLEditorRichTextView::updateSpellChecking()
{
    // The switch is compared with what the highlighter does now, so a repeated notification does
    // not create another checker or check the whole text again.
    const bool on = m_textChecking->isOn(TextCheckingSwitches::Switch::ContinuousSpellChecking);
    if (on == m_spelling->checksSpelling()) {
        return;
    }
    // The checker is set first, because the next statement asks the highlighter whether it now
    // checks, not whether the switch is on.
    m_spelling->setSpellChecker(on ? nvl::SpellChecker::forDesktopLanguage() : nullptr);
    // Without spelling nothing is drawn over the text: the highlighter leaves the document alone,
    // so that an import is laid out once.
    m_spelling->setDocument(m_spelling->checksSpelling() ? document() : nullptr);
}

// Prepares a document for this view; the constructor calls it for the first one and importDocument
// for each later one. Import calls it after the text is filled in, so filling produces neither
// undo steps nor change notices.
void NVLEditorRichTextView::adoptDocument(QTextDocument* document)
{
    document->setDocumentMargin(0);
    document->setUndoRedoEnabled(true);
    // The handler has to be in place before the document is shown, since the layout asks it for
    // the size of each picture.
    RichTextImageHandler::install(*document, m_imageHandler);
    // Qt::UniqueConnection keeps a second call for the same document from registering each step
    // twice. It works for member functions, not for lambdas, so these slots have to stay methods.
    connect(document, &QTextDocument::undoCommandAdded, this, &NVLEditorRichTextView::registerDocumentStep,
            Qt::UniqueConnection);
    connect(document, &QTextDocument::contentsChange, this, &NVLEditorRichTextView::documentContentsChanged,
            Qt::UniqueConnection);
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NVLEditorRichTextView::updateLowestFloatBottom, Qt::UniqueConnection);
    rebuildImageAttachments(*document);
}

// Import and export

nvl::Result<void> NVLEditorRichTextView::readHTMLBody(const QString& body, const QUrl& baseURL)
{
    // The base URL is stored even if nothing is read: images inserted later, and the re-read after
    // a style change, resolve their addresses against it.
    m_baseURL = baseURL;
    // An empty body leaves the shown text alone; clearText is the way to empty the view.
    // htmlTagStylesDidChange allows for this and applies the default style itself in that case.
    if (body.isEmpty()) {
        return nvl::ok();
    }
    return importDocument([&](QTextDocument& fresh, const RichTextDocument::ImageCacheLookup& lookup) {
        return RichTextDocument::readHTMLBody(fresh, body, baseURL, &tagStyles(), lookup);
    });
}

// The same import from undecoded bytes. There is no early return for empty data here, so the
// reader decides what becomes of it.
nvl::Result<void> NVLEditorRichTextView::readHTMLData(const QByteArray& utf8, const QUrl& baseURL)
{
    m_baseURL = baseURL;
    return importDocument([&](QTextDocument& fresh, const RichTextDocument::ImageCacheLookup& lookup) {
        return RichTextDocument::readHTMLData(fresh, utf8, baseURL, &tagStyles(), lookup);
    });
}

// Lets a reader ask for pictures the loader already holds, which spares a re-read of the same text
// from fetching them again. The function keeps a pointer to the loader, a child of this view, so
// it must not be used after the view is gone.
RichTextDocument::ImageCacheLookup NVLEditorRichTextView::imageCacheLookup() const
{
    const RichTextImageLoader* images = m_images;
    return [images](const QString& absoluteURL) -> std::optional<RichTextDocument::CachedImage> {
        if (const auto cached = images->cachedImage(QUrl(absoluteURL))) {
            return RichTextDocument::CachedImage{cached->data, typeIdentifier(cached->mimeType)};
        }
        return std::nullopt;
    };
}

bool NVLEditorRichTextView::hasImageAt(int position) const
{
    return isImageAt(*document(), position);
}

QString NVLEditorRichTextView::plainTextOf(const QTextCursor& cursor)
{
    return selectedPlainText(cursor);
}

// Replaces the shown document with one that `read` fills. Everything up to the check of the result
// touches just the new document, so a failed read leaves the old text, its undo steps and the
// caret as they were.
nvl::Result<void> NVLEditorRichTextView::importDocument(
    const std::function<nvl::Result<RichTextImport>(QTextDocument&, const RichTextDocument::ImageCacheLookup&)>& read)
{
    // A new document, filled before any view lays it out: inserting into the shown one would lay
    // the view out again at every insertion.
    auto* fresh = new QTextDocument(this);
    fresh->setDocumentMargin(0);
    if (const NVLHTMLTagStyle* style = tagStyles().defaultStyle()) {
        fresh->setDefaultFont(style->font());
    } else {
        fresh->setDefaultFont(document()->defaultFont());
    }
    // Filling a document is no edit the user could undo. Undo stays off until the colours are
    // mapped too, so the new document starts with an empty stack.
    fresh->setUndoRedoEnabled(false);
    nvl::Result<RichTextImport> imported = read(*fresh, imageCacheLookup());
    if (!imported) {
        delete fresh;
        return nvl::Unexpected(imported.error());
    }
    showInPaletteColors(*fresh);
    fresh->setUndoRedoEnabled(true);
    // The old text's steps refer to a document that goes now.
    m_undoSteps.removeSteps();
    // The pointer turns null if the old document is destroyed while the new one is set, so the
    // delete below cannot run a second time on it.
    QPointer<QTextDocument> previous = document();
    // From here the old document's signals no longer reach this view; its last changes would
    // otherwise be taken for edits of the new text.
    disconnect(previous, nullptr, this, nullptr);
    // Adopted before it is shown: the first layout already needs the image handler, and the first
    // edit already needs the undo connection.
    adoptDocument(fresh);
    setDocument(fresh);
    m_textView->setDocument(fresh);
    // The old text goes before the spelling moves over, so that nothing is taken off it first.
    if (previous && previous != fresh) {
        delete previous;
    }
    if (m_spelling->checksSpelling()) {
        m_spelling->setDocument(fresh);
    }
    // Without a default style typingFormat() is empty, and setting it would wipe the format at the
    // caret.
    if (tagStyles().defaultStyle() != nullptr) {
        setCurrentCharFormat(typingFormat());
    }
    // The text has just been loaded, so neither filling nor colouring it counts as a change by the
    // user.
    fresh->setModified(false);
    // Started last, because imageDidLoad looks for the address in the document that is shown,
    // which has to be the new one by then.
    for (const QString& url : std::as_const(imported->urlsToLoad)) {
        m_images->load(QUrl(url));
    }
    return nvl::ok();
}

void NVLEditorRichTextView::clearText()
{
    // The registered steps go before the stack they refer to is cleared.
    m_undoSteps.removeSteps();
    document()->clear();
    document()->clearUndoRedoStacks();
    // Has to follow clear(): the typing format is set in an empty document alone.
    applyDefaultStyle();
    document()->setModified(false);
}

// importDocument calls this while undo is off, so the recolouring leaves no steps behind.
void NVLEditorRichTextView::showInPaletteColors(QTextDocument& document) const
{
    // The looks' text colour (black) would stay black on a dark palette: such text takes the
    // palette's text colour instead, and links the palette's link colour. Colours are no part of
    // the export, so nothing is lost; only runs whose colour must change are touched.
    const NVLHTMLTagStyle* style = tagStyles().defaultStyle();
    const QColor lookColor = style != nullptr ? style->textColor() : QColor(Qt::black);
    // With a black look on a palette with white text, black runs lose their colour and are drawn
    // white, while a red run stays red. If the palette's text is black as well, there is nothing
    // to map, and links alone are still recoloured.
    const bool mapText = palette().color(QPalette::Text) != lookColor;
    const QColor linkColor = palette().color(QPalette::Link);
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // The block's own format draws its list marker.
        if (QTextCharFormat marker = block.charFormat();
            mapText && marker.hasProperty(QTextFormat::ForegroundBrush) && marker.foreground().color() == lookColor) {
            marker.clearForeground();
            cursor.setPosition(block.position());
            cursor.setBlockCharFormat(marker);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            const bool plainLook = mapText && !format.isAnchor() && format.hasProperty(QTextFormat::ForegroundBrush) &&
                                   format.foreground().color() == lookColor;
            // A link is compared with the palette's link colour even when mapText is false, since
            // that colour does not depend on the look's.
            const bool link = format.isAnchor() && format.foreground().color() != linkColor;
            if (!plainLook && !link) {
                continue;
            }
            if (link) {
                format.setForeground(linkColor);
            } else {
                format.clearForeground();
            }
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

// The format of newly typed text in the default style. It drops the look's colour under the same
// condition as showInPaletteColors, so typed and imported text match. Without a default style it
// is empty, and importDocument tests for that before using it.
QTextCharFormat NVLEditorRichTextView::typingFormat() const
{
    const NVLHTMLTagStyle* style = tagStyles().defaultStyle();
    if (style == nullptr) {
        return {};
    }
    QTextCharFormat format = style->charFormat();
    if (palette().color(QPalette::Text) != style->textColor()) {
        format.clearForeground();
    }
    return format;
}

nvl::Result<QString> NVLEditorRichTextView::HTMLString() const
{
    return RichTextDocument::bodyHTMLString(*document(), RichTextExportOptions::fromDefaults(m_services.defaults));
}

// Runs when the loader has fetched a picture. The signal carries the address alone, so the data is
// taken from the loader's cache; if it is not there, the text stays as it is.
void NVLEditorRichTextView::imageDidLoad(const QUrl& url)
{
    const std::optional<RichTextImageLoader::Image> image = m_images->cachedImage(url);
    if (!image) {
        return;
    }
    // The fully encoded form of the address is what the document's images are matched by. The same
    // address may occur at several places, hence a list; it is empty if, say, the image was
    // deleted while it loaded, and then nothing is repainted.
    const QList<int> positions = RichTextImages::setImageData(*document(), url.toString(QUrl::FullyEncoded),
                                                              image->data, typeIdentifier(image->mimeType));
    for (const int position : positions) {
        // The new size takes effect; no text changes, so nothing reaches the undo stack.
        document()->markContentsDirty(position, 1);
    }
    if (!positions.isEmpty()) {
        viewport()->update();
    }
}

// Shows the text in changed styles by exporting it and reading it back. Selection and scroll
// position are kept as plain numbers, because the re-read replaces the document and cursors on the
// old one cannot be carried over. The text's undo steps go with the old document.
void NVLEditorRichTextView::htmlTagStylesDidChange()
{
    const QTextCursor selection = textCursor();
    const int anchor = selection.anchor();
    const int position = selection.position();
    // The first character at the top of what shows of the editor in the form's scroll area.
    QScrollArea* scrollArea = nullptr;
    for (QWidget* parent = parentWidget(); parent != nullptr && scrollArea == nullptr;
         parent = parent->parentWidget()) {
        scrollArea = qobject_cast<QScrollArea*>(parent);
    }
    int visibleTop = 0;
    if (scrollArea != nullptr && scrollArea->widget() != nullptr) {
        // Maps the scroll area's top edge into this viewport. If the editor's top is scrolled 300
        // pixels out of sight, the result is 300; if the editor begins 40 pixels below the edge,
        // it is -40, which is raised to 0.
        visibleTop = std::max(0, viewport()->mapFrom(scrollArea->viewport(), QPoint(0, 0)).y());
    }
    const int visiblePosition = cursorForPosition(QPoint(0, visibleTop)).position();
    const nvl::Result<QString> body = HTMLString();
    // Nothing has been changed yet, so a failed export leaves the text in its old look.
    if (!body) {
        qCWarning(lcRichTextView).noquote()
            << QStringLiteral("Couldn't get body string: %1").arg(body.error().debugDescription());
        return;
    }
    const nvl::Result<void> read = readHTMLBody(*body, m_baseURL);
    if (!read || body->isEmpty()) {
        // The text stays; its font and typing format follow the new looks.
        applyDefaultStyle();
    }
    if (!read) {
        qCWarning(lcRichTextView).noquote()
            << QStringLiteral("Couldn't read body string: %1").arg(read.error().debugDescription());
        return;
    }
    // The last position a cursor may take. The text read back can be shorter than before: with 10
    // characters characterCount() is 11 and end is 10, so a saved position of 14 becomes 10.
    // Setting a cursor beyond the end would not move it.
    const int end = document()->characterCount() - 1;
    QTextCursor restored(document());
    // The anchor is set first and the position second, so a selection made backwards stays
    // backwards.
    restored.setPosition(std::clamp(anchor, 0, end));
    restored.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(restored);
    // The view needs its new height before the scroll bar is set, because a value beyond the bar's
    // old range would be cut off.
    m_textView->relayout();
    if (scrollArea != nullptr && scrollArea->widget() != nullptr) {
        QTextCursor top(document());
        top.setPosition(std::clamp(visiblePosition, 0, end));
        const QPoint at = viewport()->mapTo(scrollArea->widget(), cursorRect(top).topLeft());
        scrollArea->verticalScrollBar()->setValue(at.y());
    }
}

// Undo: each of the document's steps is one action of the window's undo manager, so that Undo
// walks field edits and text edits in the order they were made.

void NVLEditorRichTextView::setUndoManager(nvl::UndoManager* undoManager)
{
    m_undoSteps.setUndoManager(undoManager);
}

void NVLEditorRichTextView::registerDocumentStep()
{
    m_undoSteps.documentStepAdded();
}

bool NVLEditorRichTextView::event(QEvent* event)
{
    // Undo and Redo belong to the window's undo manager, not to the document alone.
    if (event->type() == QEvent::ShortcutOverride && undoManager()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Undo || key == QKeySequence::Redo) {
            // Qt asks the focused widget with ShortcutOverride whether it wants the key for
            // itself, and QTextEdit would say yes to Undo. Ignoring the event lets the window's
            // shortcut fire; returning true keeps the base class from accepting it after all.
            event->ignore();
            return true;
        }
    }
    return QTextEdit::event(event);
}

// Takes the keys with special treatment first, then offers the event to the typing rules, and
// hands the rest to QTextEdit. Each special case accepts the event and returns, so the order
// decides which one wins.
void NVLEditorRichTextView::keyPressEvent(QKeyEvent* event)
{
    if (undoManager() && (event == QKeySequence::Undo || event == QKeySequence::Redo)) {
        // No window took the shortcut: the undo manager still runs it.
        if (event == QKeySequence::Undo) {
            undoManager()->undo();
        } else {
            undoManager()->redo();
        }
        event->accept();
        return;
    }
    // In a list Shift-Tab is not taken here but goes on to the typing rules below. Elsewhere it
    // moves the focus back.
    if (event->key() == Qt::Key_Backtab && RichTextFormatting::textListsInSelection(textCursor()).isEmpty()) {
        QWidget::focusNextPrevChild(false);
        event->accept();
        return;
    }
    // The way out of the editor with the keyboard, as a plain Tab goes to the text.
    if (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ControlModifier)) {
        QWidget::focusNextPrevChild(true);
        event->accept();
        return;
    }
    // Without modifiers alone, so that Shift-Page Up still reaches QTextEdit and extends the
    // selection.
    if (event->key() == Qt::Key_PageUp && event->modifiers() == Qt::NoModifier) {
        m_textView->scrollPageUp();
        event->accept();
        return;
    }
    // QTextEdit would handle the key inside its own text control and pass by this view's cut(). A
    // read-only view leaves the key to the code below.
    if (event == QKeySequence::Cut && !isReadOnly()) {
        cut();
        event->accept();
        return;
    }
    // The keypad flag is dropped so that Delete on the keypad counts like the main key.
    // Control-Backspace keeps its modifier and stays with QTextEdit.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && modifiers == Qt::NoModifier &&
        textCursor().hasSelection() && deleteSelection()) {
        event->accept();
        return;
    }
    if (applyTypingRules(event)) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
    // A paragraph joined to a heading (Backspace, Delete) takes the heading's plain look.
    RichTextTypingRules::keepHeadingPlain(textCursor());
}

// Commands

bool NVLEditorRichTextView::mayChange(int position, int length, const QString& replacement) const
{
    Q_UNUSED(position);
    Q_UNUSED(length);
    Q_UNUSED(replacement);
    // The answer is the same for any range and text. The command classes receive this method as
    // the gate of their Edit, and removeLink asks it directly.
    return !isReadOnly();
}

// Packs a copy of the cursor with the gate for the command classes. The view's own cursor stays
// where it is until finish() or insertTag puts the copy back. The gate holds `this`, so an Edit is
// meant for use within one call.
NVLEditorRichTextView::Edit NVLEditorRichTextView::makeEdit() const
{
    Edit edit;
    edit.cursor = textCursor();
    edit.gate = [this](int position, int length, const QString& replacement) {
        return mayChange(position, length, replacement);
    };
    return edit;
}

void NVLEditorRichTextView::finish(const Edit& edit, const Result& result)
{
    // Done even if nothing changed, since the command may still have moved the cursor.
    setTextCursor(edit.cursor);
    // The name goes on the newest action in the undo manager. If the command changed nothing,
    // there is no new action, and an earlier one would be renamed; an empty name is left out as
    // well.
    if (result.changed && undoManager() && !result.undoName.isEmpty()) {
        undoManager()->setActionName(result.undoName);
    }
}

RichTextCommands::Settings NVLEditorRichTextView::commandSettings() const
{
    RichTextCommands::Settings settings;
    settings.tags = RichTextCommands::preferredTags(m_services.defaults);
    // The look function keeps this pointer, so settings are made afresh for each command and not
    // stored. After setTagStyles an old copy would still ask the previous manager.
    const NVLHTMLTagStyleManager* styles = &tagStyles();
    settings.looks = [styles](const QString& tagName) -> std::optional<RichTextCommands::Look> {
        const NVLHTMLTagStyle* style = styles->htmlStyleWithName(tagName);
        // A tag without a style gives no look, as opposed to an empty one.
        if (style == nullptr) {
            return std::nullopt;
        }
        QTextCharFormat look = style->charFormat();
        // Drawn in the palette's text colour (see showInPaletteColors).
        look.clearForeground();
        return RichTextCommands::Look{look, style->blockFormat(), style->applyToParagraph()};
    };
    return settings;
}

bool NVLEditorRichTextView::handlesEditorMode(int mode) const
{
    return mode == 3;
}

const QStringList& NVLEditorRichTextView::commandIdentifiers()
{
    // Built on the first call and shared from then on. The list also draws the line for
    // validateCommand: an identifier missing here is answered with nullopt, even if a branch for
    // it exists.
    static const QStringList identifiers = [] {
        QStringList all = SourceEditorRules::commandIdentifiers();
        all.append(RemoveLinkCommand);
        // The source editor's list may already contain this command, and the test keeps it from
        // appearing twice.
        if (!all.contains(NoListCommand)) {
            all.append(NoListCommand);
        }
        all.append(typingAndFloatCommands());
        return all;
    }();
    return identifiers;
}

// The first image in the selection or, without a selection, one directly after the caret. A
// selection from 4 to 7 checks characters 4, 5 and 6; a bare caret at 4 checks character 4 alone.
std::optional<int> NVLEditorRichTextView::firstSelectedImage(const QTextCursor& cursor) const
{
    const int start = cursor.selectionStart();
    const int end = cursor.hasSelection() ? cursor.selectionEnd() : start + 1;
    for (int position = start; position < end; ++position) {
        if (isImageAt(*document(), position)) {
            return position;
        }
    }
    return std::nullopt;
}

bool NVLEditorRichTextView::imageRuleHolds() const
{
    // A link goes on plain text or on exactly one image, never on a mixture; a link on an image
    // is the image-link sheet's (linkableImage).
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return !isReadOnly();
    }
    // Even a single selected image fails here. That case is covered by linkableImage, which
    // insertLink and validateCommand ask as well.
    return !isReadOnly() && !firstSelectedImage(cursor).has_value();
}

std::optional<int> NVLEditorRichTextView::linkableImage() const
{
    // Exactly one selected image, or the caret just before one.
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    // A selection from 5 to 6 holds one character and passes; one from 5 to 7 does not, even if it
    // begins with an image.
    if (cursor.hasSelection() && cursor.selectionEnd() - start != 1) {
        return std::nullopt;
    }
    // A caret at the end of the text is turned away by the range check in isImageAt.
    return isImageAt(*document(), start) ? std::optional<int>(start) : std::nullopt;
}

bool NVLEditorRichTextView::clipboardHasLink() const
{
    return SourceEditorRules::linkFromClipboard(clipboardContents()).has_value();
}

// Answers in three ways: nullopt for a command that is not this editor's, otherwise whether the
// command is possible now. The answer depends on the selection, the read-only state, the clipboard
// and the delegate, so it holds for the moment alone.
std::optional<bool> NVLEditorRichTextView::validateCommand(const CommandID& command) const
{
    const QString& identifier = command.identifier;
    if (!commandIdentifiers().contains(identifier)) {
        return std::nullopt;
    }
    const auto implements = [this](Method method) { return m_delegate != nullptr && m_delegate->implements(method); };
    if (typingAndFloatCommands().contains(identifier)) {
        return validateTypingOrFloatCommand(identifier);
    }
    const bool editable = !isReadOnly();
    const nvl::UserDefaults& defaults = m_services.defaults;
    if (identifier == QLatin1String("insertHTML")) {
        return editable && RichTextCommands::canApplyHTMLTag(textCursor(), command.tag, commandSettings().tags);
    }
    if (identifier == QLatin1String("insertLink")) {
        // Two independent ways lead to a link: text needs a delegate that takes the request,
        // whereas a link on an image is edited by this view and needs none.
        return (implements(Method::InsertLink) && imageRuleHolds()) || (editable && linkableImage().has_value());
    }
    if (identifier == QLatin1String("insertImage")) {
        return implements(Method::InsertImage) && editable;
    }
    if (identifier == QLatin1String("pasteLink")) {
        return clipboardHasLink() && imageRuleHolds();
    }
    if (identifier == NoListCommand) {
        return editable && !RichTextFormatting::textListsInSelection(textCursor()).isEmpty();
    }
    if (identifier == RemoveLinkCommand) {
        return editable && linkRangeAt(textCursor().selectionStart()).has_value();
    }
    if (identifier == QLatin1String("uploadAndInsertFile")) {
        return editable && implements(Method::CanUploadFile) &&
               m_delegate->editorHTMLTextViewCanUploadFile(const_cast<NVLEditorRichTextView*>(this));
    }
    if (identifier == QLatin1String("insertLinkTag")) {
        // Here the command's tag is an index into the recent tags: with three of them 0 to 2 are
        // valid, and 3 or -1 disables the entry.
        return editable && command.tag >= 0 && command.tag < NVLHTMLTag::recentLinkTags(defaults).size() &&
               imageRuleHolds();
    }
    if (identifier == QLatin1String("insertImageTag")) {
        return editable && command.tag >= 0 && command.tag < NVLHTMLTag::recentImageTags(defaults).size();
    }
    // The remaining commands of the list need nothing but an editable text.
    return editable;
}

bool NVLEditorRichTextView::isHTMLTagOn(int tagCode) const
{
    return RichTextCommands::selectionIncludesHTMLTag(textCursor(), tagCode, commandSettings().tags);
}

// Collects the level of each paragraph the selection touches, where Qt uses 0 for ordinary text. A
// selection from a level 2 heading into a normal paragraph gives {0, 2}; a bare caret gives the
// one level of its paragraph.
QSet<int> NVLEditorRichTextView::selectedHeadingLevels() const
{
    QSet<int> levels;
    const QTextCursor cursor = textCursor();
    QTextBlock block = document()->findBlock(cursor.selectionStart());
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    for (; block.isValid(); block = block.next()) {
        levels.insert(block.blockFormat().headingLevel());
        // Compared after the insert, so the last paragraph counts too, even if the selection ends
        // right at its start.
        if (block == last) {
            break;
        }
    }
    return levels;
}

// One list of the asked kind is enough, so in a mixed selection both the numbered and the bulleted
// question are answered with true.
bool NVLEditorRichTextView::selectionHasList(bool numbered) const
{
    const QList<QTextList*> lists = RichTextFormatting::textListsInSelection(textCursor());
    return std::any_of(lists.begin(), lists.end(),
                       [numbered](QTextList* list) { return RichTextFormatting::isNumberedList(list) == numbered; });
}

void NVLEditorRichTextView::performCommand(const CommandID& command)
{
    // The shared helper goes first and returns true if it took the command. What follows is left
    // for commands the source editor does not have, and an unknown identifier falls through
    // without effect.
    if (DescriptionEditorSupport::performEditingCommand(*this, command, m_services.defaults)) {
        return;
    }
    if (typingAndFloatCommands().contains(command.identifier)) {
        performTypingOrFloatCommand(command.identifier);
    } else if (command.identifier == RemoveLinkCommand) {
        removeLink();
    } else if (command.identifier == NoListCommand) {
        Edit edit = makeEdit();
        const Result result = RichTextFormatting::applyNoTextList(edit);
        finish(edit, result);
    }
}

// Finds the link around a character as its start and length. Formatting splits a link into several
// fragments, so neighbours with the same address are joined. Take "see " at 0, "Ni" at 4 and a
// bold "volo" at 6, the last two with one address: position 7 gives (4, 6). The search stays
// within one paragraph.
std::optional<std::pair<int, int>> NVLEditorRichTextView::linkRangeAt(int position) const
{
    // The same range as in isImageAt: the final paragraph separator is no character a link could
    // be on.
    if (position < 0 || position >= document()->characterCount() - 1) {
        return std::nullopt;
    }
    const QTextBlock block = document()->findBlock(position);
    // The run of fragments with the same address around the position.
    int start = -1;
    int end = -1;
    QString href;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        const bool inside = position >= fragment.position() && position < fragment.position() + fragment.length();
        // A fragment continues the run if it has the same address and begins exactly where the run
        // ends. The first link fragment found opens a run.
        if (format.isAnchor() && !format.anchorHref().isEmpty() && (start < 0 || format.anchorHref() == href) &&
            (start < 0 || fragment.position() == end)) {
            if (start < 0) {
                start = fragment.position();
                href = format.anchorHref();
            }
            end = fragment.position() + fragment.length();
        } else {
            // The run that has just ended contains the position, so it is the answer. Going on
            // would overwrite it with a later link.
            if (start >= 0 && position >= start && position < end) {
                break;
            }
            start = -1;
            // Two links with different addresses may touch. The fragment that ends one run then
            // opens the next.
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                start = fragment.position();
                href = format.anchorHref();
                end = fragment.position() + fragment.length();
            }
        }
        // The position's own fragment carries no link, so later fragments cannot change the
        // result.
        if (inside && start < 0) {
            return std::nullopt;
        }
    }
    if (start >= 0 && position >= start && position < end) {
        return std::pair<int, int>(start, end - start);
    }
    return std::nullopt;
}

// Starts the editing of a link. An image goes to its own sheet; for text the delegate is given the
// existing link's tag, or null for a new one, together with the selected text. This method itself
// inserts nothing.
void NVLEditorRichTextView::insertLink()
{
    if (const std::optional<int> image = linkableImage()) {
        // A link on an image is the image-link sheet's.
        editImageLinkForAttachment(*image);
        return;
    }
    if (m_delegate == nullptr || !m_delegate->implements(Method::InsertLink) || !imageRuleHolds()) {
        return;
    }
    QTextCursor cursor = textCursor();
    std::optional<NVLHTMLTag> existing;
    if (const auto link = linkRangeAt(cursor.selectionStart())) {
        // The whole link, with the attributes it came with.
        cursor.setPosition(link->first);
        cursor.setPosition(link->first + link->second, QTextCursor::KeepAnchor);
        // Selecting the whole link makes the delegate's answer apply to all of it, even if the
        // caret merely stood inside.
        setTextCursor(cursor);
        QTextCursor at(document());
        // One past the start, because charFormat() looks at the character before the cursor. The
        // first character's attributes stand for the whole link.
        at.setPosition(link->first + 1);
        const QTextCharFormat format = at.charFormat();
        NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
        tag.setAttribute(QStringLiteral("href"), format.anchorHref());
        const QVariantMap attributes = format.property(RichTextProperty::LinkAttributes).toMap();
        QStringList order{QStringLiteral("href")};
        // Attributes stored with the link are laid over the plain address set above. The order
        // list takes each name once, so an address already in it is not listed again.
        for (const QString& key : {RichTextProperty::HrefKey, RichTextProperty::TitleKey, RichTextProperty::TargetKey,
                                   RichTextProperty::RelKey}) {
            if (attributes.contains(key)) {
                tag.setAttribute(key, attributes.value(key).toString());
                if (!order.contains(key)) {
                    order.append(key);
                }
            }
        }
        tag.setAttributeOrder(order);
        existing = tag;
    }
    const QString value = cursor.hasSelection() ? selectedPlainText(cursor) : QString();
    if (existing && !value.isEmpty()) {
        existing->setValue(value);
    }
    // The tag is a local variable, so the pointer is valid during this call alone. A delegate that
    // opens a sheet and answers later has to copy the tag.
    m_delegate->editorHTMLTextViewInsertLink(this, existing ? &*existing : nullptr, value);
}

// Asks the delegate for an image. If the selection begins with an image, its attributes go along
// as a tag for editing; otherwise, also for a bare caret in front of an image, the delegate gets
// null and is asked for a new one.
void NVLEditorRichTextView::insertImage()
{
    if (m_delegate == nullptr || !m_delegate->implements(Method::InsertImage) || isReadOnly()) {
        return;
    }
    QTextCursor cursor = textCursor();
    std::optional<NVLHTMLTag> existing;
    if (cursor.hasSelection() && isImageAt(*document(), cursor.selectionStart())) {
        const int position = cursor.selectionStart();
        // The selection shrinks to the image's one character, so text selected behind it is not
        // replaced along with it.
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        // Used below without a test: isImageAt has already found an attachment in this same
        // character's format.
        const std::optional<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromFormat(cursor.charFormat());
        NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
        QStringList order;
        // An attribute without a value stays out of both the tag and its order, so an image
        // without a width does not turn into one with an empty width.
        const auto add = [&](const QString& name, const std::optional<QString>& value) {
            if (value) {
                tag.setAttribute(name, *value);
                order.append(name);
            }
        };
        add(QStringLiteral("src"), image->imageURL().isEmpty()
                                       ? std::optional<QString>()
                                       : std::optional<QString>(image->imageURL().toString(QUrl::FullyEncoded)));
        add(QStringLiteral("alt"), image->altText());
        add(QStringLiteral("title"), image->title());
        add(QStringLiteral("style"), image->styleAttribute().isEmpty()
                                         ? std::optional<QString>()
                                         : std::optional<QString>(image->styleAttribute()));
        add(QStringLiteral("width"),
            image->width() ? std::optional<QString>(QString::number(*image->width())) : std::nullopt);
        add(QStringLiteral("height"),
            image->height() ? std::optional<QString>(QString::number(*image->height())) : std::nullopt);
        tag.setAttributeOrder(order);
        existing = tag;
    }
    m_delegate->editorHTMLTextViewInsertImage(this, existing ? &*existing : nullptr);
}

void NVLEditorRichTextView::insertHTML(int tagCode)
{
    Edit edit = makeEdit();
    const Result result = RichTextCommands::insertHTMLTag(edit, tagCode, commandSettings());
    finish(edit, result);
}

QTextCharFormat NVLEditorRichTextView::linkFormat(const QTextCharFormat& base, const QVariantMap& attributes) const
{
    // Links show in the link colour, never underlined.
    return RichTextTagInsertion::linkFormat(base, attributes, palette().color(QPalette::Link));
}

// Applies a tag to the selection. Links and images go through RichTextTagInsertion, lists and
// character styles through the toggles, and any other name is ignored.
void NVLEditorRichTextView::insertTag(const NVLHTMLTag& tag)
{
    if (isReadOnly()) {
        return;
    }
    const QString name = tag.name().toLower();
    // These two do not end in finish(), because their outcome may also carry a typing format and a
    // picture to fetch.
    if (name == QLatin1String("a") || name == QLatin1String("img")) {
        Edit edit = makeEdit();
        const RichTextTagInsertion::Outcome outcome =
            name == QLatin1String("a")
                ? RichTextTagInsertion::insertLink(edit, tag, currentCharFormat(), palette().color(QPalette::Link))
                : RichTextTagInsertion::insertImage(edit, tag, currentCharFormat(), m_baseURL, imageCacheLookup());
        // Without a change there is no new undo step, and naming one would rename an earlier
        // action.
        if (!outcome.result.changed) {
            return;
        }
        setTextCursor(edit.cursor);
        // Comes after setTextCursor, because moving the caret replaces the current format with the
        // one found there.
        if (outcome.typingFormat) {
            setCurrentCharFormat(*outcome.typingFormat);
        }
        if (undoManager()) {
            undoManager()->setActionName(outcome.result.undoName);
        }
        // The picture follows later: the loader reports its address, and imageDidLoad fills the
        // data in.
        if (!outcome.imageToLoad.isEmpty()) {
            m_images->load(outcome.imageToLoad);
        }
        return;
    }
    const QTextCursor cursor = textCursor();
    static const QStringList characterStyles{QStringLiteral("b"),  QStringLiteral("strong"), QStringLiteral("i"),
                                             QStringLiteral("em"), QStringLiteral("u"),      QStringLiteral("del")};
    if (characterStyles.contains(name) && RichTextCommands::selectionIncludesHeaderTag(cursor)) {
        // A heading keeps no character style: none is shown there either.
        return;
    }
    Edit edit = makeEdit();
    Result result;
    if (name == QLatin1String("ol")) {
        result = RichTextCommands::toggleNumberedList(edit);
    } else if (name == QLatin1String("ul")) {
        result = RichTextCommands::toggleBulletedList(edit);
    } else if (name == QLatin1String("b") || name == QLatin1String("strong")) {
        result = RichTextFormatting::toggleBoldface(edit);
    } else if (name == QLatin1String("i") || name == QLatin1String("em")) {
        result = RichTextFormatting::toggleItalics(edit);
    } else if (name == QLatin1String("u")) {
        result = RichTextFormatting::toggleUnderline(edit);
    } else if (name == QLatin1String("del")) {
        result = RichTextFormatting::toggleStrikethrough(edit);
    } else {
        return;
    }
    finish(edit, result);
}

// Keeps the tag among the recent links and then inserts it. The read-only test comes first, so a
// text that cannot change does not alter the stored list either.
void NVLEditorRichTextView::insertLinkTag(const NVLHTMLTag& tag)
{
    if (isReadOnly()) {
        return;
    }
    NVLHTMLTag::addRecentLinkTag(tag, m_services.defaults);
    insertTag(tag);
}

void NVLEditorRichTextView::insertImageTag(const NVLHTMLTag& tag)
{
    if (isReadOnly()) {
        return;
    }
    NVLHTMLTag::addRecentImageTag(tag, m_services.defaults);
    insertTag(tag);
}

// Takes the link off the whole run around the start of the selection, even if just part of it is
// selected. The text stays, as does formatting that is not the link's.
void NVLEditorRichTextView::removeLink()
{
    const std::optional<std::pair<int, int>> link = linkRangeAt(textCursor().selectionStart());
    if (!link || isReadOnly()) {
        return;
    }
    QTextCursor run(document());
    run.setPosition(link->first);
    run.setPosition(link->first + link->second, QTextCursor::KeepAnchor);
    // The gate is asked once for the whole run, before the edit block opens, so a refusal leaves
    // no empty step.
    if (!mayChange(link->first, link->second, run.selectedText())) {
        return;
    }
    // The edit block turns the changes to the single characters into one undo step.
    run.beginEditBlock();
    // Character by character, because each one keeps the rest of its own format. If "Ni" in a
    // linked "Nivolo" is bold, it stays bold, whereas one format set over the run would make all
    // six characters alike.
    for (int position = link->first; position < link->first + link->second;) {
        QTextCursor piece(document());
        piece.setPosition(position);
        piece.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        QTextCharFormat format = piece.charFormat();
        // The characters and their tool tip stay.
        format.setAnchor(false);
        format.clearProperty(QTextFormat::AnchorHref);
        format.clearProperty(RichTextProperty::LinkAttributes);
        // Drops the link colour; without a colour of its own the text is drawn in the palette's
        // text colour.
        format.clearForeground();
        piece.setCharFormat(format);
        ++position;
    }
    run.endEditBlock();
    // Set after endEditBlock, when the document has added its step and there is an action to name.
    if (undoManager()) {
        undoManager()->setActionName(tr("Remove Link"));
    }
}

void NVLEditorRichTextView::pasteLink()
{
    const std::optional<SourceEditorRules::ClipboardLink> link =
        SourceEditorRules::linkFromClipboard(clipboardContents());
    if (!link || isReadOnly() || !imageRuleHolds()) {
        return;
    }
    const nvl::UserDefaults& defaults = m_services.defaults;
    // The defaults supply the target and rel attributes. The last argument is true if no text is
    // selected that the link could go on.
    insertTag(SourceEditorRules::pasteLinkTag(*link, defaults.stringForKey(SourceEditorRules::DefaultLinkTargetKey),
                                              defaults.stringForKey(SourceEditorRules::DefaultLinkRelAttributeKey),
                                              !textCursor().hasSelection()));
    // insertTag has already given the action a link's usual name; this later one replaces it.
    if (undoManager()) {
        undoManager()->setActionName(tr("Paste Link"));
    }
}

void NVLEditorRichTextView::uploadAndInsertFile()
{
    // The last condition allows one dialog at a time: a second request does nothing while the
    // first is open.
    if (isReadOnly() || m_delegate == nullptr || !m_delegate->implements(Method::CanUploadFile) ||
        !m_delegate->editorHTMLTextViewCanUploadFile(this) || m_uploadDialog != nullptr) {
        return;
    }
    m_uploadDialog = DescriptionEditorSupport::openUploadDialog(this, [this](const QUrl& url) {
        // The delegate is tested again because it may have been exchanged or removed while the
        // dialog was open.
        if (m_delegate != nullptr && m_delegate->implements(Method::DidChooseURLToUpload)) {
            m_delegate->editorHTMLTextViewDidChooseURLToUpload(this, url);
        }
    });
}

// Spelling and the context menu

std::optional<std::pair<int, int>> NVLEditorRichTextView::misspelledWordAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid() || !m_spelling->checksSpelling()) {
        return std::nullopt;
    }
    // The highlighter counts within the paragraph, callers within the document. The offset is
    // converted on the way in, and the word's start is converted back in the result.
    const int offset = position - block.position();
    for (const std::pair<int, int>& word : m_spelling->misspelledWords(block)) {
        // The end is included, so a caret right behind a word still finds it. A word at offset 4
        // with 5 letters answers for offsets 4 to 9.
        if (offset >= word.first && offset <= word.first + word.second) {
            return std::pair<int, int>(block.position() + word.first, word.second);
        }
    }
    return std::nullopt;
}

// Redirects entries of Qt's standard menu to this view. They are found by the object names Qt
// gives them, which stay the same in each interface language, unlike their titles.
void NVLEditorRichTextView::routeEditActions(QMenu* menu)
{
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        // Cut and Delete go through smart delete.
        if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete")) {
            // Qt's own connection is cut first; otherwise one choice would run both its action and
            // ours.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            const bool cuts = name == QLatin1String("edit-cut");
            connect(action, &QAction::triggered, this, [this, cuts] { cuts ? cut() : (void)deleteSelection(); });
            continue;
        }
        if (!undoManager()) {
            continue;
        }
        if (name == QLatin1String("edit-undo") || name == QLatin1String("edit-redo")) {
            const bool undo = name == QLatin1String("edit-undo");
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            // Qt enabled the entry by the document's own stack. The undo manager may have
            // something else to undo, such as an edit in a form field.
            action->setEnabled(undo ? undoManager()->canUndo() : undoManager()->canRedo());
            // The menu may still be open when the manager goes away. The guarded pointer then
            // makes the entry do nothing.
            QPointer<nvl::UndoManager> manager = undoManager();
            connect(action, &QAction::triggered, this, [manager, undo] {
                if (manager) {
                    undo ? manager->undo() : manager->redo();
                }
            });
        }
    }
}

// Adds one checkable entry for each switch. A choice goes through TextCheckingSwitches, whose
// signal brings updateSpellChecking into play, so the menu does not touch the highlighter itself.
void NVLEditorRichTextView::addTextCheckingEntries(QMenu* menu)
{
    using Switch = TextCheckingSwitches::Switch;
    const auto add = [this](QMenu* submenu, const QString& title, Switch which) {
        QAction* action = submenu->addAction(title);
        action->setCheckable(true);
        // The state is set before the connection is made, so showing the menu does not write the
        // switch back.
        action->setChecked(m_textChecking->isOn(which));
        connect(action, &QAction::toggled, this, [this, which](bool on) { m_textChecking->setOn(which, on); });
    };
    menu->addSeparator();
    QMenu* spelling = menu->addMenu(tr("Spelling and Grammar"));
    spelling->setObjectName(QStringLiteral("spellingMenu"));
    add(spelling, tr("Check Spelling While Typing"), Switch::ContinuousSpellChecking);
    add(spelling, tr("Check Grammar With Spelling"), Switch::GrammarChecking);
    add(spelling, tr("Correct Spelling Automatically"), Switch::AutomaticSpellingCorrection);
    QMenu* substitutions = menu->addMenu(tr("Substitutions"));
    substitutions->setObjectName(QStringLiteral("substitutionsMenu"));
    add(substitutions, tr("Smart Copy/Paste"), Switch::SmartInsertDelete);
    add(substitutions, tr("Smart Dashes"), Switch::AutomaticDashSubstitution);
    add(substitutions, tr("Data Detectors"), Switch::AutomaticDataDetection);
    add(substitutions, tr("Text Replacement"), Switch::AutomaticTextReplacement);
}

// Builds on Qt's standard menu and puts the link and spelling entries above it, the typing, float
// and text checking entries below. The caller owns the menu and has to delete it.
QMenu* NVLEditorRichTextView::createContextMenu(int position)
{
    QTextCursor at(document());
    at.setPosition(std::clamp(position, 0, document()->characterCount() - 1));
    QMenu* menu = createStandardContextMenu(cursorRect(at).center());
    routeEditActions(menu);
    // The entry the new ones are put in front of. In an empty menu it is null, and insertAction
    // then appends.
    QAction* first = menu->actions().value(0);
    // With a selection the link entry refers to its start, as removeLink and insertLink do. The
    // spelling entries further down go by the clicked position.
    const int start = textCursor().hasSelection() ? textCursor().selectionStart() : position;
    if (const auto link = linkRangeAt(start)) {
        auto* remove = new QAction(tr("Remove Link"), menu);
        remove->setObjectName(QStringLiteral("removeLink"));
        remove->setEnabled(!isReadOnly());
        // removeLink works from the text cursor, so the caret is first put at the start of the
        // link that was found when the menu was built.
        connect(remove, &QAction::triggered, this, [this, link] {
            QTextCursor cursor(document());
            cursor.setPosition(link->first);
            setTextCursor(cursor);
            removeLink();
        });
        menu->insertAction(first, remove);
        menu->insertSeparator(first);
    } else {
        auto* add = new QAction(tr("Add Link…"), menu);
        add->setObjectName(QStringLiteral("addLink"));
        // The comparison is with an optional, so nullopt disables the entry just as false does.
        add->setEnabled(validateCommand({QStringLiteral("insertLink"), 0}) == true);
        connect(add, &QAction::triggered, this, &NVLEditorRichTextView::insertLink);
        menu->insertAction(first, add);
        menu->insertSeparator(first);
    }
    // Fetched again because the link entry now heads the menu, and the spelling entries belong
    // above it.
    first = menu->actions().value(0);
    const std::optional<std::pair<int, int>> word = misspelledWordAt(position);
    if (nvl::SpellChecker* checker = m_spelling->spellChecker(); word && checker != nullptr) {
        // Whether the text is editable and which checker is in use are passed as functions, so
        // both can be asked when an entry is chosen and not just when the menu is built.
        DescriptionEditorSupport::addSpellingEntries(
            menu, first, document(), *word, *checker, [this] { return !isReadOnly(); },
            [this](nvl::SpellChecker&) { m_spelling->rehighlight(); }, [this] { return m_spelling->spellChecker(); });
    }
    addTypingAndFloatEntries(menu);
    addTextCheckingEntries(menu);
    return menu;
}

void NVLEditorRichTextView::contextMenuEvent(QContextMenuEvent* event)
{
    int position = cursorForPosition(event->pos()).position();
    // cursorForPosition finds the nearest text, which under a floating image is not the image's
    // own character, so floats are looked up separately.
    if (const std::optional<int> image = floatingImageAt(QPointF(event->pos()))) {
        // The menu refers to the image's character.
        position = *image;
        QTextCursor cursor(document());
        cursor.setPosition(*image);
        cursor.setPosition(*image + 1, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
    }
    QMenu* menu = createContextMenu(position);
    // popup() returns at once and the menu lives on, so it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

// Dividers and floating images

void NVLEditorRichTextView::paintEvent(QPaintEvent* event)
{
    // The text is painted first; the selection of attachments and the dividers go on top of it.
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    paintSelectedAttachments(painter);
    // The layout counts from the top of the document, the painter from the top of the viewport.
    // The scroll bars' values are the difference.
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QRect exposed = event->rect();
    // Just the paragraphs in the exposed area are visited, which keeps the repaint for a blinking
    // caret cheap in a long text.
    QTextBlock block = cursorForPosition(exposed.topLeft()).block();
    const QTextBlock last = cursorForPosition(exposed.bottomRight()).block();
    QColor line = palette().color(QPalette::Text);
    line.setAlphaF(NVLEditorTextView::isDarkAppearance(palette()) ? 0.25 : 0.18);
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // Begins one paragraph early and ends one after the last, because the nearest text position
    // may lie beside a divider at the edge of the exposed area.
    for (block = block.previous().isValid() ? block.previous() : block; block.isValid(); block = block.next()) {
        if (RichTextDocument::isDividerBlock(block.blockFormat())) {
            const QRectF frame = layout->blockBoundingRect(block).translated(offset);
            // Whole numbers keep the line one sharp pixel high. A frame at x 0 and y 100, 600 wide
            // and 17 high, gives width 600 - 14 = 586, x = 300 - 293 = 7 and y = floor(108.5 -
            // 0.5) = 108.
            const double width = std::ceil(frame.width() - 2 * DividerMargin);
            const double x = frame.x() + frame.width() / 2 - std::floor(width / 2);
            const double y = std::floor(frame.y() + frame.height() / 2 - 0.5);
            painter.fillRect(QRectF(x, y, width, 1.0), line);
        }
        if (last.isValid() && block.blockNumber() > last.blockNumber()) {
            break;
        }
    }
}

// Where a floating image is drawn, in viewport coordinates. An image in the line of text gives
// nullopt and is left to QTextEdit, as does a paragraph without a layout. The place the layout
// gave the float is preferred; before there is one, it is worked out from the line.
std::optional<QRectF> NVLEditorRichTextView::floatingImageRect(int position) const
{
    if (!isImageAt(*document(), position)) {
        return std::nullopt;
    }
    QTextCursor cursor(document());
    cursor.setPosition(position + 1);
    const std::optional<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromFormat(cursor.charFormat());
    if (!image || !image->isFloating()) {
        return std::nullopt;
    }
    const QTextBlock block = document()->findBlock(position);
    const QTextLayout* textLayout = block.layout();
    if (textLayout == nullptr) {
        return std::nullopt;
    }
    const int offset = position - block.position();
    const QTextLine line = textLayout->lineForTextPosition(offset);
    if (!line.isValid()) {
        return std::nullopt;
    }
    const QTextImageFormat format = cursor.charFormat().toImageFormat();
    const QPointF scrolled(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    // Where Qt's layout put the float (its frame), once laid out. The cursor's format has no object
    // index, the fragment's has.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() > position || position >= fragment.position() + fragment.length()) {
            continue;
        }
        if (auto* frame = qobject_cast<QTextFrame*>(document()->objectForFormat(fragment.charFormat()))) {
            const QRectF placed = document()->documentLayout()->frameBoundingRect(frame);
            // A frame that has not been laid out yet has no size, and an empty rectangle could not
            // be hit by a click. The estimate below is used instead.
            if (placed.width() > 0 && placed.height() > 0) {
                return placed.translated(scrolled);
            }
        }
        break;
    }
    // Each side falls back separately, so an image with a width but no height still gets a usable
    // rectangle.
    const QSizeF size(format.width() > 0 ? format.width() : NVLHTMLImageAttachment::defaultSide,
                      format.height() > 0 ? format.height() : NVLHTMLImageAttachment::defaultSide);
    const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
    const double x = blockRect.left() + line.cursorToX(offset);
    // Stands the image on the baseline of its line: with the paragraph at 200, the line at 0, an
    // ascent of 40 and a height of 32, the top is 200 + 0 + 40 - 32 = 208.
    const double top = blockRect.top() + line.y() + line.ascent() - size.height();
    return QRectF(QPointF(x, top), size).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// The character position of the floating image under a point in the viewport, if there is one.
// Mouse presses, moves and the context menu all ask here, so they agree on what counts as the
// image.
std::optional<int> NVLEditorRichTextView::floatingImageAt(const QPointF& point) const
{
    const QTextBlock near = cursorForPosition(point.toPoint()).block();
    // A float can reach beyond its paragraph, and the text nearest to the point may then belong to
    // the one before or after it. One neighbour on each side is searched.
    for (const QTextBlock& block : {near.previous(), near, near.next()}) {
        if (!block.isValid()) {
            continue;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) {
                continue;
            }
            // Qt keeps neighbouring characters of equal format in one fragment, so it may hold
            // several copies of an image, each with a rectangle of its own.
            for (int position = fragment.position(); position < fragment.position() + fragment.length(); ++position) {
                if (const auto rect = floatingImageRect(position); rect && rect->contains(point)) {
                    return position;
                }
            }
        }
    }
    return std::nullopt;
}

// A left press on a floating image is held back from QTextEdit, which would put the caret into the
// text beside it. Whether it becomes a click or a drag is settled in mouseMoveEvent and
// mouseReleaseEvent.
void NVLEditorRichTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<int> image = floatingImageAt(event->position())) {
            m_pressedImage = image;
            m_pressPoint = event->position().toPoint();
            event->accept();
            return;
        }
    }
    // Cleared for each press on the text and set again for a plain left one, so a Shift-click that
    // extends a selection is not taken for a click on a link.
    m_clickPoint.reset();
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        m_clickPoint = event->position().toPoint();
    }
    QTextEdit::mousePressEvent(event);
}

void NVLEditorRichTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedImage) {
        // The distance is the sum of both directions. With a drag distance of 10, a move by (6, 5)
        // makes 11 and starts the drag, while (4, 5) makes 9 and still counts as a click.
        if ((event->position().toPoint() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // A drag hands the image to the drag, and no click is reported.
            const int position = *m_pressedImage;
            // Reset before the drag, because beginImageDrag does not return until the drop, and
            // move or release events in between must not find the press still open.
            m_pressedImage.reset();
            beginImageDrag(position);
        }
        // While the press is open, QTextEdit sees no moves, so it does not begin to select text.
        event->accept();
        return;
    }
    // The text's I-beam never shows over a floating image.
    const bool overImage = floatingImageAt(event->position()).has_value();
    viewport()->setCursor(overImage ? Qt::ArrowCursor : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
}

void NVLEditorRichTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedImage) {
        const int position = *m_pressedImage;
        m_pressedImage.reset();
        // Worked out afresh, since the text may have been laid out or scrolled since the press.
        const std::optional<QRectF> rect = floatingImageRect(position);
        // Released outside the image: nothing is selected.
        if (rect && rect->contains(event->position())) {
            QTextCursor cursor(document());
            cursor.setPosition(position);
            cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
            // The image is selected before the click is reported, so whoever handles it can work
            // on the selection.
            setTextCursor(cursor);
            Q_EMIT imageAttachmentClicked(position);
            clickedOnAttachmentAtIndex(position);
        }
        event->accept();
        return;
    }
    // Emptied before the base class runs, so one press leads to one click at most.
    const std::optional<QPoint> pressed = std::exchange(m_clickPoint, std::nullopt);
    // QTextEdit finishes its own handling first, so the caret already stands at the clicked place
    // when the click is evaluated.
    QTextEdit::mouseReleaseEvent(event);
    // A click (not a drag or a selection) on a link or an image edits it in place.
    if (pressed && event->button() == Qt::LeftButton &&
        (event->position().toPoint() - *pressed).manhattanLength() < QApplication::startDragDistance()) {
        handleInPlaceClick(event->position());
    }
}

// Drags one image as a selection of its character. Without drag data it returns before the
// selection is touched.
void NVLEditorRichTextView::beginImageDrag(int position)
{
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    QMimeData* data = imageDragData(position);
    if (data == nullptr) {
        return;
    }
    // The view's selection has to be the image at this point: a move within the view takes the
    // selected character away from its old place.
    setTextCursor(cursor);
    const QImage picture = qvariant_cast<QImage>(data->imageData());
    // From the viewport, as Qt's own text drags: a drop into this view moves the picture (one
    // step); elsewhere it is copied.
    auto* drag = new QDrag(viewport());
    // The drag owns the data from here on, so it is not deleted in this method.
    drag->setMimeData(data);
    if (!picture.isNull()) {
        // The picture is fitted into 64 by 64 with its proportions kept: 800 by 400 becomes 64 by
        // 32.
        drag->setPixmap(QPixmap::fromImage(picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // A read-only text offers a copy alone, because a move would remove the image from it. exec()
    // returns when the drag is over.
    drag->exec(isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction,
               isReadOnly() ? Qt::CopyAction : Qt::MoveAction);
}
