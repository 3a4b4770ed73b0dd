/*
 * Replaces the selection, or inserts at the caret, with a link or a picture described by an HTML
 * tag. Each insertion first works out its content from the tag, then asks the edit gate, and only
 * then touches the document, so a refusal or an unusable tag leaves it unchanged. The outcome
 * carries the undo name, plus the typing format to go on with after a link, or the address of a
 * picture whose data is still to be loaded.
 */
#include "editorscore/RichTextTagInsertion.h"

#include "editorscore/NVLHTMLImageAttachment.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/RichTextTypingRules.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QTextDocument>

namespace RichTextTagInsertion {

QString linkUndoName()
{
    return QCoreApplication::translate("RichTextTagInsertion", "Link");
}

QString imageUndoName()
{
    return QCoreApplication::translate("RichTextTagInsertion", "Image");
}

// Qt marks paragraph and line breaks in selected text with U+2029 and U+2028, which become
// newlines here. Pictures are dropped, so a selection holding only a picture gives an empty
// string.
QString selectedPlainText(const QTextCursor& cursor)
{
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

QTextCharFormat linkFormat(const QTextCharFormat& base, const QVariantMap& attributes, const QColor& linkColour)
{
    QTextCharFormat format = base;
    // The base may come from a selected picture; without this the link's text would still be
    // marked as an object.
    format.clearProperty(QTextFormat::ObjectType);
    format.setAnchor(true);
    format.setAnchorHref(attributes.value(RichTextProperty::HrefKey).toString());
    // The whole attribute map is kept beside the address, so attributes that Qt's anchor
    // properties cannot hold stay with the text.
    format.setProperty(RichTextProperty::LinkAttributes, attributes);
    const QString title = attributes.value(RichTextProperty::TitleKey).toString();
    if (!title.isEmpty()) {
        format.setToolTip(title);
    } else {
        // Otherwise a title inherited from the base format would show on a link that has none.
        format.clearProperty(QTextFormat::TextToolTip);
    }
    format.setForeground(linkColour);
    format.setFontUnderline(false);
    return format;
}

namespace {

// The format of what replaces the selection: its first character's; at a caret, the typing format.
QTextCharFormat formatAtSelection(const QTextCursor& cursor, const QTextCharFormat& typingFormat)
{
    if (!cursor.hasSelection()) {
        return typingFormat;
    }
    QTextCursor at = cursor;
    // charFormat describes the character before the cursor, hence the step past the first one: for
    // a selection from 5 to 9 the position is 6, which reads character 5. It is set on a copy, so
    // the selection itself survives.
    at.setPosition(cursor.selectionStart() + 1);
    return at.charFormat();
}

bool gateAllows(const Edit& edit, const QString& replacement)
{
    const QTextCursor& cursor = edit.cursor;
    return RichTextFormatting::mayChange(edit.gate, cursor.selectionStart(),
                                         cursor.selectionEnd() - cursor.selectionStart(), replacement);
}

} // namespace

// The link's text is the tag's value, else the selected text, else the address; if all three are
// empty, nothing is inserted.
Outcome insertLink(Edit& edit, const NVLHTMLTag& tag, const QTextCharFormat& typingFormat, const QColor& linkColour)
{
    QTextCursor& cursor = edit.cursor;
    QString text = tag.value();
    if (text.isEmpty()) {
        text = selectedPlainText(cursor);
    }
    if (text.isEmpty()) {
        // Neither the tag nor the selection gives a text: the address is the link's text.
        text = tag.attribute(QStringLiteral("href"));
    }
    if (text.isEmpty() || !gateAllows(edit, text)) {
        return {};
    }
    QVariantMap attributes;
    const QVariantMap given = tag.attributes();
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        attributes.insert(it.key(), it.value().toString());
    }
    // Has to be read before insertText, which replaces the selection the format is taken from.
    const QTextCharFormat base = formatAtSelection(cursor, typingFormat);
    cursor.beginEditBlock();
    cursor.insertText(text, linkFormat(base, attributes, linkColour));
    cursor.endEditBlock();
    Outcome outcome;
    outcome.result = {true, linkUndoName()};
    // Built from the format before the insertion, so that typing goes on without the link.
    outcome.typingFormat = RichTextTypingRules::withoutLink(base);
    return outcome;
}

Outcome insertImage(Edit& edit, const NVLHTMLTag& tag, const QTextCharFormat& typingFormat, const QUrl& baseURL,
                    const RichTextDocument::ImageCacheLookup& cache)
{
    // The tag's HTML is parsed as XML, so markup that is not well formed inserts nothing.
    const nvl::Result<nvl::XMLDocument> parsed = nvl::XMLDocument::fromData(tag.HTMLString().toUtf8());
    if (!parsed) {
        return {};
    }
    nvl::Result<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromImgElement(parsed->rootElement(), baseURL);
    if (!image) {
        // A tag that makes no picture inserts nothing.
        return {};
    }
    const QString absolute = image->imageURL().toString(QUrl::FullyEncoded);
    // Cached data has to be filled in before updateResource receives the picture, and it also
    // settles below whether a load is still needed.
    if (!absolute.isEmpty() && cache) {
        if (const std::optional<RichTextDocument::CachedImage> cached = cache(absolute)) {
            image->setContents(cached->data);
            image->setFileType(cached->type);
        }
    }
    // In the document a picture is one object replacement character, so that is the text the gate
    // judges.
    if (!gateAllows(edit, QString(QChar::ObjectReplacementCharacter))) {
        return {};
    }
    QTextCursor& cursor = edit.cursor;
    RichTextImages::updateResource(*cursor.document(), *image);
    QTextImageFormat format = formatAtSelection(cursor, typingFormat).toImageFormat();
    // The picture's properties are laid over the surrounding character format and win where both
    // set one.
    format.merge(image->toImageFormat());
    // A floating picture is an object of its own in Qt's layout, as the import makes it.
    format.setObjectIndex(-1);
    cursor.beginEditBlock();
    RichTextImages::insertImage(cursor, format, image->floatAttribute());
    cursor.endEditBlock();
    Outcome outcome;
    outcome.result = {true, imageUndoName()};
    // A load is requested only if the picture has an address and neither the tag nor the cache
    // supplied contents.
    if (!absolute.isEmpty() && image->contents().isEmpty()) {
        outcome.imageToLoad = image->imageURL();
    }
    return outcome;
}

} // namespace RichTextTagInsertion
