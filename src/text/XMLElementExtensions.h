#pragma once

#include "text/MarkdownMarkers.h"

#include <QString>

#include <libxml/tree.h>

// The Markdown form of XML elements (links, images, emphasis, headings, quotations, strike-through); elements
// without one are written as XML.
namespace XMLElementExtensions {

QString markdownString(const xmlNode* element, const nvl::MarkdownMarkers& markers);
QString markdownString(const xmlNode* element);
// The Markdown of each element child and the text of each text child, in order.
QString childrenMarkdownString(const xmlNode* element, const nvl::MarkdownMarkers& markers);
QString childrenMarkdownString(const xmlNode* element);

} // namespace XMLElementExtensions
