/*
 * Answers an editor's questions from the arguments alone and keeps no state between calls.
 * validateCommand judges a command from its identifier, its tag number and an EditorState.
 * tagWiseSelection sends a clicked bracket to the Markdown ranges, images before links, and
 * follows a clicked "<" to a closing tag by plain searching, not by parsing. linkFromClipboard
 * tries the three clipboard forms in a fixed order, and pasteLinkTag turns such a link into an a
 * tag. An empty optional means that the function has no answer to give.
 */
#include "editorscore/SourceEditorRules.h"

#include "editorscore/SourceColoring.h"

#include <QUrl>

namespace SourceEditorRules {

namespace {

// globalMatch runs from left to right without overlaps, so the ranges come out ascending and
// disjoint, and rangeContaining may stop at its first hit.
QList<Range> matches(const QRegularExpression& pattern, const QString& text)
{
    QList<Range> ranges;
    QRegularExpressionMatchIterator iterator = pattern.globalMatch(text);
    while (iterator.hasNext()) {
        const QRegularExpressionMatch match = iterator.next();
        ranges.append({match.capturedStart(), match.capturedLength()});
    }
    return ranges;
}

std::optional<Range> rangeContaining(const QList<Range>& ranges, qsizetype position)
{
    for (const Range& range : ranges) {
        // The end is exclusive: a range at 8 of length 6 holds the positions 8 to 13.
        if (position >= range.location && position < range.location + range.length) {
            return range;
        }
    }
    return std::nullopt;
}

bool isLetter(QChar character)
{
    return character.isLetter();
}

} // namespace

const QStringList& commandIdentifiers()
{
    static const QStringList identifiers{QStringLiteral("insertLink"),          QStringLiteral("insertImage"),
                                         QStringLiteral("insertHTML"),          QStringLiteral("pasteLink"),
                                         QStringLiteral("uploadAndInsertFile"), QStringLiteral("insertLinkTag"),
                                         QStringLiteral("insertImageTag")};
    return identifiers;
}

// An unknown identifier gives std::nullopt and a known but disabled one gives false, so a caller
// can tell the two apart.
std::optional<bool> validateCommand(const QString& identifier, int tag, const EditorState& state)
{
    if (!commandIdentifiers().contains(identifier)) {
        return std::nullopt;
    }
    if (!state.editable) {
        return false;
    }
    if (identifier == QLatin1String("insertLink")) {
        return state.delegateInsertsLinks;
    }
    if (identifier == QLatin1String("insertImage")) {
        return state.delegateInsertsImages;
    }
    if (identifier == QLatin1String("insertHTML")) {
        // The code must name a known tag; Markdown mode also asks that the tag suits Markdown.
        return NVLHTMLTag::tagWithCode(tag).has_value() &&
               (!state.useMarkdown || NVLHTMLTag::tagCodeAppropriateForMarkdown(tag));
    }
    if (identifier == QLatin1String("pasteLink")) {
        return state.clipboardHasLink;
    }
    if (identifier == QLatin1String("uploadAndInsertFile")) {
        return state.canUploadFile;
    }
    if (identifier == QLatin1String("insertLinkTag")) {
        // With 3 recent links the tags 0 to 2 are enabled, and with none no tag is.
        return tag >= 0 && tag < state.recentLinkCount;
    }
    // The membership test at the top leaves only one identifier for this line. A new entry in
    // commandIdentifiers() needs a branch of its own above, or it would be judged as an image
    // index.
    return tag >= 0 && tag < state.recentImageCount; // insertImageTag
}

QList<Range> markdownImageRanges(QStringView text)
{
    return matches(SourceColoring::markdownImagePattern(), text.toString());
}

QList<Range> markdownLinkRanges(QStringView text)
{
    // The images are blanked first so that the link pattern cannot match inside one.
    QString blanked = text.toString();
    // Each image gives way to as many zeros as it has characters, so later offsets still fit the
    // original text. In "![a](b) [c](d)" the first 7 characters become zeros and the link is found
    // at 8 with length 6.
    for (const Range& image : markdownImageRanges(text)) {
        blanked.replace(image.location, image.length, QString(image.length, QLatin1Char('0')));
    }
    return matches(SourceColoring::markdownLinkPattern(), blanked);
}

std::optional<Range> tagWiseSelection(QStringView text, qsizetype position, bool useMarkdown)
{
    const qsizetype length = text.size();
    // The last character selects nothing tag-wise, which also covers an empty text.
    if (position < 0 || position + 1 >= length) {
        return std::nullopt;
    }
    const QChar clicked = text[position];
    if (useMarkdown && QStringView(u"![]()").contains(clicked)) {
        // Images are asked first, as a bracket inside one belongs to the whole image.
        if (auto image = rangeContaining(markdownImageRanges(text), position)) {
            return image;
        }
        return rangeContaining(markdownLinkRanges(text), position);
    }
    if (clicked != QLatin1Char('<')) {
        return std::nullopt;
    }
    const qsizetype end = text.indexOf(QLatin1Char('>'), position);
    // A tag that is still open at the end of the text selects everything from the click onwards.
    if (end < 0) {
        return Range{position, length - position};
    }
    const QStringView tag = text.mid(position, end - position + 1);
    // A self-closing tag or an end tag has no partner to look for, so it is selected alone.
    if (tag.endsWith(u"/>") || (tag.size() > 1 && tag[1] == QLatin1Char('/'))) {
        return Range{position, tag.size()};
    }
    qsizetype nameEnd = 1;
    while (nameEnd < tag.size() && tag[nameEnd] != QLatin1Char(' ') && tag[nameEnd] != QLatin1Char('\t') &&
           tag[nameEnd] != QLatin1Char('>')) {
        ++nameEnd;
    }
    if (nameEnd >= tag.size()) {
        return std::nullopt;
    }
    // For "<a href>" nameEnd stops at the space, at 2, and the name is "a".
    const QStringView name = tag.mid(1, nameEnd - 1);
    // The first later tag of the same name, start or end, closes the selection; nesting is not
    // counted.
    qsizetype from = end + 1;
    while (from < length) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), from);
        if (open < 0) {
            return std::nullopt;
        }
        const qsizetype close = text.indexOf(QLatin1Char('>'), open);
        if (close < 0) {
            return std::nullopt;
        }
        QStringView inner = text.mid(open + 1, close - open); // through the ">"
        if (inner.startsWith(QLatin1Char('/'))) {
            inner = inner.mid(1);
        }
        // The name is read from the first letter up to the first space, slash or ">". In
        // "<b>x</b>" the second tag gives "b>" once its slash is dropped, so letter is 0,
        // terminator is 1 and the name is "b".
        qsizetype letter = 0;
        while (letter < inner.size() && !isLetter(inner[letter])) {
            ++letter;
        }
        qsizetype terminator = 0;
        while (terminator < inner.size() && !QStringView(u" />").contains(inner[terminator])) {
            ++terminator;
        }
        // Without a letter this "<" starts no tag, as in "<3>", so the search resumes just behind
        // it and not behind the ">".
        if (letter >= inner.size() || terminator >= inner.size()) {
            from = open + 1;
            continue;
        }
        if (terminator < letter) {
            from = close + 1;
            continue;
        }
        // The comparison is case-sensitive, so "<B>" does not close "<b>". For "<b>x</b>" clicked
        // at 0, close is 7 and the range is 0 with length 8.
        if (inner.mid(letter, terminator - letter) == name) {
            return Range{position, close - position + 1};
        }
        from = close + 1;
    }
    return std::nullopt;
}

std::optional<ClipboardLink> linkFromClipboard(const ClipboardContents& contents)
{
    if (!contents.mozURL.isEmpty()) {
        const QStringList lines = contents.mozURL.split(QLatin1Char('\n'));
        // value() gives an empty string for a line that is not there, so a missing title is just
        // empty. trimmed() also removes a carriage return left by the split.
        const QString address = lines.value(0).trimmed();
        if (!address.isEmpty()) {
            return ClipboardLink{address, lines.value(1).trimmed()};
        }
    }
    for (const QString& line : contents.uriList.split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        // Blank lines and "#" comment lines of a URI list are passed over.
        if (entry.isEmpty() || entry.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QUrl url(entry, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            return ClipboardLink{url.toString(QUrl::FullyEncoded), {}};
        }
        // Only the first real entry counts. If it is no URL with a scheme, the plain text is tried
        // next, not the following entries.
        break;
    }
    QString text = contents.plainText.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.startsWith(QLatin1String("www."))) {
        text = QStringLiteral("http://%1").arg(text);
    }
    // Only an address of the web becomes a link: any other text is no link to paste.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    return ClipboardLink{url.toString(QUrl::FullyEncoded), {}};
}

NVLHTMLTag pasteLinkTag(const ClipboardLink& link, const QString& defaultTarget, const QString& defaultRel,
                        bool selectionEmpty)
{
    NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
    // The order names just the attributes that are set: href first, then target and rel where
    // their defaults are not empty.
    QStringList order{QStringLiteral("href")};
    tag.setAttribute(QStringLiteral("href"), link.address);
    if (!defaultTarget.isEmpty()) {
        tag.setAttribute(QStringLiteral("target"), defaultTarget);
        order.append(QStringLiteral("target"));
    }
    if (!defaultRel.isEmpty()) {
        tag.setAttribute(QStringLiteral("rel"), defaultRel);
        order.append(QStringLiteral("rel"));
    }
    tag.setAttributeOrder(order);
    // With a selection the tag is left without a value, so the title cannot take the place of the
    // selected text.
    if (!link.title.isEmpty() && selectionEmpty) {
        tag.setValue(link.title);
    }
    return tag;
}

} // namespace SourceEditorRules
