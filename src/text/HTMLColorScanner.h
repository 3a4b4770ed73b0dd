#pragma once

#include <QColor>
#include <QStringView>

// Reads CSS colour syntax at a position of a text, skipping white space and line breaks before each token.
// Each function answers whether it read a colour; on success `location` stands after it, on failure it is
// left where it was. Keywords compare ignoring case.
namespace HTMLColorScanner {

// Hex, then RGB, HSL, gray and named colour; the first that succeeds.
bool scanCSSColor(QStringView text, qsizetype& location, QColor& color);
// "#" and 3 to 8 hexadecimal digits.
bool scanHexColor(QStringView text, qsizetype& location, QColor& color);
// "rgba(r, g, b, a)" or "rgb(r, g, b)"; channels of 0 to 255 or percentages.
bool scanRGBColor(QStringView text, qsizetype& location, QColor& color);
// "hsla(h, s, l, a)" or "hsl(h, s, l)"; hue in degrees, the others fractions or percentages.
bool scanHSLColor(QStringView text, qsizetype& location, QColor& color);
// "gray(w)" or "gray(w, a)", both of 0 to 255 or percentages.
bool scanGrayColor(QStringView text, qsizetype& location, QColor& color);
// A name of the CSS named-colour table, the longest that matches.
bool scanW3CNamedColor(QStringView text, qsizetype& location, QColor& color);

// Moves `location` past white space and line breaks.
void skipWhitespace(QStringView text, qsizetype& location);

} // namespace HTMLColorScanner
