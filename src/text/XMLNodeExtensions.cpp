/*
 * Builds elements and attributes, with or without a name prefix, finds a child by name, and joins
 * and splits prefixed names. The prefixed builders all get their names from nodeNameWithPrefix,
 * which only joins text: no namespace is declared here. Resolving entities in element text is a
 * separate step that runs only when elementWithName is asked for it.
 */
#include "text/XMLNodeExtensions.h"

namespace {

// Replaces "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and decimal or hexadecimal character
// references; anything else after "&" is kept as it stands.
QString resolvePredefinedEntities(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    while (position < text.size()) {
        const QChar character = text.at(position);
        if (character != QLatin1Char('&')) {
            result.append(character);
            ++position;
            continue;
        }
        const qsizetype semicolon = text.indexOf(QLatin1Char(';'), position + 1);
        // With no semicolon left, no later "&" can start a reference either, so the rest is copied
        // in one go.
        if (semicolon < 0) {
            result.append(text.mid(position));
            break;
        }
        // The text between "&" and ";": for "&lt;" at position 0 the semicolon is at 3, and mid(1,
        // 2) gives "lt".
        const QString reference = text.mid(position + 1, semicolon - position - 1);
        QString replacement;
        if (reference == QLatin1String("amp"))
            replacement = QStringLiteral("&");
        else if (reference == QLatin1String("lt"))
            replacement = QStringLiteral("<");
        else if (reference == QLatin1String("gt"))
            replacement = QStringLiteral(">");
        else if (reference == QLatin1String("quot"))
            replacement = QStringLiteral("\"");
        else if (reference == QLatin1String("apos"))
            replacement = QStringLiteral("'");
        else if (reference.size() > 1 && reference.at(0) == QLatin1Char('#')) {
            // toUInt clears this flag for an empty, malformed or overflowing number, so "&#x;"
            // stays as it is. "&#x41;" is read in base 16 and "&#65;" in base 10, and both give
            // "A".
            bool valid = false;
            const bool hexadecimal = reference.at(1) == QLatin1Char('x') || reference.at(1) == QLatin1Char('X');
            const uint codePoint =
                hexadecimal ? reference.mid(2).toUInt(&valid, 16) : reference.mid(1).toUInt(&valid, 10);
            // Only characters XML allows: no NUL or other C0 controls, no surrogates.
            const bool allowed = codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD ||
                                 (codePoint >= 0x20 && codePoint <= 0xD7FF) ||
                                 (codePoint >= 0xE000 && codePoint <= 0xFFFD) ||
                                 (codePoint >= 0x10000 && codePoint <= 0x10FFFF);
            if (valid && allowed) {
                // fromUcs4 is needed because a code point above 0xFFFF takes two UTF-16 code
                // units, more than one QChar holds.
                const char32_t value = codePoint;
                replacement = QString::fromUcs4(&value, 1);
            }
        }
        // A null replacement means the reference wasn't recognised. Only the "&" is copied and
        // scanning resumes right after it, since a real reference may lie before the same
        // semicolon: in "a & b &lt; c" the first "&" pairs with the semicolon of "&lt;", is kept,
        // and "&lt;" is still resolved afterwards.
        if (replacement.isNull()) {
            result.append(character);
            ++position;
            continue;
        }
        result.append(replacement);
        // Continuing after the semicolon means the inserted character is never scanned again:
        // "&amp;lt;" becomes "&lt;", not "<".
        position = semicolon + 1;
    }
    return result;
}

} // namespace

namespace XMLNodeExtensions {

nvl::XMLElement elementWithPrefix(const QString& prefix, const QString& name)
{
    return nvl::XMLElement::create(StringExtensions::nodeNameWithPrefix(prefix, name));
}

nvl::XMLElement elementWithPrefix(const QString& prefix, const QString& name, const QString& stringValue)
{
    nvl::XMLElement element = elementWithPrefix(prefix, name);
    element.addText(stringValue);
    return element;
}

nvl::XMLNode attributeWithPrefix(const QString& prefix, const QString& name, const QString& stringValue)
{
    return nvl::XMLNode::attribute(StringExtensions::nodeNameWithPrefix(prefix, name), stringValue);
}

nvl::XMLElement emptyElementWithName(const QString& name)
{
    // Both builders of empty elements come through here, so the compact form is set in one place.
    nvl::XMLElement element = nvl::XMLElement::create(name);
    element.setUsesCompactEmptyForm(true);
    return element;
}

nvl::XMLElement emptyElementWithPrefix(const QString& prefix, const QString& name)
{
    return emptyElementWithName(StringExtensions::nodeNameWithPrefix(prefix, name));
}

nvl::XMLElement elementWithName(const QString& name, const QString& stringValue, bool resolvingEntities)
{
    // When resolving, "a &amp; b" is stored as "a & b"; otherwise the string is passed on with its
    // "&amp;" untouched.
    return nvl::XMLElement::create(name, resolvingEntities ? resolvePredefinedEntities(stringValue) : stringValue);
}

nvl::XMLNode firstChildForName(const nvl::XMLNode& node, const QString& name)
{
    // An empty name finds nothing, so it can't match a node that has no name.
    if (name.isEmpty())
        return {};
    // Looks at direct children only, in document order. Text, CDATA and comments are skipped
    // before names are compared, but other kinds are not, so the result isn't certain to be an
    // element.
    for (nvl::XMLNode child = node.childAt(0); !child.isNull(); child = child.nextSibling()) {
        const nvl::XMLNode::Kind kind = child.kind();
        if (kind == nvl::XMLNode::Kind::Text || kind == nvl::XMLNode::Kind::CDATA ||
            kind == nvl::XMLNode::Kind::Comment)
            continue;
        if (child.name() == name)
            return child;
    }
    return {};
}

} // namespace XMLNodeExtensions

namespace StringExtensions {

QString nodeNameWithPrefix(const QString& prefix, const QString& name)
{
    return prefix + QLatin1Char(':') + name;
}

bool hasNamespacePrefix(const QString& text, const QString& prefix)
{
    // The colon is part of the test, so the prefix "a" doesn't match "ab:c".
    return text.startsWith(prefix + QLatin1Char(':'), Qt::CaseSensitive);
}

// No value means the prefix was not there, which differs from an empty string, the result when
// nothing follows the colon. The extra 1 skips the colon: "ab:c" without "ab" is mid(3), or "c".
std::optional<QString> nodeNameWithoutPrefix(const QString& text, const QString& prefix)
{
    if (!hasNamespacePrefix(text, prefix))
        return std::nullopt;
    return text.mid(prefix.size() + 1);
}

} // namespace StringExtensions
