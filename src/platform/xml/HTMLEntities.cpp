#include "platform/xml/HTMLEntities.h"

#include <libxml/HTMLparser.h>

#include <QSet>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace nvl::HTMLEntities {

namespace {

// Longer than any name of HTML 4 ("thetasym" has eight letters).
constexpr qsizetype MaximumNameLength = 16;

bool isNameCharacter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9');
}

bool isSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r';
}

char32_t predefinedCodePoint(QByteArrayView name)
{
    static constexpr std::pair<std::string_view, char32_t> Predefined[] = {
        {"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}};
    const std::string_view text(name.data(), size_t(name.size()));
    for (const auto& [predefinedName, character] : Predefined) {
        if (text == predefinedName) {
            return character;
        }
    }
    return 0;
}

// The name of the reference that starts with the "&" at `position`: its letters and digits up to
// the ";", which must follow. Empty for character references and stray ampersands.
QByteArrayView referenceName(const char* position, const char* end)
{
    const char* nameStart = position + 1;
    const char* nameEnd = nameStart;
    while (nameEnd < end && nameEnd - nameStart <= MaximumNameLength && isNameCharacter(*nameEnd)) {
        ++nameEnd;
    }
    if (nameEnd == nameStart || nameEnd == end || *nameEnd != ';') {
        return {};
    }
    return QByteArrayView(nameStart, nameEnd - nameStart);
}

// The character the reference is rewritten to; 0 to leave it.
char32_t replacement(QByteArrayView name, References references, const QSet<QByteArray>& declared)
{
    if (const char32_t predefined = predefinedCodePoint(name); predefined != 0) {
        return references == References::HTMLAndXML ? predefined : 0;
    }
    return declared.contains(name.toByteArray()) ? 0 : codePoint(name);
}

bool startsWith(const char* position, const char* end, std::string_view prefix)
{
    return end - position >= qsizetype(prefix.size()) && std::memcmp(position, prefix.data(), prefix.size()) == 0;
}

// Just past the first `marker` at or after `position`; the end when there is none.
const char* past(const char* position, const char* end, std::string_view marker)
{
    const char* found = std::search(position, end, marker.begin(), marker.end());
    return found == end ? end : found + marker.size();
}

// Whether any ampersand in the text starts a reference to rewrite, ignoring context and the
// document's own declarations: most documents have none, and memchr finds that out quickly.
bool mayNeedRewriting(const char* begin, const char* end, References references)
{
    const QSet<QByteArray> noDeclarations;
    for (const char* position = begin;
         (position = static_cast<const char*>(std::memchr(position, '&', size_t(end - position)))) != nullptr;
         ++position) {
        if (const QByteArrayView name = referenceName(position, end);
            !name.isEmpty() && replacement(name, references, noDeclarations) != 0) {
            return true;
        }
    }
    return false;
}

// Skips the document type declaration at `position` ("<!DOCTYPE"), collecting the names of the
// general entities its internal subset declares; answers where the declaration ends.
const char* skipDocumentType(const char* position, const char* end, QSet<QByteArray>& declared)
{
    bool inSubset = false;
    position += std::strlen("<!DOCTYPE");
    while (position < end) {
        const char character = *position;
        if (character == '"' || character == '\'') {
            const char* closing = std::find(position + 1, end, character);
            position = closing == end ? end : closing + 1;
        } else if (inSubset && startsWith(position, end, "<!--")) {
            position = past(position + 4, end, "-->");
        } else if (inSubset && startsWith(position, end, "<?")) {
            position = past(position + 2, end, "?>");
        } else if (inSubset && startsWith(position, end, "<!ENTITY")) {
            position += std::strlen("<!ENTITY");
            while (position < end && isSpace(*position)) {
                ++position;
            }
            const char* nameEnd = position;
            while (nameEnd < end && !isSpace(*nameEnd) && *nameEnd != '%') {
                ++nameEnd;
            }
            if (nameEnd > position) {
                declared.insert(QByteArray(position, nameEnd - position));
            }
            position = std::max(nameEnd, position + 1);
        } else if (character == '[' || character == ']') {
            inSubset = character == '[';
            ++position;
        } else if (character == '>' && !inSubset) {
            return position + 1;
        } else {
            ++position;
        }
    }
    return end;
}

// Past the markup that starts with the "<" at `position` when its content is no place for
// references (comment, CDATA section, processing instruction, document type); just past the "<"
// for a tag, whose attribute values are.
const char* skipMarkup(const char* position, const char* end, QSet<QByteArray>& declared)
{
    if (startsWith(position, end, "<!--")) {
        return past(position + 4, end, "-->");
    }
    if (startsWith(position, end, "<![CDATA[")) {
        return past(position + 9, end, "]]>");
    }
    if (startsWith(position, end, "<?")) {
        return past(position + 2, end, "?>");
    }
    if (startsWith(position, end, "<!DOCTYPE")) {
        return skipDocumentType(position, end, declared);
    }
    return position + 1;
}

} // namespace

char32_t codePoint(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > MaximumNameLength) {
        return 0;
    }
    char terminated[MaximumNameLength + 1];
    std::memcpy(terminated, name.data(), size_t(name.size()));
    terminated[name.size()] = '\0';
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(terminated));
    return entity != nullptr ? char32_t(entity->value) : 0;
}

QByteArray withNumericReferences(const QByteArray& xml, References references)
{
    const char* const begin = xml.constData();
    const char* const end = begin + xml.size();
    if (!mayNeedRewriting(begin, end, references)) {
        return xml;
    }
    QSet<QByteArray> declared;
    QByteArray rewritten;
    const char* copied = begin;
    const char* position = begin;
    while ((position = std::find_if(position, end, [](char c) { return c == '<' || c == '&'; })) != end) {
        if (*position == '<') {
            position = skipMarkup(position, end, declared);
            continue;
        }
        const QByteArrayView name = referenceName(position, end);
        if (name.isEmpty()) {
            ++position;
            continue;
        }
        if (const char32_t character = replacement(name, references, declared); character != 0) {
            if (rewritten.isEmpty()) {
                rewritten.reserve(xml.size() + 256);
            }
            rewritten.append(copied, position - copied);
            rewritten.append("&#").append(QByteArray::number(uint(character))).append(';');
            copied = name.data() + name.size() + 1;
        }
        position = name.data() + name.size() + 1;
    }
    if (copied == begin) {
        return xml;
    }
    rewritten.append(copied, end - copied);
    return rewritten;
}

} // namespace nvl::HTMLEntities
