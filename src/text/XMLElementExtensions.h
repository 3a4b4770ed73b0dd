#pragma once

#include "platform/xml/XMLNode.h"
#include "text/MarkdownMarkers.h"

#include <QString>

// The Markdown form of XML elements (links, images, emphasis, headings, quotations, strike-through); elements
// without one, and other nodes, are written as XML.
namespace XMLElementExtensions {

QString markdownString(const nvl::XMLNode& element, const nvl::MarkdownMarkers& markers);
QString markdownString(const nvl::XMLNode& element);
// The Markdown of each element child and the text of each text child, in order.
QString childrenMarkdownString(const nvl::XMLNode& element, const nvl::MarkdownMarkers& markers);
QString childrenMarkdownString(const nvl::XMLNode& element);

} // namespace XMLElementExtensions
