/*
 * Reads HTML into a QTextDocument and writes a QTextDocument back as HTML body elements, with
 * helpers for image resources and divider blocks. Reading parses the markup, then one walk over
 * the body's nodes feeds a single cursor; white space, line breaks and runs of text wait as
 * pending state until content needs them. Writing goes block by block, builds an element tree and
 * turns its children into strings. Both directions share one encoding that must change on both
 * sides together: consecutive plain blocks are lines of one paragraph, an empty block between them
 * separates paragraphs, list items and headings hold line separators, and a divider is a property
 * of the block format.
 */
#include "editorscore/RichTextDocument.h"

#include "editorscore/EditorsCoreLogging.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrameFormat>
#include <QTextList>

using nvl::XMLElement;
using nvl::XMLNode;

namespace RichTextImages {

// The key under which updateResource registers a picture. Because it is built from the identifier,
// two images with the same source URL but different identifiers hold separate resources.
QUrl resourceURL(const QString& identifier)
{
    return QUrl(QStringLiteral("nvl-image:") + identifier);
}

// Adding a resource under a name already in use replaces it, so calling this again swaps the
// picture of an image already in the text. It does not ask for a new layout; setImageData does
// that itself.
void updateResource(QTextDocument& document, const NVLHTMLImageAttachment& attachment)
{
    QImage image = attachment.decodedImage();
    // Covers both an image whose data has not been loaded and data that does not decode, so there
    // is a picture to draw in either case.
    if (image.isNull()) {
        image = attachment.placeholderImage();
    }
    document.addResource(QTextDocument::ImageResource, resourceURL(attachment.identifier()), image);
}

// Whichever branch runs, the image takes one object replacement character in the text, which is
// what forEachImage looks for. A float has to be given to the cursor separately, because the image
// format alone does not place the image beside the text.
void insertImage(QTextCursor& cursor, const QTextImageFormat& format, NVLHTMLImageAttachment::Float value)
{
    switch (value) {
    case NVLHTMLImageAttachment::FloatLeft:
        cursor.insertImage(format, QTextFrameFormat::FloatLeft);
        break;
    case NVLHTMLImageAttachment::FloatRight:
        cursor.insertImage(format, QTextFrameFormat::FloatRight);
        break;
    case NVLHTMLImageAttachment::FloatNone:
        cursor.insertImage(format);
        break;
    }
}

namespace {

// Calls visit with the format and document position of each image character. The visitor must not
// edit the document, since the block and fragment iterators are still in use while it runs.
template <class Visit>
void forEachImage(const QTextDocument& document, Visit visit)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Images that lack the identifier property were not made from an attachment and are
            // passed over.
            if (!format.isImageFormat() || !format.hasProperty(RichTextProperty::ImageIdentifier)) {
                continue;
            }
            const QString text = fragment.text();
            // Neighbouring characters of equal format share one fragment, so a fragment can hold
            // several images. One that starts at position 10 with two image characters is visited
            // at 10 and at 11.
            for (qsizetype index = 0; index < text.size(); ++index) {
                if (text[index] == QChar::ObjectReplacementCharacter) {
                    visit(format, fragment.position() + int(index));
                }
            }
        }
    }
}

} // namespace

QList<NVLHTMLImageAttachment> imageAttachments(const QTextDocument& document)
{
    QList<NVLHTMLImageAttachment> attachments;
    forEachImage(document, [&](const QTextCharFormat& format, int position) {
        if (auto attachment = NVLHTMLImageAttachment::fromFormat(format)) {
            // The position comes from the walk, not from the format, so it is right for the
            // document as it stands now and goes stale with the next edit before it.
            attachment->setCharacterPosition(position);
            attachments.append(*attachment);
        }
    });
    return attachments;
}

// Gives loaded data to each image whose stored URL equals the given string exactly, and answers
// their positions. Several images may share the URL; an empty list means that none matched. The
// character formats in the text are not rewritten here, only the resources.
QList<int> setImageData(QTextDocument& document, const QString& absoluteURL, const QByteArray& data,
                        const QString& fileType)
{
    QList<int> positions;
    forEachImage(document, [&](const QTextCharFormat& format, int position) {
        if (format.stringProperty(RichTextProperty::ImageURL) != absoluteURL) {
            return;
        }
        if (auto attachment = NVLHTMLImageAttachment::fromFormat(format)) {
            attachment->setContents(data);
            attachment->setFileType(fileType);
            updateResource(document, *attachment);
            positions.append(position);
        }
    });
    // Replacing a resource does not lay out the text again, so each image is marked dirty for its
    // one character. This waits until the walk is over, so that no layout work happens while
    // fragments are being iterated.
    for (const int position : positions) {
        document.markContentsDirty(position, 1);
    }
    return positions;
}

} // namespace RichTextImages

// An absent preference means strong and em, the same as a stored 1. The validity test comes first
// so that only a value really stored as 0 selects b or i.
RichTextExportOptions RichTextExportOptions::fromDefaults(const nvl::UserDefaults& defaults)
{
    RichTextExportOptions options;
    const QVariant bold = defaults.value(QStringLiteral("NVLHTMLPreferredBoldTag"));
    const QVariant italic = defaults.value(QStringLiteral("NVLHTMLPreferredItalicTag"));
    options.preferStrong = !bold.isValid() || defaults.integerForKey(QStringLiteral("NVLHTMLPreferredBoldTag")) != 0;
    options.preferEmphasis =
        !italic.isValid() || defaults.integerForKey(QStringLiteral("NVLHTMLPreferredItalicTag")) != 0;
    // These two apply only to links without stored attributes; Exporter::linkAttributes leaves
    // links that were read from HTML as they were.
    options.defaultLinkRel = defaults.stringForKey(QStringLiteral("NVLEditorDefaultLinkRelAttribute"));
    options.defaultLinkTarget = defaults.stringForKey(QStringLiteral("NVLEditorDefaultLinkTarget"));
    return options;
}

namespace RichTextDocument {

bool formatsHoldDivider(const QStringList& formats)
{
    return formats.contains(DividerPasteboardType);
}

// The presence of the property decides, not its value, and text typed into the block does not stop
// it from being a divider.
bool isDividerBlock(const QTextBlockFormat& format)
{
    return format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
}

// Sets the very property that isDividerBlock tests, so a block made with this format is recognised
// by the exporter and by removeDividers.
QTextBlockFormat dividerBlockFormat()
{
    QTextBlockFormat format;
    format.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    return format;
}

namespace {

// The white space that collapses in HTML. The no-break space is left out on purpose: it counts as
// content, so the importer keeps it and the exporter does not drop an element that holds one.
bool isHTMLSpace(char16_t character)
{
    return character == u' ' || character == u'\t' || character == u'\n' || character == u'\r' || character == u'\f';
}

// What Importer::readElement does with an element. Several names share a kind, so the readers that
// need more, such as the heading level or ol against ul, look at the name again.
enum class Element {
    Other,        // read as its content
    Skipped,      // neither element nor content is read
    Block,        // a paragraph boundary around its content
    Preformatted, // pre, listing, xmp: a block whose line ends are line breaks
    Paragraph,    // p
    Heading,      // h1 … h6
    List,         // ul, ol
    ListItem,     // li
    Divider,      // hr
    LineBreak,    // br
    Image,        // img
    Link,         // a
    Bold,         // b, strong
    Italic,       // i, em
    Underline,    // u
    Strike,       // s, strike, del
    StyledSpan,   // span, font: their inline style
};

// The table is built on the first call and looked up in lower case. A name that is not listed
// answers Other, whose children are still read, so unknown markup loses its tags but not its text.
Element elementKind(const QString& name)
{
    static const QHash<QString, Element> kinds = [] {
        QHash<QString, Element> table{
            {QStringLiteral("p"), Element::Paragraph},      {QStringLiteral("ul"), Element::List},
            {QStringLiteral("ol"), Element::List},          {QStringLiteral("li"), Element::ListItem},
            {QStringLiteral("hr"), Element::Divider},       {QStringLiteral("br"), Element::LineBreak},
            {QStringLiteral("img"), Element::Image},        {QStringLiteral("a"), Element::Link},
            {QStringLiteral("b"), Element::Bold},           {QStringLiteral("strong"), Element::Bold},
            {QStringLiteral("i"), Element::Italic},         {QStringLiteral("em"), Element::Italic},
            {QStringLiteral("u"), Element::Underline},      {QStringLiteral("s"), Element::Strike},
            {QStringLiteral("strike"), Element::Strike},    {QStringLiteral("del"), Element::Strike},
            {QStringLiteral("span"), Element::StyledSpan},  {QStringLiteral("font"), Element::StyledSpan},
            {QStringLiteral("script"), Element::Skipped},   {QStringLiteral("style"), Element::Skipped},
            {QStringLiteral("head"), Element::Skipped},     {QStringLiteral("title"), Element::Skipped},
            {QStringLiteral("template"), Element::Skipped}, {QStringLiteral("iframe"), Element::Skipped},
        };
        for (const char* heading : {"h1", "h2", "h3", "h4", "h5", "h6"}) {
            table.insert(QString::fromLatin1(heading), Element::Heading);
        }
        for (const char* preformatted : {"pre", "listing", "xmp"}) {
            table.insert(QString::fromLatin1(preformatted), Element::Preformatted);
        }
        // The names menu and dir are mere blocks here and open no list, so an li directly inside
        // one of them is read as a paragraph unless an outer list is open.
        for (const char* block :
             {"div",  "blockquote", "address",  "article",    "aside",  "center",  "details", "dialog", "dd",
              "dl",   "dt",         "fieldset", "figcaption", "figure", "footer",  "form",    "header", "hgroup",
              "main", "nav",        "section",  "summary",    "table",  "caption", "thead",   "tbody",  "tfoot",
              "tr",   "td",         "th",       "plaintext",  "menu",   "dir",     "legend",  "body",   "html"}) {
            table.insert(QString::fromLatin1(block), Element::Block);
        }
        return table;
    }();
    return kinds.value(name.toLower(), Element::Other);
}

// A span's inline style as an HTML reader reads it: text-decoration, font-weight, font-style.
void applyInlineStyle(const QString& style, QTextCharFormat& format)
{
    for (const QString& declaration : style.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0) {
            continue;
        }
        const QString property = declaration.left(colon).trimmed().toLower();
        QString value = declaration.mid(colon + 1).trimmed().toLower();
        // The marker would defeat the exact comparisons below: "bold !important" becomes "bold "
        // here and "bold" after the trim.
        value.remove(QLatin1String("!important"));
        value = value.trimmed();
        if (property == QLatin1String("text-decoration") || property == QLatin1String("text-decoration-line")) {
            // Cleared before the named lines are set, so a value that also names a line still ends
            // with that line on. The properties are set to off rather than removed, because only a
            // set property overrides the underline of an enclosing element when the formats are
            // merged.
            if (value.contains(QLatin1String("none"))) {
                format.setFontUnderline(false);
                format.setFontStrikeOut(false);
            }
            if (value.contains(QLatin1String("underline"))) {
                format.setFontUnderline(true);
            }
            if (value.contains(QLatin1String("line-through"))) {
                format.setFontStrikeOut(true);
            }
        } else if (property == QLatin1String("font-weight")) {
            bool numeric = false;
            const int weight = value.toInt(&numeric);
            // Numbers split at 600: "700" gives bold and "500" gives normal, even inside a heading
            // whose look is bold. A value that is neither a known word nor a number, such as
            // "inherit", leaves the weight of the enclosing element.
            if (value == QLatin1String("bold") || value == QLatin1String("bolder") || (numeric && weight >= 600)) {
                format.setFontWeight(QFont::Bold);
            } else if (value == QLatin1String("normal") || value == QLatin1String("lighter") ||
                       (numeric && weight < 600)) {
                format.setFontWeight(QFont::Normal);
            }
        } else if (property == QLatin1String("font-style")) {
            if (value == QLatin1String("italic") || value == QLatin1String("oblique")) {
                format.setFontItalic(true);
            } else if (value == QLatin1String("normal")) {
                format.setFontItalic(false);
            }
        }
    }
}

// Builds the document from the parsed body with one cursor, never looking back at what it wrote: the
// cost is linear in the body.
class Importer final {
public:
    // The document and the cache lookup are held by reference and the styles by pointer, so all of
    // them must outlive the importer. The styles may be null and the lookup may be empty.
    Importer(QTextDocument& document, const QUrl& baseURL, const NVLHTMLTagStyleManager* styles,
             const ImageCacheLookup& cache)
        : m_document(document), m_cursor(&document), m_baseURL(baseURL), m_styles(styles), m_cache(cache)
    {
        // The empty bottom entry stays for the whole import, so m_deltas.last() is valid even
        // outside any inline element.
        m_deltas.append(QTextCharFormat());
    }

    // Replaces the whole content of the document inside one edit block, so it is undone as one
    // step. start() must have run before, since the looks and the base format used here are read
    // there.
    void run(const XMLNode& body)
    {
        m_cursor.beginEditBlock();
        if (!m_document.isEmpty() || m_document.blockCount() > 1) {
            m_cursor.select(QTextCursor::Document);
            m_cursor.removeSelectedText();
        }
        // Removing the text leaves one block, which may still carry the formats of the old
        // content; both are reset so that nothing of them shows through.
        m_cursor.setBlockFormat(QTextBlockFormat());
        m_cursor.setBlockCharFormat(QTextCharFormat());
        // A QTextDocument has at least one block. The first beginBlock takes this one over instead
        // of inserting another, which would leave an empty line at the top.
        m_firstBlockUnused = true;
        readChildren(body);
        // closeBlock drops trailing breaks and spaces but does not write the waiting run; without
        // the flushRun after it, the last piece of text would be lost.
        closeBlock();
        flushRun();
        // Nothing in the body produced a block, so the one that remains takes the paragraph look
        // and text typed there starts with it.
        if (m_firstBlockUnused) {
            applyLook(ParagraphLook);
        }
        m_cursor.endEditBlock();
    }

    // Filled during the walk with the images inserted and the URLs still to load; importDocument
    // moves it out when run() is done.
    RichTextImport result;

private:
    // What new content belongs to. It selects the look of a new block and how a line break is
    // stored: as a further block in Plain, as a line separator inside the block in the other two.
    enum class Container { Plain, Heading, ListItem };
    // A list element whose end has not been reached. The pointer stays null until an item has
    // content, so a list without any never creates a QTextList. The outermost list has depth 1.
    struct OpenList {
        QTextList* list = nullptr;
        bool ordered = false;
        int depth = 1;
    };

    void readChildren(const XMLNode& node)
    {
        for (XMLNode child = node.childAt(0); !child.isNull(); child = child.nextSibling()) {
            switch (child.kind()) {
            case XMLNode::Kind::Text:
            case XMLNode::Kind::CDATA:
                if (m_preformattedDepth > 0) {
                    appendPreformattedText(child.stringValue());
                } else {
                    appendText(child.stringValue());
                }
                break;
            case XMLNode::Kind::Element:
                readElement(child.toElement());
                break;
            default:
                break;
            }
            // Only the first node after the start tag of a preformatted block may lose its line
            // end, so the flag is spent after any child, whatever its kind.
            m_skipLeadingNewline = false;
        }
    }

    // Splits the text at line ends and counts each as a pending break. For "a\n\nb" it appends
    // "a", counts one break, appends nothing, counts a second, then appends "b", which is when
    // ensureBlock writes both breaks.
    void appendPreformattedText(const QString& text)
    {
        QString lines = text;
        // The pair is replaced before the single carriage return; the other way round, one Windows
        // line end would count as two breaks.
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines.replace(u'\r', u'\n');
        if (m_skipLeadingNewline && lines.startsWith(u'\n')) {
            lines.remove(0, 1);
        }
        m_skipLeadingNewline = false;
        qsizetype start = 0;
        while (true) {
            const qsizetype end = lines.indexOf(u'\n', start);
            appendText(lines.mid(start, end < 0 ? -1 : end - start));
            if (end < 0) {
                break;
            }
            ++m_pendingBreaks;
            m_pendingSpace = false;
            start = end + 1;
        }
    }

    void readElement(const XMLElement& element)
    {
        const Element kind = elementKind(element.name());
        switch (kind) {
        case Element::Skipped:
            return;
        case Element::Other:
            readChildren(element);
            return;
        case Element::Block:
        case Element::Paragraph:
            readBlock(element);
            return;
        case Element::Preformatted:
            // Its line ends are line breaks, as an HTML reader shows them; runs of spaces collapse
            // like everywhere else (the editor holds no preformatted text). The line end right
            // after the start tag is not part of the text.
            ++m_preformattedDepth;
            m_skipLeadingNewline = true;
            readBlock(element);
            --m_preformattedDepth;
            return;
        case Element::Heading:
            readHeading(element);
            return;
        case Element::List:
            readList(element);
            return;
        case Element::ListItem:
            readListItem(element);
            return;
        case Element::Divider:
            // A divider has no content to wait for, so its block is begun at once. It is left
            // marked as closed, so text that follows opens a block of its own, and
            // m_lastClosedPlain is cleared so that no empty block is put after the divider.
            closeBlock();
            beginBlock(dividerBlockFormat(), QTextCharFormat());
            m_blockOpen = false;
            m_lastClosedPlain = false;
            return;
        case Element::LineBreak:
            // Only counted here. ensureBlock writes the breaks when content follows, so breaks at
            // the end of a block vanish in closeBlock. A space before the break is dropped, as it
            // would end a line.
            ++m_pendingBreaks;
            m_pendingSpace = false;
            return;
        case Element::Image:
            readImage(element);
            return;
        case Element::Link:
            readLink(element);
            return;
        case Element::Bold:
        case Element::Italic:
        case Element::Underline:
        case Element::Strike:
        case Element::StyledSpan: {
            // Starts from a copy of the enclosing format, so styles add up: for an i inside a b
            // the top entry holds both weight and slant. Each push is matched by one pop after the
            // children, which brings the outer format back.
            QTextCharFormat delta = m_deltas.last();
            if (kind == Element::Bold) {
                delta.setFontWeight(QFont::Bold);
            } else if (kind == Element::Italic) {
                delta.setFontItalic(true);
            } else if (kind == Element::Underline) {
                delta.setFontUnderline(true);
            } else if (kind == Element::Strike) {
                delta.setFontStrikeOut(true);
            } else {
                applyInlineStyle(element.attributeValue(QStringLiteral("style")), delta);
            }
            pushDelta(delta);
            readChildren(element);
            popDelta();
            return;
        }
        }
    }

    // The effect depends on the container: a heading ignores the boundary and takes the content
    // in, a list item turns it into a line break, and plain text closes the current block on both
    // sides. Nested blocks add no extra lines, because closing twice changes nothing.
    void readBlock(const XMLElement& element)
    {
        if (m_container == Container::Heading) {
            readChildren(element);
            return;
        }
        if (m_container == Container::ListItem) {
            // Inside a list item a paragraph boundary is a line break of the item.
            breakListItemLine();
            readChildren(element);
            breakListItemLine();
            return;
        }
        closeBlock();
        readChildren(element);
        if (!m_blockOpen && m_pendingBreaks > 0) {
            // A paragraph of only line breaks is one empty line, the paragraph break before it
            // included, as the export writes an empty line beside a list or a divider.
            beginBlock(lookBlockFormat(ParagraphLook), lookCharFormat(ParagraphLook));
            // The count is thrown away, so a p with three br elements also gives one empty line.
            // Clearing m_lastClosedPlain keeps the next paragraph from adding a second empty block
            // in front of itself.
            m_pendingBreaks = 0;
            m_lastClosedPlain = false;
            return;
        }
        closeBlock();
    }

    // One line break at a paragraph boundary inside a list item that already holds text.
    void breakListItemLine()
    {
        // For an li with the paragraphs a and b, the boundary before a adds nothing, the one after
        // a sets one break, and the one before b finds it waiting and adds none, so a single line
        // separator comes between them.
        if (m_blockHasContent && m_pendingBreaks == 0) {
            ++m_pendingBreaks;
        }
    }

    // Only a heading in plain context becomes a heading block. Inside a list item or another
    // heading its level is ignored and the element is read like any other block.
    void readHeading(const XMLElement& element)
    {
        if (m_container != Container::Plain) {
            readBlock(element);
            return;
        }
        closeBlock();
        // The digit of the name, 2 for "h2", which also serves as the index into the cached looks.
        const int level = element.name().mid(1).toInt();
        const Container saved = m_container;
        const int savedLevel = m_headingLevel;
        m_container = Container::Heading;
        m_headingLevel = level;
        // m_format is derived from the container and the level, so updateBase has to follow each
        // change of either, here and at the restore below.
        updateBase();
        readChildren(element);
        // Closed while the container is still Heading, because closeBlock reads the container to
        // decide whether the next paragraph needs an empty block before it.
        closeBlock();
        m_container = saved;
        m_headingLevel = savedLevel;
        updateBase();
        m_lastClosedPlain = false;
    }

    // The items are made in ensureBlock; this only tracks which list is innermost. A nested list
    // ends the block of the item around it, so text that follows the nested list in the same li
    // begins a further item of the outer list.
    void readList(const XMLElement& element)
    {
        closeBlock();
        OpenList list;
        list.ordered = element.name().compare(QLatin1String("ol"), Qt::CaseInsensitive) == 0;
        list.depth = m_lists.isEmpty() ? 1 : m_lists.last().depth + 1;
        m_lists.append(list);
        const Container saved = m_container;
        // Text directly inside the list (not in an li) is read as an item of it.
        m_container = Container::ListItem;
        updateBase();
        readChildren(element);
        closeBlock();
        m_lists.removeLast();
        m_container = saved;
        updateBase();
        m_lastClosedPlain = false;
    }

    // Without an open list the element is read as a block. Inside one, an li that holds no text or
    // image leaves no item, because a block is only made when content arrives.
    void readListItem(const XMLElement& element)
    {
        if (m_lists.isEmpty()) {
            readBlock(element);
            return;
        }
        closeBlock();
        const Container saved = m_container;
        m_container = Container::ListItem;
        updateBase();
        readChildren(element);
        closeBlock();
        m_container = saved;
        updateBase();
    }

    void readLink(const XMLElement& element)
    {
        // An anchor without href is no link here; only its content is read.
        if (!element.hasAttribute(QStringLiteral("href"))) {
            readChildren(element);
            return;
        }
        // Holds only the attributes the element really has. The exporter writes such a stored map
        // back as it is, so a link read without rel or target does not pick up the defaults on the
        // way out.
        QVariantMap attributes;
        for (const QString& key : {RichTextProperty::HrefKey, RichTextProperty::TitleKey, RichTextProperty::TargetKey,
                                   RichTextProperty::RelKey}) {
            if (element.hasAttribute(key)) {
                attributes.insert(key, element.attributeValue(key));
            }
        }
        QTextCharFormat delta = m_deltas.last();
        delta.setAnchor(true);
        delta.setAnchorHref(element.attributeValue(RichTextProperty::HrefKey));
        delta.setProperty(RichTextProperty::LinkAttributes, attributes);
        const QString title = element.attributeValue(RichTextProperty::TitleKey);
        if (!title.isEmpty()) {
            delta.setToolTip(title);
        } else {
            // The format was copied from the enclosing one, so the title of an outer element would
            // otherwise stay on a link that has none.
            delta.clearProperty(QTextFormat::TextToolTip);
        }
        pushDelta(delta);
        readChildren(element);
        popDelta();
    }

    void readImage(const XMLElement& element)
    {
        auto attachment = NVLHTMLImageAttachment::fromImgElement(element, m_baseURL);
        if (!attachment) {
            // An image that cannot be read is logged and left out; the rest of the import goes on.
            qCWarning(editorsCoreLog).noquote()
                << QStringLiteral("Cannot parse attachment: %1").arg(attachment.error().localizedDescription());
            return;
        }
        if (!attachment->imageURL().isEmpty()) {
            const QString absolute = QString::fromUtf8(attachment->imageURL().toEncoded());
            // A hit fills the image at once. A miss queues the URL, once only even when several
            // images use it, because setImageData later serves each image with that URL in one
            // call.
            std::optional<CachedImage> cached = m_cache ? m_cache(absolute) : std::nullopt;
            if (cached) {
                attachment->setContents(cached->data);
                attachment->setFileType(cached->type);
            } else if (!m_urlsSeen.contains(absolute)) {
                m_urlsSeen.insert(absolute);
                result.urlsToLoad.append(absolute);
            }
        }
        // The order matters: the block and its waiting breaks come first, then the space before
        // the image, then the text still held in the run. Only then does the cursor stand where
        // the image goes, and only then is the position recorded below correct.
        ensureBlock();
        flushPendingSpace();
        flushRun();
        // Registered before the insertion, so that the picture is already there when the layout
        // first asks for it.
        RichTextImages::updateResource(m_document, *attachment);
        QTextImageFormat format;
        // The text format goes in first, so an image inside a link keeps the link, while the
        // image's own properties win where both set one. A title on the image then replaces the
        // tool tip of the link.
        format.merge(m_format);
        format.merge(attachment->toImageFormat());
        if (!attachment->title().value_or(QString()).isEmpty()) {
            format.setToolTip(*attachment->title());
        }
        attachment->setCharacterPosition(m_cursor.position());
        RichTextImages::insertImage(m_cursor, format, attachment->floatAttribute());
        m_blockHasContent = true;
        result.imageAttachments.append(*attachment);
    }

    // Collapses each run of white space to one pending space, also across element borders, and
    // writes it only when a word or an image follows. White space alone therefore never opens a
    // block, which is why line ends between two p elements leave no trace.
    void appendText(const QString& text)
    {
        const qsizetype length = text.size();
        qsizetype index = 0;
        while (index < length) {
            if (isHTMLSpace(text[index].unicode())) {
                while (index < length && isHTMLSpace(text[index].unicode())) {
                    ++index;
                }
                // The first space decides the format: for "a " followed by a bold " b" the one
                // space that remains is plain.
                if (!m_pendingSpace) {
                    m_pendingSpace = true;
                    m_pendingSpaceFormat = m_format;
                    m_pendingSpaceGeneration = m_formatGeneration;
                }
                continue;
            }
            const qsizetype start = index;
            while (index < length && !isHTMLSpace(text[index].unicode())) {
                ++index;
            }
            // Has to come before flushPendingSpace: opening a block or writing breaks cancels the
            // pending space, which would otherwise begin the new line.
            ensureBlock();
            flushPendingSpace();
            appendRun(QStringView(text).mid(start, index - start), m_format, m_formatGeneration);
            m_blockHasContent = true;
        }
    }

    // A space is written only after content on the same line. At the start of a block or after a
    // break it is dropped.
    void flushPendingSpace()
    {
        if (m_pendingSpace && m_blockHasContent) {
            appendRun(u" ", m_pendingSpaceFormat, m_pendingSpaceGeneration);
        }
        m_pendingSpace = false;
    }

    // Text waits in a run until its format changes or the cursor does anything else: one
    // insertion per run, not per word.
    void appendRun(QStringView text, const QTextCharFormat& format, quint64 generation)
    {
        // Comparing generation numbers stands in for comparing whole formats. Two equal formats
        // with different numbers only cost one more insertion.
        if (generation != m_runGeneration && !m_runText.isEmpty()) {
            flushRun();
        }
        if (m_runText.isEmpty()) {
            m_runFormat = format;
            m_runGeneration = generation;
        }
        m_runText += text;
    }

    // Must run before the cursor inserts anything else, or the waiting text would land after it.
    // beginBlock, readImage and the end of run() see to that.
    void flushRun()
    {
        if (!m_runText.isEmpty()) {
            m_cursor.insertText(m_runText, m_runFormat);
            m_runText.clear();
        }
    }

    // Realises the block that content goes into, with the line breaks that wait before it.
    void ensureBlock()
    {
        if (!m_blockOpen) {
            switch (m_container) {
            case Container::Plain:
                // Two p elements a and b become three blocks: a, an empty one, b. The exporter
                // reads the empty block back as the border between two paragraphs.
                if (m_lastClosedPlain) {
                    // An empty block ends the previous paragraph.
                    beginBlock(lookBlockFormat(ParagraphLook), lookCharFormat(ParagraphLook));
                }
                beginBlock(lookBlockFormat(ParagraphLook), lookCharFormat(ParagraphLook));
                break;
            case Container::Heading:
                beginBlock(lookBlockFormat(m_headingLevel), lookCharFormat(m_headingLevel));
                break;
            case Container::ListItem: {
                beginBlock(lookBlockFormat(ListItemLook), lookCharFormat(ListItemLook));
                // There is a last list, since the ListItem container is entered only by readList,
                // which has just added one, and by readListItem, which checks for one.
                OpenList& list = m_lists.last();
                // The first item with content creates the list around its block; later items join
                // that same QTextList, so they are numbered together.
                if (list.list == nullptr) {
                    QTextListFormat format;
                    format.setIndent(list.depth);
                    if (list.ordered) {
                        format.setStyle(QTextListFormat::ListDecimal);
                    } else {
                        static constexpr QTextListFormat::Style bullets[] = {
                            QTextListFormat::ListDisc, QTextListFormat::ListCircle, QTextListFormat::ListSquare};
                        // The bullets repeat every three levels: depth 1 gives a disc, 2 a circle,
                        // 3 a square, and depth 4 gives (4 - 1) % 3 = 0, the disc again.
                        format.setStyle(bullets[(list.depth - 1) % 3]);
                    }
                    list.list = m_cursor.createList(format);
                } else {
                    list.list->add(m_cursor.block());
                }
                break;
            }
            }
            m_blockOpen = true;
        }
        if (m_pendingBreaks > 0) {
            // In plain text each break starts another block with the formats of the current one.
            // "a", br, "b" gives two blocks, and with two br elements an empty block stands
            // between them, the same as for two paragraphs.
            if (m_container == Container::Plain) {
                const QTextBlockFormat blockFormat = m_cursor.blockFormat();
                const QTextCharFormat charFormat = m_cursor.blockCharFormat();
                for (int count = 0; count < m_pendingBreaks; ++count) {
                    beginBlock(blockFormat, charFormat);
                }
                m_blockOpen = true;
            } else {
                // Headings and list items stay one block, so the breaks become line separators
                // inside the text; further blocks would become further items or headings. Clearing
                // m_blockHasContent makes a space right after the break disappear.
                appendRun(QString(m_pendingBreaks, QChar::LineSeparator), m_format, m_formatGeneration);
                m_blockHasContent = false;
            }
            m_pendingBreaks = 0;
            m_pendingSpace = false;
        }
    }

    // Writes out the waiting run, then takes over the unused first block or inserts a new one. It
    // leaves m_blockOpen alone on purpose: ensureBlock sets it, while dividers and empty lines
    // keep it off because nothing more goes into them.
    void beginBlock(const QTextBlockFormat& blockFormat, const QTextCharFormat& charFormat)
    {
        flushRun();
        if (m_firstBlockUnused) {
            m_cursor.setBlockFormat(blockFormat);
            m_cursor.setBlockCharFormat(charFormat);
            m_firstBlockUnused = false;
        } else {
            m_cursor.insertBlock(blockFormat, charFormat);
        }
        m_blockHasContent = false;
        m_pendingSpace = false;
    }

    // Changes only the bookkeeping, never the document; text in the run stays there until the next
    // block or the end. m_lastClosedPlain is updated only if a block was open, so repeated calls
    // at nested borders keep the first answer.
    void closeBlock()
    {
        if (m_blockOpen) {
            m_lastClosedPlain = m_container == Container::Plain;
        }
        m_blockOpen = false;
        m_blockHasContent = false;
        m_pendingSpace = false;
        m_pendingBreaks = 0;
    }

    // Falls back to the table's default style for a name without one. The answer can be null, and
    // cacheLooks then builds a look by itself.
    const NVLHTMLTagStyle* look(const QString& name) const
    {
        if (m_styles == nullptr) {
            return nullptr;
        }
        const NVLHTMLTagStyle* style = m_styles->htmlStyleWithName(name);
        return style != nullptr ? style : m_styles->defaultStyle();
    }

    // The formats of the looks, read once per import: index 0 "p", 1–6 the headings, 7 "li".
    void cacheLooks()
    {
        for (int index = 0; index < LookCount; ++index) {
            const QString name = index == 0   ? QStringLiteral("p")
                                 : index == 7 ? QStringLiteral("li")
                                              : QStringLiteral("h%1").arg(index);
            const int headingLevel = index >= 1 && index <= 6 ? index : 0;
            const NVLHTMLTagStyle* style = look(name);
            QTextBlockFormat blockFormat = style != nullptr ? style->blockFormat() : QTextBlockFormat();
            QTextCharFormat charFormat;
            if (style != nullptr) {
                charFormat = style->charFormat();
            } else if (headingLevel > 0) {
                charFormat.setFontWeight(QFont::Bold);
                // Without a style, the size steps run from 4 - 1 = 3 for h1 over 0 for h4 to -2
                // for h6.
                charFormat.setProperty(QTextFormat::FontSizeAdjustment, 4 - headingLevel);
            }
            // The level follows from the index and not from the style, because the exporter
            // recognises headings by it. It is removed for "p" and "li" so that a style carrying a
            // level cannot turn them into headings.
            if (headingLevel > 0) {
                blockFormat.setHeadingLevel(headingLevel);
            } else {
                blockFormat.clearProperty(QTextFormat::HeadingLevel);
            }
            m_lookBlockFormats[index] = blockFormat;
            m_lookCharFormats[index] = charFormat;
        }
    }

    // The size of both look arrays. Indices 1 to 6 are the heading levels themselves, which is why
    // m_headingLevel can be used as an index directly.
    static constexpr int LookCount = 8;
    static constexpr int ParagraphLook = 0;
    static constexpr int ListItemLook = 7;

    const QTextBlockFormat& lookBlockFormat(int index) const { return m_lookBlockFormats[index]; }
    const QTextCharFormat& lookCharFormat(int index) const { return m_lookCharFormats[index]; }

    void applyLook(int index)
    {
        m_cursor.setBlockFormat(lookBlockFormat(index));
        m_cursor.setBlockCharFormat(lookCharFormat(index));
    }

    void pushDelta(const QTextCharFormat& delta)
    {
        m_deltas.append(delta);
        updateFormat();
    }

    void popDelta()
    {
        m_deltas.removeLast();
        updateFormat();
    }

    // Picks the look that text in the current container starts from. Call it after each change of
    // m_container or m_headingLevel, or text gets the formats of the previous container.
    void updateBase()
    {
        switch (m_container) {
        case Container::Plain:
            m_base = lookCharFormat(ParagraphLook);
            break;
        case Container::Heading:
            m_base = lookCharFormat(m_headingLevel);
            break;
        case Container::ListItem:
            m_base = lookCharFormat(ListItemLook);
            break;
        }
        updateFormat();
    }

    // Lays the innermost inline format over the look, so a span with normal weight wins over a
    // bold heading. The new generation number tells appendRun that the waiting run has ended.
    void updateFormat()
    {
        m_format = m_base;
        m_format.merge(m_deltas.last());
        ++m_formatGeneration;
    }

    QTextDocument& m_document;
    QTextCursor m_cursor;
    QUrl m_baseURL;
    const NVLHTMLTagStyleManager* m_styles;
    const ImageCacheLookup& m_cache;

    Container m_container = Container::Plain;
    int m_headingLevel = 0;
    QList<OpenList> m_lists;
    // One entry for each open inline element above the empty bottom one. Each already includes the
    // entries below it, so merging the last is enough.
    QList<QTextCharFormat> m_deltas;
    QTextCharFormat m_base;
    QTextCharFormat m_format;

    // True until beginBlock has used the block the document came with.
    bool m_firstBlockUnused = true;
    // True while further content goes into the cursor's block; when false, the next content makes
    // a new one.
    bool m_blockOpen = false;
    // Whether the current line holds text or an image. It decides if a pending space is written
    // and if a paragraph border in a list item needs a break.
    bool m_blockHasContent = false;
    // Whether the last block closed was plain text, so that a plain block right after it needs an
    // empty one in between. Lists, headings and dividers clear it.
    bool m_lastClosedPlain = false;
    int m_pendingBreaks = 0;
    // A count and not a flag, so leaving an inner preformatted element does not end the outer one.
    int m_preformattedDepth = 0;
    bool m_skipLeadingNewline = false;
    bool m_pendingSpace = false;
    QTextCharFormat m_pendingSpaceFormat;
    quint64 m_pendingSpaceGeneration = 0;
    quint64 m_formatGeneration = 0;
    QString m_runText;
    QTextCharFormat m_runFormat;
    quint64 m_runGeneration = 0;
    QSet<QString> m_urlsSeen;
    QTextBlockFormat m_lookBlockFormats[LookCount];
    QTextCharFormat m_lookCharFormats[LookCount];

public:
    // Must be called once before run(). The looks are cached first because updateBase reads them.
    void start()
    {
        cacheLooks();
        updateBase();
    }
};

// Both failures return before the importer is created, so the document is untouched when an error
// is answered.
nvl::Result<RichTextImport> importDocument(QTextDocument& document, const nvl::XMLDocument& parsed, const QUrl& baseURL,
                                           const NVLHTMLTagStyleManager* styles, const ImageCacheLookup& cache,
                                           bool requireBody)
{
    auto bodies = parsed.nodesForXPath(QStringLiteral("/html/body"));
    if (!bodies) {
        return nvl::Unexpected(bodies.error());
    }
    if (bodies->isEmpty() && requireBody) {
        return nvl::Unexpected(
            nvl::Error(ErrorDomain, NoBodyError, QCoreApplication::translate("Localizable", "The HTML has no body.")));
    }
    Importer importer(document, baseURL, styles, cache);
    importer.start();
    importer.run(bodies->isEmpty() ? XMLNode() : bodies->first());
    // The result is a member of a local object, which is not moved out implicitly, so the move is
    // written out to avoid copying the lists.
    return std::move(importer.result);
}

} // namespace

// An empty string returns at once and leaves the document as it is. A string of only white space
// that parses goes through the importer instead, which clears the document.
nvl::Result<RichTextImport> readHTMLBody(QTextDocument& document, const QString& body, const QUrl& baseURL,
                                         const NVLHTMLTagStyleManager* styles, const ImageCacheLookup& cache)
{
    if (body.isEmpty()) {
        return RichTextImport();
    }
    auto parsed = nvl::XMLDocument::fromHTMLData(body.toUtf8());
    if (!parsed) {
        return nvl::Unexpected(parsed.error());
    }
    // A fragment of only white space or comments has no body: it reads as empty text.
    return importDocument(document, *parsed, baseURL, styles, cache, false);
}

// Reads a complete HTML document. Unlike readHTMLBody, it answers NoBodyError when no body is
// found, and it has no early return for empty input.
nvl::Result<RichTextImport> readHTMLData(QTextDocument& document, const QByteArray& utf8, const QUrl& baseURL,
                                         const NVLHTMLTagStyleManager* styles, const ImageCacheLookup& cache)
{
    auto parsed = nvl::XMLDocument::fromHTMLData(utf8);
    if (!parsed) {
        return nvl::Unexpected(parsed.error());
    }
    return importDocument(document, *parsed, baseURL, styles, cache, true);
}

namespace {

// Writes the document's blocks as body elements, one pass over the blocks and their fragments.
class Exporter final {
public:
    // Keeps references to the document and the options, so both must outlive the exporter. The
    // body element only collects the output and is not written itself.
    Exporter(const QTextDocument& document, const RichTextExportOptions& options)
        : m_document(document), m_options(options), m_body(XMLElement::create(QStringLiteral("body")))
    {
    }

    QString run()
    {
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            writeBlock(block);
        }
        // Empty elements are removed when they are closed, so what the last block left open has to
        // be closed before the tree is turned into text. A document of one empty block gives an
        // empty string.
        endParagraph();
        endLists();
        QString html;
        for (XMLNode child = m_body.childAt(0); !child.isNull(); child = child.nextSibling()) {
            html += child.XMLString();
            html += QLatin1String("\n\n");
        }
        return html;
    }

private:
    enum class Style { Link, Bold, Italic, Underline, Strike };
    // One inline style around the current text. The link map is used only for Link, and the
    // element stays null until openElement has made it.
    struct Open {
        Style style;
        QVariantMap link;
        XMLElement element;
    };
    // A list still being written, recognised by its QTextList pointer. lastItem is the li that a
    // deeper list is nested in.
    struct OpenList {
        const QTextList* list;
        XMLElement element;
        XMLElement lastItem;
    };

    // Tests the kinds in a fixed order: divider, list item, heading, empty line, plain line. Each
    // kind first closes what cannot go on across it, so at most a paragraph or a stack of lists is
    // open at a time.
    void writeBlock(const QTextBlock& block)
    {
        const QTextBlockFormat format = block.blockFormat();
        if (isDividerBlock(format)) {
            endParagraph();
            endLists();
            XMLElement rule = m_body.addChildElement(QStringLiteral("hr"));
            rule.setUsesCompactEmptyForm(true);
            // The length of a block includes its separator, so an empty block has length 1.
            if (block.length() > 1) {
                // Text typed into a divider's block is kept as a paragraph of its own.
                XMLElement paragraph = m_body.addChildElement(QStringLiteral("p"));
                writeInline(paragraph, block, false);
                dropIfEmpty(paragraph);
            }
            return;
        }
        if (const QTextList* list = block.textList()) {
            endParagraph();
            XMLElement item = listItemFor(list);
            writeInline(item, block, false);
            return;
        }
        endLists();
        const int level = format.headingLevel();
        if (level >= 1 && level <= 6) {
            endParagraph();
            XMLElement heading = m_body.addChildElement(QStringLiteral("h%1").arg(level));
            // In a heading only links are written. Bold and the like usually come from the
            // heading's look and would otherwise turn into inline elements.
            writeInline(heading, block, true);
            dropIfEmpty(heading);
            return;
        }
        if (block.length() <= 1) {
            // Between two plain lines an empty line is the paragraph break the reader turns back
            // into it, and an empty first line a break at the start of the first paragraph. Beside
            // a list, a divider or a heading the reader makes no empty line, so it is written as an
            // empty paragraph of its own; a last empty line is dropped.
            const QTextBlock next = block.next();
            if (!next.isValid()) {
                endParagraph();
            } else if (!isPlainBlock(next) || (block.position() > 0 && !isPlainBlock(block.previous()))) {
                endParagraph();
                // Kept out of m_paragraph, so dropIfEmpty never sees it and the lone break
                // survives.
                XMLElement empty = m_body.addChildElement(QStringLiteral("p"));
                addBreak(empty);
                m_leadingBreak = false;
            } else if (block.position() == 0) {
                // Remembered until the first line with text: blocks "" and "a" become one p with a
                // br before the a, which the importer reads back as the same two blocks.
                m_leadingBreak = true;
            } else {
                endParagraph();
            }
            return;
        }
        // Plain blocks in succession are lines of one paragraph: "a" and "b" give a single p with
        // a br between them, the reverse of what ensureBlock does with breaks.
        if (m_paragraph.isNull()) {
            m_paragraph = m_body.addChildElement(QStringLiteral("p"));
            if (m_leadingBreak) {
                addBreak(m_paragraph);
            }
        } else {
            addBreak(m_paragraph);
        }
        m_leadingBreak = false;
        writeInline(m_paragraph, block, false);
    }

    // Answers a new li for the block. If its list is already open, the deeper lists are closed and
    // the item is added there; otherwise a new list is nested in the last item of the nearest open
    // list with a smaller indent, or placed in the body. For list A at indent 1, B at 2, then A
    // again, B ends up inside A's first item and the third block is A's second.
    XMLElement listItemFor(const QTextList* list)
    {
        const int indent = list->format().indent();
        qsizetype found = -1;
        for (qsizetype index = 0; index < m_lists.size(); ++index) {
            if (m_lists[index].list == list) {
                found = index;
                break;
            }
        }
        if (found >= 0) {
            popLists(found + 1);
        } else {
            // A different list at the same indent is not a continuation, so it closes the open one
            // and becomes its sibling.
            while (!m_lists.isEmpty() && m_lists.last().list->format().indent() >= indent) {
                popLists(m_lists.size() - 1);
            }
            const QTextListFormat::Style style = list->format().style();
            const bool ordered = style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
                                 style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman ||
                                 style == QTextListFormat::ListUpperRoman;
            XMLElement parent = m_body;
            if (!m_lists.isEmpty()) {
                if (m_lists.last().lastItem.isNull()) {
                    m_lists.last().lastItem = m_lists.last().element.addChildElement(QStringLiteral("li"));
                }
                parent = m_lists.last().lastItem;
            }
            m_lists.append({list, parent.addChildElement(ordered ? QStringLiteral("ol") : QStringLiteral("ul")), {}});
        }
        OpenList& open = m_lists.last();
        // An item can be judged only once the next one begins, as a nested list may still be added
        // to it; an item that holds one is kept.
        if (!open.lastItem.isNull()) {
            dropIfEmpty(open.lastItem);
        }
        open.lastItem = open.element.addChildElement(QStringLiteral("li"));
        return open.lastItem;
    }

    // An empty list item (a Return in a list and nothing typed) is dropped: readers would show a
    // marker with nothing beside it, and checkers trim it; a list left without items goes with it.
    void popLists(qsizetype count)
    {
        // Works from the innermost list outwards, so an item whose nested list has just been
        // detached can be found empty in its turn.
        while (m_lists.size() > count) {
            OpenList& open = m_lists.last();
            if (!open.lastItem.isNull()) {
                dropIfEmpty(open.lastItem);
            }
            if (open.element.childCount() == 0) {
                open.element.detach();
            }
            m_lists.removeLast();
        }
    }

    void endLists() { popLists(0); }

    void endParagraph()
    {
        if (!m_paragraph.isNull()) {
            dropIfEmpty(m_paragraph);
        }
        // The null element is the sign that no paragraph is open; the next plain block then starts
        // a new p.
        m_paragraph = XMLElement();
        m_leadingBreak = false;
    }

    // An element holding nothing but breaks and white space is dropped.
    // A block of a paragraph: no divider, list item or heading.
    static bool isPlainBlock(const QTextBlock& block)
    {
        const QTextBlockFormat format = block.blockFormat();
        return !isDividerBlock(format) && block.textList() == nullptr && format.headingLevel() == 0;
    }

    // Looks at the direct children only. Any element but br keeps the parent, be it an image, a
    // link, a style or a nested list, and so does one character that is not HTML space, such as a
    // no-break space.
    static void dropIfEmpty(XMLElement& element)
    {
        for (XMLNode child = element.childAt(0); !child.isNull(); child = child.nextSibling()) {
            if (child.kind() == XMLNode::Kind::Element && child.name() != QLatin1String("br")) {
                return;
            }
            if (child.kind() == XMLNode::Kind::Text) {
                const QString text = child.stringValue();
                for (const QChar character : text) {
                    if (!isHTMLSpace(character.unicode())) {
                        return;
                    }
                }
            }
        }
        element.detach();
    }

    static void addBreak(XMLElement& parent)
    {
        XMLElement lineBreak = parent.addChildElement(QStringLiteral("br"));
        lineBreak.setUsesCompactEmptyForm(true);
    }

    QVariantMap linkAttributes(const QTextCharFormat& format) const
    {
        const QVariant stored = format.property(RichTextProperty::LinkAttributes);
        // A link that came from HTML keeps exactly its own attributes. Only a link without a
        // stored map gets href from the format and the default rel and target, each if not empty.
        if (stored.isValid()) {
            return stored.toMap();
        }
        QVariantMap attributes{{RichTextProperty::HrefKey, format.anchorHref()}};
        if (!m_options.defaultLinkRel.isEmpty()) {
            attributes.insert(RichTextProperty::RelKey, m_options.defaultLinkRel);
        }
        if (!m_options.defaultLinkTarget.isEmpty()) {
            attributes.insert(RichTextProperty::TargetKey, m_options.defaultLinkTarget);
        }
        return attributes;
    }

    XMLElement openElement(XMLElement& parent, const Open& open) const
    {
        switch (open.style) {
        case Style::Link: {
            XMLElement link = parent.addChildElement(QStringLiteral("a"));
            // The keys are taken in this fixed order and not in that of the map, so equal links
            // are written alike. A key missing from the map gives no attribute.
            for (const QString& key : {RichTextProperty::HrefKey, RichTextProperty::TitleKey,
                                       RichTextProperty::TargetKey, RichTextProperty::RelKey}) {
                const auto it = open.link.constFind(key);
                if (it != open.link.constEnd()) {
                    link.setAttribute(key, it->toString());
                }
            }
            return link;
        }
        case Style::Bold:
            return parent.addChildElement(m_options.preferStrong ? QStringLiteral("strong") : QStringLiteral("b"));
        case Style::Italic:
            return parent.addChildElement(m_options.preferEmphasis ? QStringLiteral("em") : QStringLiteral("i"));
        case Style::Underline:
            return parent.addChildElement(QStringLiteral("u"));
        case Style::Strike:
            return parent.addChildElement(QStringLiteral("del"));
        }
        return {};
    }

    // Turns each fragment into a list of styles in a fixed nesting order, link outermost, then
    // keeps the elements it shares with the fragment before and opens only the rest. For a bold
    // "a", a bold italic "b" and an italic "c", the em of b goes inside the strong of a, and c
    // gets a new em beside it.
    void writeInline(XMLElement& parent, const QTextBlock& block, bool linksOnly)
    {
        QList<Open> stack;
        QList<Open> desired;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            desired.clear();
            // Stored attributes also count, so a link whose href is present but empty is still
            // written as a link.
            const bool isLink = format.isAnchor() && (!format.anchorHref().isEmpty() ||
                                                      format.hasProperty(RichTextProperty::LinkAttributes));
            if (isLink) {
                desired.append({Style::Link, linkAttributes(format), {}});
            }
            if (!linksOnly) {
                if (format.fontWeight() >= QFont::DemiBold) {
                    desired.append({Style::Bold, {}, {}});
                }
                if (format.fontItalic()) {
                    desired.append({Style::Italic, {}, {}});
                }
                // Links are not shown underlined; underlining inside a link stays plain.
                if (!isLink && (format.fontUnderline() || format.underlineStyle() != QTextCharFormat::NoUnderline)) {
                    desired.append({Style::Underline, {}, {}});
                }
                if (format.fontStrikeOut()) {
                    desired.append({Style::Strike, {}, {}});
                }
            }
            qsizetype common = 0;
            // Only a common start can stay open, because elements must nest. Two links are the
            // same only if all their attributes agree, so neighbours with different targets stay
            // apart.
            while (common < stack.size() && common < desired.size() && stack[common].style == desired[common].style &&
                   (stack[common].style != Style::Link || stack[common].link == desired[common].link)) {
                ++common;
            }
            // The elements are already attached to the tree, so closing one just means taking it
            // off the stack.
            stack.resize(common);
            // Spaces alone open no style element: an HTML reader shows a styled space as any other,
            // and an element holding only white space is one that checkers trim. A link made of a
            // space is still a link.
            const QString text = fragment.text();
            if (isOnlySpaces(text)) {
                // With bold "a" open, a bold italic space shares one style, so the list is cut
                // from two to one and the space goes into the strong. A space that begins a link
                // keeps the link alone, without the styles inside it.
                const bool opensLink = common == 0 && !desired.isEmpty() && desired.first().style == Style::Link;
                desired.resize(opensLink ? 1 : common);
            }
            for (qsizetype index = common; index < desired.size(); ++index) {
                XMLElement container = stack.isEmpty() ? parent : stack.last().element;
                Open open = desired[index];
                open.element = openElement(container, open);
                stack.append(open);
            }
            XMLElement target = stack.isEmpty() ? parent : stack.last().element;
            writeText(target, text, format);
        }
    }

    // Tests for the plain space only. A no-break space, a line separator or an image character
    // counts as content and may open style elements.
    static bool isOnlySpaces(const QString& text)
    {
        for (const QChar character : text) {
            if (character != u' ') {
                return false;
            }
        }
        return true;
    }

    // Cuts the text at separators and image characters and adds the pieces between them: "ab",
    // line separator, "c" gives the text ab, a br and the text c. The format describes the whole
    // fragment, so it holds for each image character in it.
    static void writeText(XMLElement& target, const QString& text, const QTextCharFormat& format)
    {
        qsizetype start = 0;
        const auto flush = [&](qsizetype end) {
            // Prevents empty text nodes when two special characters meet or one stands at the
            // start or the end.
            if (end > start) {
                target.addText(text.mid(start, end - start));
            }
        };
        for (qsizetype index = 0; index < text.size(); ++index) {
            const QChar character = text[index];
            if (character == QChar::LineSeparator || character == QChar::ParagraphSeparator) {
                flush(index);
                addBreak(target);
                start = index + 1;
            } else if (character == QChar::ObjectReplacementCharacter) {
                flush(index);
                // An image character whose format yields no attachment is left out of the output,
                // as the character itself means nothing in HTML.
                if (auto attachment = NVLHTMLImageAttachment::fromFormat(format)) {
                    target.addChild(attachment->imgElement());
                }
                start = index + 1;
            }
        }
        flush(text.size());
    }

    const QTextDocument& m_document;
    const RichTextExportOptions& m_options;
    XMLElement m_body;
    // The p that plain lines are being added to, or null when the next one has to start its own.
    XMLElement m_paragraph;
    // Set by an empty first line, until the paragraph after it has written the break.
    bool m_leadingBreak = false;
    QList<OpenList> m_lists;
};

} // namespace

QString bodyHTMLString(const QTextDocument& document, const RichTextExportOptions& options)
{
    Exporter exporter(document, options);
    return exporter.run();
}

// Deletes each divider block, with any text typed into it, as one undo step. A document without
// dividers returns early and gets no edit at all.
void removeDividers(QTextDocument& document)
{
    // Positions are collected first and not blocks, because a block handle may not stay valid
    // across the edits below.
    QList<int> positions;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (isDividerBlock(block.blockFormat())) {
            positions.append(block.position());
        }
    }
    if (positions.isEmpty()) {
        return;
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From last to first, so the positions not yet handled stay correct. It also means that the
    // block after the current one is never a divider itself.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        const QTextBlock block = document.findBlock(*it);
        const QTextBlock next = block.next();
        if (block.previous().isValid()) {
            // Joined to the line before, which keeps its own format.
            cursor.setPosition(block.position() - 1);
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else if (next.isValid()) {
            // Read before the removal, while the next block still exists, and set again
            // afterwards, so the joined line looks like that block whichever format survives the
            // join.
            const QTextBlockFormat nextFormat = next.blockFormat();
            const QTextCharFormat nextCharFormat = next.charFormat();
            cursor.setPosition(block.position());
            cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cursor.setBlockFormat(nextFormat);
            cursor.setBlockCharFormat(nextCharFormat);
        } else {
            // The only block cannot be removed, so it is emptied, and resetting its format takes
            // away the property that made it a divider.
            cursor.setPosition(block.position());
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            cursor.setBlockFormat(QTextBlockFormat());
        }
    }
    cursor.endEditBlock();
}

} // namespace RichTextDocument
