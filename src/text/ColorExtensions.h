#pragma once

#include "text/TextAssets.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// CSS text of colours, the HTML editor's default syntax colours and CSS colour parsing. Pure functions,
// callable from any thread; the named-colour table is built once.
namespace ColorExtensions {

using Appearance = nvl::TextAssets::Appearance;

QColor defaultHTMLTagsColor(Appearance appearance = Appearance::Light);
QColor defaultHTMLAttributesColor(Appearance appearance = Appearance::Light);
QColor defaultHTMLValuesColor(Appearance appearance = Appearance::Light);

// "rgb(R, G, B)", or "rgba(R, G, B, A)" when alpha is below 1; null for an invalid colour.
QString rgbStringValue(const QColor& color);
// "#RRGGBB", followed by "AA" when alpha is below 1; null for an invalid colour.
QString hexStringValue(const QColor& color);
// "hsl(H, S%, L%)", or "hsla(H, S%, L%, A)" when alpha is below 1; null for an invalid colour.
QString hslStringValue(const QColor& color);

// The CSS named colours with "transparent": capitalised names and "#" values, in table order.
const QList<std::pair<QString, QString>>& W3CColorTable();
// The table's names sorted by plain comparison.
QStringList W3CColorNames();

// The colour of a CSS colour text (hex, rgb[a], hsl[a], gray or a name), or an invalid QColor when the text
// holds anything else, leftovers included.
QColor colorWithCSS(const QString& text);
QColor colorWithHexString(const QString& text);
QColor colorWithRGBString(const QString& text);
QColor colorWithHSLString(const QString& text);
QColor colorWithW3CNamedColor(const QString& text);

} // namespace ColorExtensions
