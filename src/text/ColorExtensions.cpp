#include "text/ColorExtensions.h"

#include "text/HTMLColorScanner.h"

#include <cmath>

namespace ColorExtensions {

namespace {

// A component as a channel value: limited to 0...1, times 255, to the nearest integer, halves away from
// zero; not-a-number counts as 0.
unsigned channel(double component)
{
    if (std::isnan(component)) {
        return 0;
    }
    return unsigned(std::round(std::clamp(component, 0.0, 1.0) * 255.0));
}

// QColor keeps 16 bits per channel, so an alpha of 0.5 reads back as 0.500008: write the shortest decimal
// that QColor holds as the same alpha, as "%g" would show the alpha that was set.
QString alphaText(const QColor& color)
{
    const int held = color.rgba64().alpha();
    const double alpha = color.alphaF();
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
    if (!(value > 0.0)) {
        return 0;
    }
    return unsigned(std::round(std::min(value, 1.0) * 100.0));
}

using Scanner = bool (*)(QStringView, qsizetype&, QColor&);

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

} // namespace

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
    const QColor hsv = color.toHsv();
    // QColor answers -1 as the hue of a gray.
    const double hueFraction = std::max(hsv.hsvHueF(), 0.0f);
    const double saturation = hsv.hsvSaturationF();
    const double brightness = hsv.valueF();

    const unsigned hue = unsigned(std::round(hueFraction * 360.0)) % 360;
    const double doubledLightness = (2.0 - saturation) * brightness;
    const double lightness = doubledLightness / 2.0;
    const double divisor = doubledLightness <= 1.0 ? doubledLightness : 2.0 - doubledLightness;
    const double hslSaturation = divisor == 0.0 ? saturation * brightness : saturation * brightness / divisor;

    if (color.alphaF() == 1.0) {
        return QStringLiteral("hsl(%1, %2%, %3%)").arg(hue).arg(percentage(hslSaturation)).arg(percentage(lightness));
    }
    return QStringLiteral("hsla(%1, %2%, %3%, %4)")
        .arg(hue)
        .arg(percentage(hslSaturation))
        .arg(percentage(lightness))
        .arg(alphaText(color));
}

const QList<std::pair<QString, QString>>& W3CColorTable()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("AliceBlue"), QStringLiteral("#F0F8FF")},
        {QStringLiteral("AntiqueWhite"), QStringLiteral("#FAEBD7")},
        {QStringLiteral("Aqua"), QStringLiteral("#00FFFF")},
        {QStringLiteral("Aquamarine"), QStringLiteral("#7FFFD4")},
        {QStringLiteral("Azure"), QStringLiteral("#F0FFFF")},
        {QStringLiteral("Beige"), QStringLiteral("#F5F5DC")},
        {QStringLiteral("Bisque"), QStringLiteral("#FFE4C4")},
        {QStringLiteral("Black"), QStringLiteral("#000000")},
        {QStringLiteral("BlanchedAlmond"), QStringLiteral("#FFEBCD")},
        {QStringLiteral("Blue"), QStringLiteral("#0000FF")},
        {QStringLiteral("BlueViolet"), QStringLiteral("#8A2BE2")},
        {QStringLiteral("Brown"), QStringLiteral("#A52A2A")},
        {QStringLiteral("BurlyWood"), QStringLiteral("#DEB887")},
        {QStringLiteral("CadetBlue"), QStringLiteral("#5F9EA0")},
        {QStringLiteral("Chartreuse"), QStringLiteral("#7FFF00")},
        {QStringLiteral("Chocolate"), QStringLiteral("#D2691E")},
        {QStringLiteral("Coral"), QStringLiteral("#FF7F50")},
        {QStringLiteral("CornflowerBlue"), QStringLiteral("#6495ED")},
        {QStringLiteral("Cornsilk"), QStringLiteral("#FFF8DC")},
        {QStringLiteral("Crimson"), QStringLiteral("#DC143C")},
        {QStringLiteral("Cyan"), QStringLiteral("#00FFFF")},
        {QStringLiteral("DarkBlue"), QStringLiteral("#00008B")},
        {QStringLiteral("DarkCyan"), QStringLiteral("#008B8B")},
        {QStringLiteral("DarkGoldenRod"), QStringLiteral("#B8860B")},
        {QStringLiteral("DarkGray"), QStringLiteral("#A9A9A9")},
        {QStringLiteral("DarkGrey"), QStringLiteral("#A9A9A9")},
        {QStringLiteral("DarkGreen"), QStringLiteral("#006400")},
        {QStringLiteral("DarkKhaki"), QStringLiteral("#BDB76B")},
        {QStringLiteral("DarkMagenta"), QStringLiteral("#8B008B")},
        {QStringLiteral("DarkOliveGreen"), QStringLiteral("#556B2F")},
        {QStringLiteral("DarkOrange"), QStringLiteral("#FF8C00")},
        {QStringLiteral("DarkOrchid"), QStringLiteral("#9932CC")},
        {QStringLiteral("DarkRed"), QStringLiteral("#8B0000")},
        {QStringLiteral("DarkSalmon"), QStringLiteral("#E9967A")},
        {QStringLiteral("DarkSeaGreen"), QStringLiteral("#8FBC8F")},
        {QStringLiteral("DarkSlateBlue"), QStringLiteral("#483D8B")},
        {QStringLiteral("DarkSlateGray"), QStringLiteral("#2F4F4F")},
        {QStringLiteral("DarkSlateGrey"), QStringLiteral("#2F4F4F")},
        {QStringLiteral("DarkTurquoise"), QStringLiteral("#00CED1")},
        {QStringLiteral("DarkViolet"), QStringLiteral("#9400D3")},
        {QStringLiteral("DeepPink"), QStringLiteral("#FF1493")},
        {QStringLiteral("DeepSkyBlue"), QStringLiteral("#00BFFF")},
        {QStringLiteral("DimGray"), QStringLiteral("#696969")},
        {QStringLiteral("DimGrey"), QStringLiteral("#696969")},
        {QStringLiteral("DodgerBlue"), QStringLiteral("#1E90FF")},
        {QStringLiteral("FireBrick"), QStringLiteral("#B22222")},
        {QStringLiteral("FloralWhite"), QStringLiteral("#FFFAF0")},
        {QStringLiteral("ForestGreen"), QStringLiteral("#228B22")},
        {QStringLiteral("Fuchsia"), QStringLiteral("#FF00FF")},
        {QStringLiteral("Gainsboro"), QStringLiteral("#DCDCDC")},
        {QStringLiteral("GhostWhite"), QStringLiteral("#F8F8FF")},
        {QStringLiteral("Gold"), QStringLiteral("#FFD700")},
        {QStringLiteral("GoldenRod"), QStringLiteral("#DAA520")},
        {QStringLiteral("Gray"), QStringLiteral("#808080")},
        {QStringLiteral("Grey"), QStringLiteral("#808080")},
        {QStringLiteral("Green"), QStringLiteral("#008000")},
        {QStringLiteral("GreenYellow"), QStringLiteral("#ADFF2F")},
        {QStringLiteral("HoneyDew"), QStringLiteral("#F0FFF0")},
        {QStringLiteral("HotPink"), QStringLiteral("#FF69B4")},
        {QStringLiteral("IndianRed"), QStringLiteral("#CD5C5C")},
        {QStringLiteral("Indigo"), QStringLiteral("#4B0082")},
        {QStringLiteral("Ivory"), QStringLiteral("#FFFFF0")},
        {QStringLiteral("Khaki"), QStringLiteral("#F0E68C")},
        {QStringLiteral("Lavender"), QStringLiteral("#E6E6FA")},
        {QStringLiteral("LavenderBlush"), QStringLiteral("#FFF0F5")},
        {QStringLiteral("LawnGreen"), QStringLiteral("#7CFC00")},
        {QStringLiteral("LemonChiffon"), QStringLiteral("#FFFACD")},
        {QStringLiteral("LightBlue"), QStringLiteral("#ADD8E6")},
        {QStringLiteral("LightCoral"), QStringLiteral("#F08080")},
        {QStringLiteral("LightCyan"), QStringLiteral("#E0FFFF")},
        {QStringLiteral("LightGoldenRodYellow"), QStringLiteral("#FAFAD2")},
        {QStringLiteral("LightGray"), QStringLiteral("#D3D3D3")},
        {QStringLiteral("LightGrey"), QStringLiteral("#D3D3D3")},
        {QStringLiteral("LightGreen"), QStringLiteral("#90EE90")},
        {QStringLiteral("LightPink"), QStringLiteral("#FFB6C1")},
        {QStringLiteral("LightSalmon"), QStringLiteral("#FFA07A")},
        {QStringLiteral("LightSeaGreen"), QStringLiteral("#20B2AA")},
        {QStringLiteral("LightSkyBlue"), QStringLiteral("#87CEFA")},
        {QStringLiteral("LightSlateGray"), QStringLiteral("#778899")},
        {QStringLiteral("LightSlateGrey"), QStringLiteral("#778899")},
        {QStringLiteral("LightSteelBlue"), QStringLiteral("#B0C4DE")},
        {QStringLiteral("LightYellow"), QStringLiteral("#FFFFE0")},
        {QStringLiteral("Lime"), QStringLiteral("#00FF00")},
        {QStringLiteral("LimeGreen"), QStringLiteral("#32CD32")},
        {QStringLiteral("Linen"), QStringLiteral("#FAF0E6")},
        {QStringLiteral("Magenta"), QStringLiteral("#FF00FF")},
        {QStringLiteral("Maroon"), QStringLiteral("#800000")},
        {QStringLiteral("MediumAquaMarine"), QStringLiteral("#66CDAA")},
        {QStringLiteral("MediumBlue"), QStringLiteral("#0000CD")},
        {QStringLiteral("MediumOrchid"), QStringLiteral("#BA55D3")},
        {QStringLiteral("MediumPurple"), QStringLiteral("#9370DB")},
        {QStringLiteral("MediumSeaGreen"), QStringLiteral("#3CB371")},
        {QStringLiteral("MediumSlateBlue"), QStringLiteral("#7B68EE")},
        {QStringLiteral("MediumSpringGreen"), QStringLiteral("#00FA9A")},
        {QStringLiteral("MediumTurquoise"), QStringLiteral("#48D1CC")},
        {QStringLiteral("MediumVioletRed"), QStringLiteral("#C71585")},
        {QStringLiteral("MidnightBlue"), QStringLiteral("#191970")},
        {QStringLiteral("MintCream"), QStringLiteral("#F5FFFA")},
        {QStringLiteral("MistyRose"), QStringLiteral("#FFE4E1")},
        {QStringLiteral("Moccasin"), QStringLiteral("#FFE4B5")},
        {QStringLiteral("NavajoWhite"), QStringLiteral("#FFDEAD")},
        {QStringLiteral("Navy"), QStringLiteral("#000080")},
        {QStringLiteral("OldLace"), QStringLiteral("#FDF5E6")},
        {QStringLiteral("Olive"), QStringLiteral("#808000")},
        {QStringLiteral("OliveDrab"), QStringLiteral("#6B8E23")},
        {QStringLiteral("Orange"), QStringLiteral("#FFA500")},
        {QStringLiteral("OrangeRed"), QStringLiteral("#FF4500")},
        {QStringLiteral("Orchid"), QStringLiteral("#DA70D6")},
        {QStringLiteral("PaleGoldenRod"), QStringLiteral("#EEE8AA")},
        {QStringLiteral("PaleGreen"), QStringLiteral("#98FB98")},
        {QStringLiteral("PaleTurquoise"), QStringLiteral("#AFEEEE")},
        {QStringLiteral("PaleVioletRed"), QStringLiteral("#DB7093")},
        {QStringLiteral("PapayaWhip"), QStringLiteral("#FFEFD5")},
        {QStringLiteral("PeachPuff"), QStringLiteral("#FFDAB9")},
        {QStringLiteral("Peru"), QStringLiteral("#CD853F")},
        {QStringLiteral("Pink"), QStringLiteral("#FFC0CB")},
        {QStringLiteral("Plum"), QStringLiteral("#DDA0DD")},
        {QStringLiteral("PowderBlue"), QStringLiteral("#B0E0E6")},
        {QStringLiteral("Purple"), QStringLiteral("#800080")},
        {QStringLiteral("RebeccaPurple"), QStringLiteral("#663399")},
        {QStringLiteral("Red"), QStringLiteral("#FF0000")},
        {QStringLiteral("RosyBrown"), QStringLiteral("#BC8F8F")},
        {QStringLiteral("RoyalBlue"), QStringLiteral("#4169E1")},
        {QStringLiteral("SaddleBrown"), QStringLiteral("#8B4513")},
        {QStringLiteral("Salmon"), QStringLiteral("#FA8072")},
        {QStringLiteral("SandyBrown"), QStringLiteral("#F4A460")},
        {QStringLiteral("SeaGreen"), QStringLiteral("#2E8B57")},
        {QStringLiteral("SeaShell"), QStringLiteral("#FFF5EE")},
        {QStringLiteral("Sienna"), QStringLiteral("#A0522D")},
        {QStringLiteral("Silver"), QStringLiteral("#C0C0C0")},
        {QStringLiteral("SkyBlue"), QStringLiteral("#87CEEB")},
        {QStringLiteral("SlateBlue"), QStringLiteral("#6A5ACD")},
        {QStringLiteral("SlateGray"), QStringLiteral("#708090")},
        {QStringLiteral("SlateGrey"), QStringLiteral("#708090")},
        {QStringLiteral("Snow"), QStringLiteral("#FFFAFA")},
        {QStringLiteral("SpringGreen"), QStringLiteral("#00FF7F")},
        {QStringLiteral("SteelBlue"), QStringLiteral("#4682B4")},
        {QStringLiteral("Tan"), QStringLiteral("#D2B48C")},
        {QStringLiteral("Teal"), QStringLiteral("#008080")},
        {QStringLiteral("Thistle"), QStringLiteral("#D8BFD8")},
        {QStringLiteral("Tomato"), QStringLiteral("#FF6347")},
        {QStringLiteral("Turquoise"), QStringLiteral("#40E0D0")},
        {QStringLiteral("Violet"), QStringLiteral("#EE82EE")},
        {QStringLiteral("Wheat"), QStringLiteral("#F5DEB3")},
        {QStringLiteral("White"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("WhiteSmoke"), QStringLiteral("#F5F5F5")},
        {QStringLiteral("Yellow"), QStringLiteral("#FFFF00")},
        {QStringLiteral("YellowGreen"), QStringLiteral("#9ACD32")},
        {QStringLiteral("transparent"), QStringLiteral("#0000")},
    };
    return table;
}

QStringList W3CColorNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const auto& [name, value] : W3CColorTable()) {
            list.append(name);
        }
        list.sort(Qt::CaseSensitive);
        return list;
    }();
    return names;
}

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
