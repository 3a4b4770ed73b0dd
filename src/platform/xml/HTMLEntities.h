#pragma once

#include <QByteArray>
#include <QByteArrayView>

// HTML's named character references in XML text. Feeds use "&eacute;", "&nbsp;" or "&mdash;"
// without declaring them; an XML parser must refuse such a document, and libxml2's recovery then
// drops the reference (and every named reference after the first error, XML's own included).
// Numeric character references read the same in every mode, so the text is rewritten into them
// before it is parsed, without declaring or loading anything.
namespace nvl::HTMLEntities {

// The character an HTML 4 named reference stands for ("eacute" gives U+00E9); 0 for a name HTML 4
// does not define. Names are case-sensitive.
char32_t codePoint(QByteArrayView name);

enum class References {
    // The HTML 4 names that XML does not predefine, unless the document declares an entity of
    // that name itself.
    HTML,
    // ... and XML's five predefined ones ("amp", "lt", "gt", "quot", "apos").
    HTMLAndXML,
};

// The XML text (UTF-8 or another ASCII-compatible encoding) with those named references written as
// numeric ones ("&eacute;" becomes "&#233;") in content and attribute values; CDATA sections,
// comments, processing instructions and the document type declaration stay as they are. Answers
// the text itself, not a copy, when there is nothing to rewrite.
QByteArray withNumericReferences(const QByteArray& xml, References references);

} // namespace nvl::HTMLEntities
