// The rich-text editor's clipboard and drops. Our own type carries the selection as the body
// HTML of the exporter and is read back through the importer (never a binary archive); an image
// attachment travels in its clipboard form, decoded with its type checks; a divider by the
// presence of its type alone. Other applications get text/html without dividers, and plain text.
// Foreign HTML goes through the importer without its pictures and takes the look of the text it
// lands in.

#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextCommands.h"
#include "editorscore/RichTextTypingRules.h"
#include "editorscore/SmartInsertDelete.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QDropEvent>
#include <QLoggingCategory>
#include <QMimeData>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocumentFragment>

Q_LOGGING_CATEGORY(lcRichTextClipboard, "nivolo.editors.richtext.clipboard")

namespace {

const QString QtRichTextType = QStringLiteral("application/x-qrichtext");

// A document that is only read and written, never shown.
void prepare(QTextDocument& document, const QTextDocument& like)
{
    document.setUndoRedoEnabled(false);
    document.setDocumentMargin(0);
    document.setDefaultFont(like.defaultFont());
}

QString decodedUTF8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(data);
}

// Deletes every picture of a document (the object characters of images).
void removeImages(QTextDocument& document)
{
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (int position = document.characterCount() - 2; position >= 0; --position) {
        if (document.characterAt(position) != QChar::ObjectReplacementCharacter) {
            continue;
        }
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        if (cursor.charFormat().isImageFormat()) {
            cursor.removeSelectedText();
        }
    }
    cursor.endEditBlock();
}

// The look of a space smart insert puts in: the text's look there, never a link's or a picture's.
QTextCharFormat spaceFormat(const QTextCursor& cursor)
{
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(QTextFormat::ObjectType);
    format.clearProperty(QTextFormat::ImageName);
    format.clearProperty(QTextFormat::ImageWidth);
    format.clearProperty(QTextFormat::ImageHeight);
    for (int property = RichTextProperty::ImageIdentifier; property <= RichTextProperty::ImageInlineData; ++property) {
        format.clearProperty(property);
    }
    return format.isAnchor() ? RichTextTypingRules::withoutLink(format) : format;
}

} // namespace

QMimeData* NVLEditorRichTextView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return data;
    }
    const RichTextExportOptions options = RichTextExportOptions::fromDefaults(m_services.defaults);
    QTextDocument copy;
    prepare(copy, *document());
    QTextCursor(&copy).insertFragment(cursor.selection());
    data->setData(RichTextPasteboardType, RichTextDocument::bodyHTMLString(copy, options).toUtf8());

    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    if (end - start == 1 && hasImageAt(start)) {
        QTextCursor at(document());
        at.setPosition(start + 1);
        if (const std::optional<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromFormat(at.charFormat())) {
            if (const nvl::Result<QByteArray> archive = image->pasteboardData()) {
                data->setData(NVLHTMLImageAttachment::PasteboardType, *archive);
            }
        }
    }
    // A selection that is only a divider also says so by the divider's type.
    bool onlyDividers = plainTextOf(cursor).trimmed().isEmpty();
    bool sawDivider = false;
    for (QTextBlock block = document()->findBlock(start); onlyDividers && block.isValid() && block.position() < end;
         block = block.next()) {
        sawDivider = sawDivider || RichTextDocument::isDividerBlock(block.blockFormat());
    }
    if (onlyDividers && sawDivider) {
        data->setData(RichTextDocument::DividerPasteboardType, QByteArray());
    }

    RichTextDocument::removeDividers(copy);
    data->setHtml(QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\" /></head><body>") +
                  RichTextDocument::bodyHTMLString(copy, options) + QStringLiteral("</body></html>"));
    data->setText(plainTextOf(cursor));
    return data;
}

bool NVLEditorRichTextView::canInsertFromMimeData(const QMimeData* source) const
{
    if (source == nullptr || isReadOnly()) {
        return false;
    }
    const QStringList formats = source->formats();
    if (formats.contains(RichTextPasteboardType) || formats.contains(NVLHTMLImageAttachment::PasteboardType) ||
        RichTextDocument::formatsHoldDivider(formats) || source->hasHtml() || source->hasText()) {
        return true;
    }
    if (source->hasUrls()) {
        return true;
    }
    return QTextEdit::canInsertFromMimeData(source);
}

void NVLEditorRichTextView::insertFromMimeData(const QMimeData* source)
{
    if (source == nullptr || isReadOnly()) {
        return;
    }
    // The first type present decides, in this order.
    const QStringList formats = source->formats();
    if (formats.contains(RichTextPasteboardType)) {
        insertRichTextData(source->data(RichTextPasteboardType));
        return;
    }
    if (formats.contains(NVLHTMLImageAttachment::PasteboardType)) {
        insertImageAttachmentData(source->data(NVLHTMLImageAttachment::PasteboardType));
        return;
    }
    if (RichTextDocument::formatsHoldDivider(formats)) {
        insertDivider();
        return;
    }
    if (source->hasUrls()) {
        const QList<QUrl> urls = source->urls();
        if (!urls.isEmpty() &&
            std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
            insertDroppedFiles(urls);
            return;
        }
    }
    if (source->hasHtml()) {
        insertForeignHTML(source->html());
        return;
    }
    if (formats.contains(QtRichTextType)) {
        // Qt's own rich text is HTML too, and read by our importer alike.
        insertForeignHTML(decodedUTF8(source->data(QtRichTextType)));
        return;
    }
    if (source->hasText()) {
        // A plain string: the text view's ordinary paste, in the typing format.
        QTextCursor cursor = textCursor();
        const QString text = source->text();
        if (!mayChange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), text)) {
            return;
        }
        const SmartInsertDelete::Padding padding = smartInsertPadding(cursor, text);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        if (padding.before) {
            cursor.insertText(QStringLiteral(" "), spaceFormat(cursor));
        }
        cursor.insertText(text);
        if (padding.after) {
            cursor.insertText(QStringLiteral(" "), spaceFormat(cursor));
        }
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
    }
}

bool NVLEditorRichTextView::insertImportedDocument(QTextDocument& pasted, const RichTextImport& imported,
                                                   const QString& undoName)
{
    QTextCursor cursor = textCursor();
    const QString replacement = pasted.toPlainText();
    if (!mayChange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), replacement)) {
        return false;
    }
    // The pictures' resources are the document's own: they go in before the text shows them, as
    // the import decoded them.
    for (const NVLHTMLImageAttachment& image : imported.imageAttachments) {
        const QUrl name = RichTextImages::resourceURL(image.identifier());
        const QVariant picture = pasted.resource(QTextDocument::ImageResource, name);
        if (picture.isValid()) {
            document()->addResource(QTextDocument::ImageResource, name, picture);
        } else {
            RichTextImages::updateResource(*document(), image);
        }
    }
    const SmartInsertDelete::Padding padding = smartInsertPadding(cursor, replacement);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (padding.before) {
        cursor.insertText(QStringLiteral(" "), spaceFormat(cursor));
    }
    cursor.insertFragment(QTextDocumentFragment(&pasted));
    if (padding.after) {
        cursor.insertText(QStringLiteral(" "), spaceFormat(cursor));
    }
    cursor.endEditBlock();
    // Pasted into a heading, the text takes its plain look.
    RichTextTypingRules::keepHeadingPlain(cursor);
    setTextCursor(cursor);
    ensureCursorVisible();
    if (undoManager() && !undoName.isEmpty() && !m_dropping) {
        undoManager()->setActionName(undoName);
    }
    for (const QString& url : imported.urlsToLoad) {
        m_images->load(QUrl(url));
    }
    return true;
}

bool NVLEditorRichTextView::insertRichTextData(const QByteArray& data)
{
    QTextDocument pasted;
    prepare(pasted, *document());
    // Read as any description is: every picture a new attachment with an identifier of its own,
    // so that a copy never shares a floating image with the one it was copied from.
    const nvl::Result<RichTextImport> imported =
        RichTextDocument::readHTMLBody(pasted, decodedUTF8(data), m_baseURL, &tagStyles(), imageCacheLookup());
    if (!imported) {
        qCWarning(lcRichTextClipboard) << "Error reading pasteboard data:" << imported.error().localizedDescription();
        return false;
    }
    if (pasted.isEmpty()) {
        return false;
    }
    return insertImportedDocument(pasted, *imported, tr("Paste"));
}

bool NVLEditorRichTextView::insertImageAttachmentData(const QByteArray& data)
{
    nvl::Result<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromPasteboardData(data);
    if (!image) {
        qCWarning(lcRichTextClipboard) << "Error reading pasteboard data:" << image.error().localizedDescription();
        return false;
    }
    if (image->isFloating()) {
        image->generateNewIdentifier();
    }
    bool load = false;
    if (!image->imageURL().isEmpty()) {
        if (const auto cached = imageCacheLookup()(image->imageURL().toString(QUrl::FullyEncoded))) {
            image->setContents(cached->data);
            image->setFileType(cached->type);
        } else {
            load = true;
        }
    }
    QTextCursor cursor = textCursor();
    const QString character(QChar::ObjectReplacementCharacter);
    if (!mayChange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), character)) {
        return false;
    }
    RichTextImages::updateResource(*document(), *image);
    QTextImageFormat format = currentCharFormat().toImageFormat();
    format.merge(image->toImageFormat());
    // A floating picture is an object of its own in Qt's layout, as the import makes it.
    format.setObjectIndex(-1);
    cursor.beginEditBlock();
    RichTextImages::insertImage(cursor, format, image->floatAttribute());
    cursor.endEditBlock();
    setTextCursor(cursor);
    if (undoManager() && !m_dropping) {
        undoManager()->setActionName(tr("Paste"));
    }
    if (load) {
        m_images->load(image->imageURL());
    }
    viewport()->update();
    return true;
}

bool NVLEditorRichTextView::insertDivider()
{
    Edit edit = makeEdit();
    const Result result = RichTextCommands::insertDivider(edit);
    finish(edit, result);
    viewport()->update();
    return result.changed;
}

bool NVLEditorRichTextView::insertDroppedFiles(const QList<QUrl>& urls)
{
    // One file goes to the delegate's upload, which inserts its link or picture; a file is never
    // inserted as an attachment. Several files, a folder or no upload destination: refused.
    if (urls.size() != 1 || m_delegate == nullptr ||
        !m_delegate->implements(NVLEditorHTMLTextViewDelegate::Method::CanUploadFile) ||
        !m_delegate->editorHTMLTextViewCanUploadFile(this) ||
        !m_delegate->implements(NVLEditorHTMLTextViewDelegate::Method::DidChooseURLToUpload)) {
        return false;
    }
    const nvl::Result<QString> file = nvl::FileUtilities::regularFileForURL(urls.first());
    if (!file) {
        qCInfo(lcRichTextClipboard) << "A dropped item that is not a regular file is refused:" << urls.first();
        return false;
    }
    return m_delegate->editorHTMLTextViewDidChooseURLToUpload(this, QUrl::fromLocalFile(*file));
}

bool NVLEditorRichTextView::insertForeignHTML(const QString& html)
{
    QTextDocument pasted;
    prepare(pasted, *document());
    const QByteArray utf8 = html.toUtf8();
    // What word processors and browsers write: a whole document, or a fragment without a body.
    nvl::Result<RichTextImport> imported = RichTextDocument::readHTMLData(pasted, utf8, QUrl(), &tagStyles());
    if (!imported && imported.error().code() == RichTextDocument::NoBodyError) {
        imported = RichTextDocument::readHTMLBody(pasted, html, QUrl(), &tagStyles());
    }
    if (!imported) {
        qCWarning(lcRichTextClipboard) << "Error reading pasteboard data:" << imported.error().localizedDescription();
        return false;
    }
    // Pictures of foreign text are dropped; the runs take the look at the insertion point, keeping
    // their bold and italic, and the paragraphs the paragraph look there.
    removeImages(pasted);
    QTextCursor cursor = textCursor();
    const NVLHTMLTagStyle* style = HTMLTagStyle::styleAtIndex(*document(), cursor.selectionStart(), tagStyles());
    QString replacement = pasted.toPlainText();
    // Trailing empty paragraphs of the import add nothing.
    while (replacement.endsWith(QLatin1Char('\n'))) {
        replacement.chop(1);
    }
    if (replacement.isEmpty() ||
        !mayChange(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), replacement)) {
        return false;
    }
    const SmartInsertDelete::Padding padding = smartInsertPadding(cursor, replacement);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    if (padding.before) {
        cursor.insertText(QStringLiteral(" "), spaceFormat(cursor));
    }
    int written = 0;
    for (QTextBlock block = pasted.begin(); block.isValid() && written < replacement.size(); block = block.next()) {
        if (block != pasted.begin()) {
            cursor.insertBlock();
            ++written;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format =
                style != nullptr ? style->attributesWithOtherAttributes(fragment.charFormat()) : fragment.charFormat();
            cursor.insertText(fragment.text(), format);
            written += int(fragment.length());
        }
    }
    if (padding.after) {
        cursor.insertText(QStringLiteral(" "), spaceFormat(cursor));
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    if (undoManager() && !m_dropping) {
        undoManager()->setActionName(tr("Paste"));
    }
    return true;
}

// Smart insert and delete

bool NVLEditorRichTextView::isSmartInsertDeleteEnabled() const
{
    return m_textChecking->isOn(TextCheckingSwitches::Switch::SmartInsertDelete);
}

SmartInsertDelete::Padding NVLEditorRichTextView::smartInsertPadding(const QTextCursor& cursor,
                                                                     const QString& inserted) const
{
    if (!isSmartInsertDeleteEnabled()) {
        return {};
    }
    const QTextBlock block = document()->findBlock(cursor.selectionStart());
    const int start = cursor.selectionStart() - block.position();
    const int end = cursor.selectionEnd() - block.position();
    // A selection over several paragraphs is replaced as it stands.
    if (!block.isValid() || end >= block.length()) {
        return {};
    }
    return SmartInsertDelete::insertionPadding(block.text(), start, end, inserted);
}

QTextCursor NVLEditorRichTextView::smartDeletionCursor(QTextCursor cursor) const
{
    if (!isSmartInsertDeleteEnabled() || !cursor.hasSelection()) {
        return cursor;
    }
    const QTextBlock block = document()->findBlock(cursor.selectionStart());
    const int start = cursor.selectionStart() - block.position();
    const int end = cursor.selectionEnd() - block.position();
    if (!block.isValid() || end >= block.length()) {
        return cursor;
    }
    const SmartInsertDelete::Range range = SmartInsertDelete::deletionRange(block.text(), start, end);
    cursor.setPosition(block.position() + range.start);
    cursor.setPosition(block.position() + range.end, QTextCursor::KeepAnchor);
    return cursor;
}

bool NVLEditorRichTextView::deleteSelection()
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection() ||
        !mayChange(selection.selectionStart(), selection.selectionEnd() - selection.selectionStart(), QString())) {
        return false;
    }
    QTextCursor cursor = smartDeletionCursor(selection);
    cursor.removeSelectedText();
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void NVLEditorRichTextView::cut()
{
    if (isReadOnly() || !textCursor().hasSelection()) {
        return;
    }
    // The clipboard gets the selection as it is; the text loses the space beside it too.
    copy();
    deleteSelection();
}

// Drops

QMimeData* NVLEditorRichTextView::imageDragData(int position) const
{
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    const std::optional<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromFormat(cursor.charFormat());
    if (!image) {
        return nullptr;
    }
    auto* data = new QMimeData;
    if (const nvl::Result<QByteArray> archive = image->pasteboardData()) {
        data->setData(NVLHTMLImageAttachment::PasteboardType, *archive);
    }
    // The picture as an img element for other applications (MIME text/html).
    data->setData(QStringLiteral("text/html"), image->HTMLString().toUtf8());
    data->setText(image->HTMLString());
    const QImage picture = image->decodedImage();
    if (!picture.isNull()) {
        data->setImageData(picture);
    }
    return data;
}

bool NVLEditorRichTextView::isDragFromSelection(const QDropEvent& event) const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection()) {
        return false;
    }
    // Text dragged out of this view, or the picture it selected for its drag.
    if (event.source() == viewport() || event.source() == this) {
        return true;
    }
    const QMimeData* data = event.mimeData();
    if (data == nullptr || !data->hasFormat(NVLHTMLImageAttachment::PasteboardType) ||
        selection.selectionEnd() - selection.selectionStart() != 1) {
        return false;
    }
    const nvl::Result<NVLHTMLImageAttachment> dropped =
        NVLHTMLImageAttachment::fromPasteboardData(data->data(NVLHTMLImageAttachment::PasteboardType));
    QTextCursor at(document());
    at.setPosition(selection.selectionEnd());
    const std::optional<NVLHTMLImageAttachment> selected = NVLHTMLImageAttachment::fromFormat(at.charFormat());
    return dropped && selected && dropped->identifier() == selected->identifier();
}

void NVLEditorRichTextView::dropEvent(QDropEvent* event)
{
    if (isReadOnly() || !canInsertFromMimeData(event->mimeData())) {
        QTextEdit::dropEvent(event);
        return;
    }
    const bool move = event->dropAction() == Qt::MoveAction && isDragFromSelection(*event);
    // The drop caret Qt shows while dragging goes away as on any drop.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    QTextCursor target = cursorForPosition(event->position().toPoint());
    QTextCursor source = textCursor();
    event->acceptProposedAction();
    if (move && target.position() >= source.selectionStart() && target.position() <= source.selectionEnd()) {
        // Dropped onto itself: nothing moves.
        return;
    }
    // A drop is one step, named once it is made: a move takes the text (with the space smart
    // delete takes along) from its place, and the drop puts it in where smart insert spaces it.
    const int steps = document()->availableUndoSteps();
    m_dropping = true;
    target.beginEditBlock();
    if (move) {
        source = smartDeletionCursor(source);
        source.removeSelectedText();
    }
    setTextCursor(target);
    insertFromMimeData(event->mimeData());
    target.endEditBlock();
    m_dropping = false;
    if (undoManager() && document()->availableUndoSteps() != steps) {
        undoManager()->setActionName(move ? tr("Move") : tr("Drop"));
    }
    ensureCursorVisible();
}
