#include "platform/xml/XMLTreeCleaner.h"

#include "platform/xml/XMLTree.h"

#include <QStringConverter>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>

namespace nvl {

namespace {

const char* const CDATAEnd = "]]>";

// What a byte can start, for the scans below: most bytes start nothing worth a look.
enum ByteClass : unsigned char {
    Plain,
    // NUL, or a control character other than tab, line feed and carriage return.
    Control,
    // The first byte of U+FFFE and U+FFFF (and of other characters).
    ThreeByteLead,
    // The first byte of a "]]>".
    Bracket,
};

constexpr std::array<ByteClass, 256> ByteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int byte = 0; byte < 0x20; ++byte) {
        classes[byte] = (byte == '\t' || byte == '\n' || byte == '\r') ? Plain : Control;
    }
    classes[0xEF] = ThreeByteLead;
    classes[']'] = Bracket;
    return classes;
}();

// The index of the first byte of text[from, length) that is not Plain; length when there is none.
// Sixteen bytes at a time with SSE2: the scans take 2 ms instead of 7 of feedxml_bench's "ratio write" (writer ~50 ms).
qsizetype firstByteToCheck(const unsigned char* text, qsizetype from, qsizetype length)
{
    qsizetype index = from;
#if defined(__SSE2__)
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i lead = _mm_set1_epi8(char(0xEF));
    const __m128i bracket = _mm_set1_epi8(']');
    for (; length - index >= 16; index += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + index));
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes);
        const __m128i allowed =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, tab),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn)));
        const __m128i marked = _mm_or_si128(_mm_andnot_si128(allowed, control),
                                            _mm_or_si128(_mm_cmpeq_epi8(bytes, lead), _mm_cmpeq_epi8(bytes, bracket)));
        if (const int mask = _mm_movemask_epi8(marked); mask != 0) {
            return index + __builtin_ctz(unsigned(mask));
        }
    }
#endif
    for (; index < length; ++index) {
        if (ByteClasses[text[index]] != Plain) {
            return index;
        }
    }
    return length;
}

// The length of the UTF-8 sequence at text that XML 1.0 does not allow: control characters other
// than tab, line feed and carriage return, and U+FFFE and U+FFFF. 0 for an allowed character.
// Qt's UTF-8 never holds surrogates, and libxml2 has already refused malformed sequences.
inline int disallowedLength(const unsigned char* text)
{
    switch (ByteClasses[text[0]]) {
    case Control:
        return 1;
    case ThreeByteLead:
        return (text[1] == 0xBF && (text[2] == 0xBE || text[2] == 0xBF)) ? 3 : 0;
    default:
        return 0;
    }
}

struct ScanResult {
    bool hasDisallowed = false;
    bool hasCDATAEnd = false;
};

// One pass over `length` bytes (which are followed by a NUL, as in libxml2 and QByteArray).
ScanResult scan(const unsigned char* text, qsizetype length)
{
    ScanResult result;
    for (qsizetype index = firstByteToCheck(text, 0, length); index < length;
         index = firstByteToCheck(text, index + 1, length)) {
        const unsigned char* const cursor = text + index;
        if (ByteClasses[*cursor] == Bracket) {
            result.hasCDATAEnd = result.hasCDATAEnd || (cursor[1] == ']' && cursor[2] == '>');
        } else {
            result.hasDisallowed = result.hasDisallowed || disallowedLength(cursor) > 0;
        }
    }
    return result;
}

// Drops the characters XML 1.0 does not allow from the NUL-terminated text in place; answers the
// new length (the text stays NUL-terminated).
qsizetype removeDisallowedCharacters(unsigned char* text, qsizetype length)
{
    unsigned char* kept = text;
    for (const unsigned char* cursor = text; cursor < text + length;) {
        const int disallowed = disallowedLength(cursor);
        if (disallowed > 0) {
            cursor += disallowed;
            continue;
        }
        *kept++ = *cursor++;
    }
    *kept = '\0';
    return kept - text;
}

void cleanContent(xmlNode* node)
{
    // Cleaned in a copy: setting the content lets libxml2 settle how the node keeps its text.
    const int length = xmlStrlen(node->content);
    QByteArray cleaned(reinterpret_cast<const char*>(node->content), length);
    cleaned.truncate(removeDisallowedCharacters(reinterpret_cast<unsigned char*>(cleaned.data()), length));
    xmlNodeSetContentLen(node, XMLTree::characters(cleaned), int(cleaned.size()));
}

// The pieces of a CDATA text such that no piece holds "]]>": each cut falls between "]]" and ">".
QList<QByteArray> CDATAPieces(const QByteArray& text)
{
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (qsizetype found = text.indexOf(CDATAEnd); found >= 0; found = text.indexOf(CDATAEnd, found + 1)) {
        pieces.append(text.mid(start, found + 2 - start));
        start = found + 2;
    }
    pieces.append(start == 0 ? text : text.mid(start));
    return pieces;
}

// Answers the last piece.
xmlNode* splitCDATA(xmlNode* node)
{
    if (node->content == nullptr || xmlStrstr(node->content, reinterpret_cast<const xmlChar*>(CDATAEnd)) == nullptr) {
        return node;
    }
    const QList<QByteArray> pieces = CDATAPieces(QByteArray(reinterpret_cast<const char*>(node->content)));
    xmlNodeSetContentLen(node, XMLTree::characters(pieces.first()), int(pieces.first().size()));
    xmlNode* previous = node;
    for (qsizetype index = 1; index < pieces.size(); ++index) {
        xmlNode* piece =
            xmlNewCDataBlock(node->doc, XMLTree::characters(pieces.at(index)), int(pieces.at(index).size()));
        if (piece == nullptr) {
            return previous;
        }
        // Adding a CDATA section after another never merges them (only text nodes merge).
        if (xmlNode* added = xmlAddNextSibling(previous, piece)) {
            previous = added;
        } else {
            xmlFreeNode(piece);
            return previous;
        }
    }
    return previous;
}

// Cleaners living on this thread: while there is one, appendCDATA marks what it adds.
thread_local int livingCleaners = 0;

void appendCleanCDATA(xmlNode* parent, xmlNode* section)
{
    if (livingCleaners > 0) {
        XMLTree::setMark(section, XMLTree::CleanMark, true);
    }
    XMLTree::appendUnlinked(parent, section);
}

} // namespace

XMLTreeCleaner::XMLTreeCleaner(Purpose purpose) : m_purpose(purpose)
{
    ++livingCleaners;
}

XMLTreeCleaner::~XMLTreeCleaner()
{
    --livingCleaners;
}

xmlNode* XMLTreeCleaner::lastChild(const XMLElement& parent)
{
    return parent.m_node != nullptr ? parent.m_node->last : nullptr;
}

void XMLTreeCleaner::cleanChildrenAfter(const XMLElement& parent, xmlNode* previousLast)
{
    if (parent.m_node == nullptr) {
        return;
    }
    for (xmlNode* node = previousLast != nullptr ? previousLast->next : parent.m_node->children; node != nullptr;
         node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            ++m_nodes;
            node = cleanLeaf(node);
            continue;
        }
        cleanSubtree(node);
        // The final pass skips it.
        XMLTree::setMark(node, XMLTree::CleanMark, true);
    }
}

void XMLTreeCleaner::clean(const XMLNode& node)
{
    if (node.m_node != nullptr) {
        cleanSubtree(node.m_node);
    }
}

Result<QByteArray> XMLTreeCleaner::data(const XMLDocument& document, bool prettyPrint)
{
    clean(document);
    XMLOutputOptions options = prettyPrint ? XMLOutputOption::PrettyPrint : XMLOutputOption::None;
    // The passes have given every empty element that is to be written with a start and an end tag
    // a child already: what is empty now is written self-closing.
    if (m_purpose == Purpose::Writing) {
        options |= XMLOutputOption::CompactEmptyElements;
    }
    return document.XMLData(options, expectedSize());
}

void XMLTreeCleaner::cleanTree(const XMLNode& node)
{
    XMLTreeCleaner cleaner;
    cleaner.m_trustMarks = false;
    cleaner.clean(node);
}

void XMLTreeCleaner::appendCDATA(const XMLElement& element, const QString& text)
{
    xmlNode* parent = element.m_node;
    if (parent == nullptr) {
        return;
    }
    // Converted straight into the memory the section keeps and cleaned there: one conversion, one
    // pass, no copy, and usually nothing to change.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype room = encoder.requiredSpace(text.size()) + 1;
    auto* bytes = static_cast<unsigned char*>(xmlMalloc(size_t(room)));
    if (bytes == nullptr) {
        return;
    }
    qsizetype length =
        reinterpret_cast<unsigned char*>(encoder.appendToBuffer(reinterpret_cast<char*>(bytes), text)) - bytes;
    bytes[length] = '\0';
    const ScanResult found = scan(bytes, length);
    if (found.hasDisallowed) {
        length = removeDisallowedCharacters(bytes, length);
    }
    if (found.hasCDATAEnd) {
        const QByteArray utf8(reinterpret_cast<const char*>(bytes), length);
        xmlFree(bytes);
        for (const QByteArray& piece : CDATAPieces(utf8)) {
            if (xmlNode* section = xmlNewCDataBlock(parent->doc, XMLTree::characters(piece), int(piece.size()))) {
                appendCleanCDATA(parent, section);
            }
        }
        return;
    }
    // UTF-8 takes up to three bytes for each UTF-16 unit; the rest is given back (in place).
    if (room - length > 64) {
        if (auto* shrunk = static_cast<unsigned char*>(xmlRealloc(bytes, size_t(length + 1)))) {
            bytes = shrunk;
        }
    }
    xmlNode* section = xmlNewCDataBlock(parent->doc, nullptr, 0);
    if (section == nullptr) {
        xmlFree(bytes);
        return;
    }
    section->content = bytes;
    appendCleanCDATA(parent, section);
}

QString XMLTreeCleaner::stringWithXMLCharacters(const QString& text)
{
    const auto disallowed = [](QChar character) {
        const char16_t code = character.unicode();
        return code < 0x20 ? (code != u'\t' && code != u'\n' && code != u'\r') : (code == 0xFFFE || code == 0xFFFF);
    };
    const auto first = std::find_if(text.cbegin(), text.cend(), disallowed);
    if (first == text.cend()) {
        return text;
    }
    QString cleaned;
    cleaned.reserve(text.size());
    cleaned.append(text.constData(), first - text.cbegin());
    for (auto character = first; character != text.cend(); ++character) {
        if (!disallowed(*character)) {
            cleaned.append(*character);
        }
    }
    return cleaned;
}

// Cleans a text, comment, processing instruction or CDATA node; answers the last node of the
// section pieces a CDATA node was split into (the node itself otherwise).
xmlNode* XMLTreeCleaner::cleanLeaf(xmlNode* node)
{
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE: {
        const qsizetype length = node->content == nullptr ? 0 : xmlStrlen(node->content);
        m_textBytes += length;
        if (length > 0 && scan(node->content, length).hasDisallowed) {
            cleanContent(node);
        }
        return node;
    }
    case XML_CDATA_SECTION_NODE: {
        const qsizetype length = node->content == nullptr ? 0 : xmlStrlen(node->content);
        m_textBytes += length;
        if (m_trustMarks && XMLTree::hasMark(node, XMLTree::CleanMark)) {
            XMLTree::setMark(node, XMLTree::CleanMark, false);
            return node;
        }
        if (length == 0) {
            return node;
        }
        const ScanResult found = scan(node->content, length);
        if (found.hasDisallowed) {
            cleanContent(node);
        }
        return found.hasCDATAEnd ? splitCDATA(node) : node;
    }
    default:
        return node;
    }
}

// Walks the subtree in document order through the nodes' own links, without a stack.
void XMLTreeCleaner::cleanSubtree(xmlNode* top)
{
    xmlNode* node = top;
    while (node != nullptr) {
        ++m_nodes;
        xmlNode* done = node;
        if (node->type == XML_ELEMENT_NODE && m_trustMarks && XMLTree::hasMark(node, XMLTree::CleanMark)) {
            XMLTree::setMark(node, XMLTree::CleanMark, false);
        } else if (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE) {
            if (node->type == XML_ELEMENT_NODE) {
                for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
                    ++m_nodes;
                    for (xmlNode* child = attribute->children; child != nullptr; child = child->next) {
                        child = cleanLeaf(child);
                    }
                }
            }
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
            if (m_purpose == Purpose::Writing && node->type == XML_ELEMENT_NODE &&
                !XMLTree::hasMark(node, XMLTree::CompactEmptyMark)) {
                XMLTree::openEmptyElement(node);
            }
        } else {
            done = cleanLeaf(node);
        }
        while (done != top && done->next == nullptr) {
            done = done->parent;
        }
        node = done == top ? nullptr : done->next;
    }
}

qsizetype XMLTreeCleaner::expectedSize() const
{
    // The text with some to spare for escapes, and the markup around each node (tags, attribute
    // quotes, line breaks and indents come to about 13 bytes a node).
    return m_textBytes + m_textBytes / 16 + m_nodes * 16 + 4096;
}

} // namespace nvl
