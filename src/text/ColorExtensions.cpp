/*
 * Converts colours to CSS text and back, and supplies the named CSS colours. The writers answer an
 * empty string for an invalid colour and round red, green and blue to 8 bits or, for HSL, to whole
 * degrees and percentages. The readers all go through colorWithScanner, which runs one scanner of
 * HTMLColorScanner and insists that the whole text is used up. W3CColors is the single source of
 * names and values: W3CColorTable copies it once, and W3CColorNames sorts the names of that copy.
 */
#include "text/ColorExtensions.h"

#include "text/HTMLColorScanner.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace ColorExtensions {

namespace {

// A component as a channel value: limited to 0...1, times 255, to the nearest integer, halves away from
// zero; not-a-number counts as 0.
unsigned channel(double component)
{
    // Has to come first: std::clamp lets not-a-number through, and converting that to unsigned is
    // undefined.
    if (std::isnan(component)) {
        return 0;
    }
    // For example, 0.5 gives 127.5 and so 128, while 1.2 is limited to 1 and gives 255.
    return unsigned(std::round(std::clamp(component, 0.0, 1.0) * 255.0));
}

// QColor keeps 16 bits per channel, so an alpha of 0.5 reads back as 0.500008: write the shortest decimal
// that QColor holds as the same alpha, as "%g" would show the alpha that was set.
QString alphaText(const QColor& color)
{
    // The stored 16-bit value is what a candidate must reproduce. An alpha of 0.5 is held as
    // 32768; the candidate 0.5 times 65535 is 32767.5, which rounds to 32768, so the first pass
    // already answers "0.5".
    const int held = color.rgba64().alpha();
    const double alpha = color.alphaF();
    // Five decimals are enough to tell the 16-bit steps apart: rounding there moves the value by
    // at most 0.000005, about a third of a step of 1/65535. An 8-bit alpha of 128 is held as 32896
    // and needs all five, giving "0.50196".
    for (int decimals = 1; decimals < 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        const double candidate = std::round(alpha * scale) / scale;
        if (int(std::lround(candidate * 65535.0)) == held) {
            return QString::number(candidate, 'g', 6);
        }
    }
    return QString::number(alpha, 'g', 6);
}

unsigned percentage(double value)
{
    // Written as a negated comparison so that not-a-number, for which every comparison is false,
    // gives 0 together with zero and negative values.
    if (!(value > 0.0)) {
        return 0;
    }
    return unsigned(std::round(std::min(value, 1.0) * 100.0));
}

using Scanner = bool (*)(QStringView, qsizetype&, QColor&);

// Shared by the colorWith functions. The scanner moves location past what it has read; the colour
// counts only if nothing but whitespace follows, so a valid colour with further words after it
// gives an invalid QColor.
QColor colorWithScanner(const QString& text, Scanner scan)
{
    qsizetype location = 0;
    QColor color;
    if (!scan(text, location, color)) {
        return {};
    }
    HTMLColorScanner::skipWhitespace(text, location);
    return location == text.size() ? color : QColor();
}

// The CSS named colours and "transparent" with their "#" values: the data of W3CColorTable().
constexpr std::pair<QStringView, QStringView> W3CColors[] = {
    {u"AliceBlue", u"#F0F8FF"},
    {u"AntiqueWhite", u"#FAEBD7"},
    {u"Aqua", u"#00FFFF"},
    {u"Aquamarine", u"#7FFFD4"},
    {u"Azure", u"#F0FFFF"},
    {u"Beige", u"#F5F5DC"},
    {u"Bisque", u"#FFE4C4"},
    {u"Black", u"#000000"},
    {u"BlanchedAlmond", u"#FFEBCD"},
    {u"Blue", u"#0000FF"},
    {u"BlueViolet", u"#8A2BE2"},
    {u"Brown", u"#A52A2A"},
    {u"BurlyWood", u"#DEB887"},
    {u"CadetBlue", u"#5F9EA0"},
    {u"Chartreuse", u"#7FFF00"},
    {u"Chocolate", u"#D2691E"},
    {u"Coral", u"#FF7F50"},
    {u"CornflowerBlue", u"#6495ED"},
    {u"Cornsilk", u"#FFF8DC"},
    {u"Crimson", u"#DC143C"},
    {u"Cyan", u"#00FFFF"},
    {u"DarkBlue", u"#00008B"},
    {u"DarkCyan", u"#008B8B"},
    {u"DarkGoldenRod", u"#B8860B"},
    {u"DarkGray", u"#A9A9A9"},
    {u"DarkGrey", u"#A9A9A9"},
    {u"DarkGreen", u"#006400"},
    {u"DarkKhaki", u"#BDB76B"},
    {u"DarkMagenta", u"#8B008B"},
    {u"DarkOliveGreen", u"#556B2F"},
    {u"DarkOrange", u"#FF8C00"},
    {u"DarkOrchid", u"#9932CC"},
    {u"DarkRed", u"#8B0000"},
    {u"DarkSalmon", u"#E9967A"},
    {u"DarkSeaGreen", u"#8FBC8F"},
    {u"DarkSlateBlue", u"#483D8B"},
    {u"DarkSlateGray", u"#2F4F4F"},
    {u"DarkSlateGrey", u"#2F4F4F"},
    {u"DarkTurquoise", u"#00CED1"},
    {u"DarkViolet", u"#9400D3"},
    {u"DeepPink", u"#FF1493"},
    {u"DeepSkyBlue", u"#00BFFF"},
    {u"DimGray", u"#696969"},
    {u"DimGrey", u"#696969"},
    {u"DodgerBlue", u"#1E90FF"},
    {u"FireBrick", u"#B22222"},
    {u"FloralWhite", u"#FFFAF0"},
    {u"ForestGreen", u"#228B22"},
    {u"Fuchsia", u"#FF00FF"},
    {u"Gainsboro", u"#DCDCDC"},
    {u"GhostWhite", u"#F8F8FF"},
    {u"Gold", u"#FFD700"},
    {u"GoldenRod", u"#DAA520"},
    {u"Gray", u"#808080"},
    {u"Grey", u"#808080"},
    {u"Green", u"#008000"},
    {u"GreenYellow", u"#ADFF2F"},
    {u"HoneyDew", u"#F0FFF0"},
    {u"HotPink", u"#FF69B4"},
    {u"IndianRed", u"#CD5C5C"},
    {u"Indigo", u"#4B0082"},
    {u"Ivory", u"#FFFFF0"},
    {u"Khaki", u"#F0E68C"},
    {u"Lavender", u"#E6E6FA"},
    {u"LavenderBlush", u"#FFF0F5"},
    {u"LawnGreen", u"#7CFC00"},
    {u"LemonChiffon", u"#FFFACD"},
    {u"LightBlue", u"#ADD8E6"},
    {u"LightCoral", u"#F08080"},
    {u"LightCyan", u"#E0FFFF"},
    {u"LightGoldenRodYellow", u"#FAFAD2"},
    {u"LightGray", u"#D3D3D3"},
    {u"LightGrey", u"#D3D3D3"},
    {u"LightGreen", u"#90EE90"},
    {u"LightPink", u"#FFB6C1"},
    {u"LightSalmon", u"#FFA07A"},
    {u"LightSeaGreen", u"#20B2AA"},
    {u"LightSkyBlue", u"#87CEFA"},
    {u"LightSlateGray", u"#778899"},
    {u"LightSlateGrey", u"#778899"},
    {u"LightSteelBlue", u"#B0C4DE"},
    {u"LightYellow", u"#FFFFE0"},
    {u"Lime", u"#00FF00"},
    {u"LimeGreen", u"#32CD32"},
    {u"Linen", u"#FAF0E6"},
    {u"Magenta", u"#FF00FF"},
    {u"Maroon", u"#800000"},
    {u"MediumAquaMarine", u"#66CDAA"},
    {u"MediumBlue", u"#0000CD"},
    {u"MediumOrchid", u"#BA55D3"},
    {u"MediumPurple", u"#9370DB"},
    {u"MediumSeaGreen", u"#3CB371"},
    {u"MediumSlateBlue", u"#7B68EE"},
    {u"MediumSpringGreen", u"#00FA9A"},
    {u"MediumTurquoise", u"#48D1CC"},
    {u"MediumVioletRed", u"#C71585"},
    {u"MidnightBlue", u"#191970"},
    {u"MintCream", u"#F5FFFA"},
    {u"MistyRose", u"#FFE4E1"},
    {u"Moccasin", u"#FFE4B5"},
    {u"NavajoWhite", u"#FFDEAD"},
    {u"Navy", u"#000080"},
    {u"OldLace", u"#FDF5E6"},
    {u"Olive", u"#808000"},
    {u"OliveDrab", u"#6B8E23"},
    {u"Orange", u"#FFA500"},
    {u"OrangeRed", u"#FF4500"},
    {u"Orchid", u"#DA70D6"},
    {u"PaleGoldenRod", u"#EEE8AA"},
    {u"PaleGreen", u"#98FB98"},
    {u"PaleTurquoise", u"#AFEEEE"},
    {u"PaleVioletRed", u"#DB7093"},
    {u"PapayaWhip", u"#FFEFD5"},
    {u"PeachPuff", u"#FFDAB9"},
    {u"Peru", u"#CD853F"},
    {u"Pink", u"#FFC0CB"},
    {u"Plum", u"#DDA0DD"},
    {u"PowderBlue", u"#B0E0E6"},
    {u"Purple", u"#800080"},
    {u"RebeccaPurple", u"#663399"},
    {u"Red", u"#FF0000"},
    {u"RosyBrown", u"#BC8F8F"},
    {u"RoyalBlue", u"#4169E1"},
    {u"SaddleBrown", u"#8B4513"},
    {u"Salmon", u"#FA8072"},
    {u"SandyBrown", u"#F4A460"},
    {u"SeaGreen", u"#2E8B57"},
    {u"SeaShell", u"#FFF5EE"},
    {u"Sienna", u"#A0522D"},
    {u"Silver", u"#C0C0C0"},
    {u"SkyBlue", u"#87CEEB"},
    {u"SlateBlue", u"#6A5ACD"},
    {u"SlateGray", u"#708090"},
    {u"SlateGrey", u"#708090"},
    {u"Snow", u"#FFFAFA"},
    {u"SpringGreen", u"#00FF7F"},
    {u"SteelBlue", u"#4682B4"},
    {u"Tan", u"#D2B48C"},
    {u"Teal", u"#008080"},
    {u"Thistle", u"#D8BFD8"},
    {u"Tomato", u"#FF6347"},
    {u"Turquoise", u"#40E0D0"},
    {u"Violet", u"#EE82EE"},
    {u"Wheat", u"#F5DEB3"},
    {u"White", u"#FFFFFF"},
    {u"WhiteSmoke", u"#F5F5F5"},
    {u"Yellow", u"#FFFF00"},
    {u"YellowGreen", u"#9ACD32"},
    {u"transparent", u"#0000"},
};

} // namespace

// This and the next two functions look their colour up by asset name on every call and keep
// nothing here, so the appearance passed in decides each answer.
QColor defaultHTMLTagsColor(Appearance appearance)
{
    return nvl::TextAssets::namedColor(QStringLiteral("DefaultHTMLTagsColor"), appearance);
}

QColor defaultHTMLAttributesColor(Appearance appearance)
{
    return nvl::TextAssets::namedColor(QStringLiteral("DefaultHTMLAttributesColor"), appearance);
}

QColor defaultHTMLValuesColor(Appearance appearance)
{
    return nvl::TextAssets::namedColor(QStringLiteral("DefaultHTMLValuesColor"), appearance);
}

QString rgbStringValue(const QColor& color)
{
    if (!color.isValid()) {
        return {};
    }
    const unsigned red = channel(color.redF());
    const unsigned green = channel(color.greenF());
    const unsigned blue = channel(color.blueF());
    // The exact comparison works because full opacity is stored as 65535 of 65535, which reads
    // back as exactly 1. Opaque red gives "rgb(255, 0, 0)", and red with alpha 0.5 gives
    // "rgba(255, 0, 0, 0.5)".
    if (color.alphaF() == 1.0) {
        return QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(red).arg(green).arg(blue).arg(alphaText(color));
}

QString hexStringValue(const QColor& color)
{
    if (!color.isValid()) {
        return {};
    }
    QString text =
        QString::asprintf("#%02X%02X%02X", channel(color.redF()), channel(color.greenF()), channel(color.blueF()));
    // Alpha goes last, as in CSS "#RRGGBBAA": red at alpha 0.5 becomes "#FF000080". An alpha just
    // under 1, such as 0.999, still adds its two digits, and they are "FF".
    if (color.alphaF() < 1.0) {
        text += QString::asprintf("%02X", channel(color.alphaF()));
    }
    return text;
}

QString hslStringValue(const QColor& color)
{
    if (!color.isValid()) {
        return {};
    }
    // HSL is derived from HSV: the hue is the same in both models, so only saturation and
    // lightness need converting below.
    const QColor hsv = color.toHsv();
    // QColor answers -1 as the hue of a gray.
    const double hueFraction = std::max(hsv.hsvHueF(), 0.0f);
    const double saturation = hsv.hsvSaturationF();
    const double brightness = hsv.valueF();

    // Rounding can reach 360, which is the same angle as 0: a fraction of 0.999 gives 359.64,
    // rounds to 360 and is written as 0.
    const unsigned hue = unsigned(std::round(hueFraction * 360.0)) % 360;
    // HSL lightness is brightness * (1 - saturation / 2); it is kept doubled because the divisor
    // needs it in that form.
    const double doubledLightness = (2.0 - saturation) * brightness;
    const double lightness = doubledLightness / 2.0;
    // Saturation times brightness is the colour's chroma, and the divisor is the largest chroma
    // possible at this lightness. With saturation 0.5 and brightness 1 the doubled lightness is
    // 1.5, the divisor 0.5 and the HSL saturation 1, so hue 0 is written as "hsl(0, 100%, 75%)".
    const double divisor = doubledLightness <= 1.0 ? doubledLightness : 2.0 - doubledLightness;
    // The divisor is 0 for black and for white. The chroma is 0 there too, so the undivided
    // product gives a saturation of 0 instead of dividing zero by zero.
    const double hslSaturation = divisor == 0.0 ? saturation * brightness : saturation * brightness / divisor;

    if (color.alphaF() == 1.0) {
        // The percent sign after each of the last two placeholders is literal text: arg() replaces
        // only a percent sign followed by a digit.
        return QStringLiteral("hsl(%1, %2%, %3%)").arg(hue).arg(percentage(hslSaturation)).arg(percentage(lightness));
    }
    return QStringLiteral("hsla(%1, %2%, %3%, %4)")
        .arg(hue)
        .arg(percentage(hslSaturation))
        .arg(percentage(lightness))
        .arg(alphaText(color));
}

// Keeps the order of W3CColors. Values are not unique: Aqua and Cyan are both "#00FFFF", so a
// value does not lead back to one name. They do not all have six digits either, as "transparent"
// is "#0000", with alpha as the fourth digit.
const QList<std::pair<QString, QString>>& W3CColorTable()
{
    static const QList<std::pair<QString, QString>> table = [] {
        QList<std::pair<QString, QString>> list;
        list.reserve(std::size(W3CColors));
        for (const auto& [name, value] : W3CColors) {
            list.append({name.toString(), value.toString()});
        }
        return list;
    }();
    return table;
}

QStringList W3CColorNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const auto& [name, value] : W3CColorTable()) {
            list.append(name);
        }
        // Sorts this list only; the table keeps its order. Capitals sort before small letters, so
        // "transparent" comes last, and "DarkGreen" moves between "DarkGray" and "DarkGrey".
        list.sort(Qt::CaseSensitive);
        return list;
    }();
    return names;
}

// This and the functions below differ only in the scanner they pass, which sets the notation
// accepted. Each reports failure by an invalid QColor, so callers test isValid() before using the
// result.
QColor colorWithCSS(const QString& text)
{
    return colorWithScanner(text, HTMLColorScanner::scanCSSColor);
}

QColor colorWithHexString(const QString& text)
{
    return colorWithScanner(text, HTMLColorScanner::scanHexColor);
}

QColor colorWithRGBString(const QString& text)
{
    return colorWithScanner(text, HTMLColorScanner::scanRGBColor);
}

QColor colorWithHSLString(const QString& text)
{
    return colorWithScanner(text, HTMLColorScanner::scanHSLColor);
}

QColor colorWithW3CNamedColor(const QString& text)
{
    return colorWithScanner(text, HTMLColorScanner::scanW3CNamedColor);
}

} // namespace ColorExtensions
