#pragma once

#include "text/MarkdownMarkers.h"

#include <QString>

// The Markdown side of the string operations: Markdown to HTML through cmark, HTML back to Markdown, and the
// Markdown link and image syntax.
namespace StringExtensions {

// HTML of Markdown as cmark renders it with its default options (raw HTML omitted), without the paragraphs
// cmark puts inside the items of loose lists.
QString stringbyConvertingMarkdownToHTML(const QString& markdown);

// Markdown of HTML: lists, links, images, rules, emphasis, strike-through, headings and quotations in Markdown
// syntax, written with the given markers; other markup is dropped and its text kept.
QString stringByConvertingHTMLToMarkdown(const QString& html, const nvl::MarkdownMarkers& markers);
// The same with the markers of the user defaults.
QString stringByConvertingHTMLToMarkdown(const QString& html);

// "[text](link "title")", or "[text](link)" for an empty title; a null text is replaced by the link.
QString markdownLinkWithText(const QString& text, const QString& link, const QString& title);
// "![alt](link "title")", or "![alt](link)" for an empty title.
QString markdownImageLinkWithAltText(const QString& altText, const QString& imageLink, const QString& title);

// Takes a Markdown link apart; false when the text is none. Each pointer may be null; the title is null when
// the link has none.
bool getLink(const QString& markdown, QString* link, QString* text, QString* title);
// Takes a Markdown image apart the same way.
bool getImageLink(const QString& markdown, QString* link, QString* altText, QString* title);

} // namespace StringExtensions
