#pragma once

#include "platform/xml/XMLElement.h"

#include <QString>

// Reading Atom elements into the RSS-shaped model.
//
// Atom's text constructs (title, subtitle, summary, content, rights): their type attribute says how
// the element holds its text: "text", the default, is plain text; "html" is HTML escaped into the
// element; "xhtml" is markup inside one XHTML div. The MIME types "text/plain", "text/html" and
// "application/xhtml+xml" are taken for them too. A null element gives a null string.
namespace AtomElements {

// The construct as HTML, for a description: plain text escaped, HTML as it stands, the XHTML div's
// children serialised as markup.
QString html(const nvl::XMLElement& element);

// The construct as plain text, for a title or a copyright: HTML and XHTML reduced to their text.
QString plainText(const nvl::XMLElement& element);

// The href of the page among the link elements: the alternate one (a link without rel is one), and
// of several the first of type text/html, else the first without a type (the type is only a hint),
// else the first. Empty when there is none.
QString alternateLinkHref(const QList<nvl::XMLElement>& links);

} // namespace AtomElements
