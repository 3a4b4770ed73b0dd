// The rich-text editor's clipboard and drops. Our own type carries the selection as the body
// HTML of the exporter and is read back through the importer (never a binary archive); an image
// attachment travels in its clipboard form, decoded with its type checks; a divider by the
// presence of its type alone. Other applications get text/html without dividers, and plain text.
// Foreign HTML goes through the importer without its pictures and takes the look of the text it
// lands in.

#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextCommands.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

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

} // namespace

QMimeData* NVLEditorRichTextView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        return data;
    }
    const RichTextExportOptions options =
        RichTextExportOptions::fromDefaults(nvl::UserDefaults::standardUserDefaults());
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
        cursor.insertText(text);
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
    cursor.beginEditBlock();
    cursor.insertFragment(QTextDocumentFragment(&pasted));
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    if (m_undoManager && !undoName.isEmpty()) {
        m_undoManager->setActionName(undoName);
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
    QTextCharFormat format = currentCharFormat();
    format.merge(image->toImageFormat());
    cursor.beginEditBlock();
    cursor.insertText(character, format);
    cursor.endEditBlock();
    setTextCursor(cursor);
    if (m_undoManager) {
        m_undoManager->setActionName(tr("Paste"));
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
    cursor.beginEditBlock();
    cursor.removeSelectedText();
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
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    if (m_undoManager) {
        m_undoManager->setActionName(tr("Paste"));
    }
    return true;
}
