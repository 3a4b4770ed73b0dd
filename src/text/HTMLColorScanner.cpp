/*
 * Reads one CSS colour at a position in a text and turns it into a QColor. Each scanner works on
 * its own copy of `location` and writes it back only once the whole form has matched, so a failed
 * attempt leaves the caller where it was and another form can be tried from the same place.
 * Readers for keywords, characters and numbers feed the bracketed forms, whose numbers are scaled
 * to fractions of 1 before rgbColor or hslColor builds the colour. A named colour is found in a
 * table and its hex value goes back through scanHexColor.
 */
#include "text/HTMLColorScanner.h"

#include "text/ColorExtensions.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace HTMLColorScanner {

namespace {

// ASCII digits only: QChar::isDigit also accepts digits of other scripts, for which the
// subtraction in hexValue would give values far above 9.
bool isDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

// Answers 0 to 15, or -1 for any other character; scanHexColor finds the end of the digits by that
// -1.
int hexValue(QChar character)
{
    if (isDigit(character)) {
        return character.unicode() - u'0';
    }
    if (character >= u'a' && character <= u'f') {
        return character.unicode() - u'a' + 10;
    }
    if (character >= u'A' && character <= u'F') {
        return character.unicode() - u'A' + 10;
    }
    return -1;
}

// Matches a prefix: nothing checks that the word ends there, so "rgb" also matches the start of
// "rgba". Callers rely on the "(" that must follow and on the order in which names are tried.
bool scanKeyword(QStringView text, qsizetype& location, QStringView keyword)
{
    qsizetype position = location;
    skipWhitespace(text, position);
    if (text.mid(position, keyword.size()).compare(keyword, Qt::CaseInsensitive) != 0 ||
        text.size() - position < keyword.size()) {
        return false;
    }
    location = position + keyword.size();
    return true;
}

// White space before the character is skipped, which is what lets "rgb ( 1 , 2 , 3 )" read like
// "rgb(1,2,3)".
bool scanCharacter(QStringView text, qsizetype& location, QChar character)
{
    qsizetype position = location;
    skipWhitespace(text, position);
    if (position >= text.size() || text.at(position) != character) {
        return false;
    }
    location = position + 1;
    return true;
}

// A decimal floating-point number read in single precision; "%" right after it divides by 100, else the
// number is multiplied by the scale.
bool scanNumber(QStringView text, qsizetype& location, double scale, double& number)
{
    qsizetype position = location;
    skipWhitespace(text, position);
    const qsizetype start = position;
    if (position < text.size() && (text.at(position) == u'+' || text.at(position) == u'-')) {
        ++position;
    }
    // Digits on both sides of the point are counted together, so ".5" and "5." have enough, while
    // a lone sign or point leaves 0 and fails.
    qsizetype digits = 0;
    while (position < text.size() && isDigit(text.at(position))) {
        ++position;
        ++digits;
    }
    if (position < text.size() && text.at(position) == u'.') {
        ++position;
        while (position < text.size() && isDigit(text.at(position))) {
            ++position;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    // The exponent is taken only when a digit follows it: "2e3" is 2000, but "2em" is read as 2
    // with "em" left unread.
    if (position < text.size() && (text.at(position) == u'e' || text.at(position) == u'E')) {
        qsizetype exponent = position + 1;
        if (exponent < text.size() && (text.at(exponent) == u'+' || text.at(exponent) == u'-')) {
            ++exponent;
        }
        if (exponent < text.size() && isDigit(text.at(exponent))) {
            while (exponent < text.size() && isDigit(text.at(exponent))) {
                ++exponent;
            }
            position = exponent;
        }
    }
    bool ok = false;
    // The C locale keeps "." as the decimal point whatever the user's language is.
    const float value = QLocale::c().toFloat(text.mid(start, position - start), &ok);
    // A number too large for a float, such as "1e99", is reported as not ok but comes back as
    // infinity. It is let through, and hslColor and the alpha clamp deal with it.
    if (!ok && !std::isinf(value)) {
        return false;
    }
    // A percentage is already a fraction, so the scale is not applied: with a scale of 1/255,
    // "50%" gives 0.5 and "51" gives 0.2.
    if (position < text.size() && text.at(position) == u'%') {
        number = double(value) / 100.0;
        ++position;
    } else {
        number = double(value) * scale;
    }
    location = position;
    return true;
}

// "(" n "," n ... ")" with exactly as many numbers as scales.
template <std::size_t Count>
bool scanNumberList(QStringView text, qsizetype& location, const std::array<double, Count>& scales,
                    std::array<double, Count>& numbers)
{
    qsizetype position = location;
    if (!scanCharacter(text, position, u'(')) {
        return false;
    }
    for (std::size_t index = 0; index < Count; ++index) {
        if (index > 0 && !scanCharacter(text, position, u',')) {
            return false;
        }
        // The numbers are filled in as they are read, so after a failure the array may be partly
        // written; callers must not use it then.
        if (!scanNumber(text, position, scales[index], numbers[index])) {
            return false;
        }
    }
    // A surplus number fails here, since a "," stands where the ")" is required.
    if (!scanCharacter(text, position, u')')) {
        return false;
    }
    location = position;
    return true;
}

// Takes fractions of 1. NaN becomes 0 and alpha is clamped, but the channels are passed on
// unclamped: a red of 300 arrives as about 1.18.
QColor rgbColor(double red, double green, double blue, double alpha)
{
    auto finite = [](double value) { return std::isnan(value) ? 0.0 : value; };
    return QColor::fromRgbF(float(finite(red)), float(finite(green)), float(finite(blue)),
                            float(std::clamp(finite(alpha), 0.0, 1.0)));
}

// Converts HSL to the HSV form QColor accepts. For hsl(120, 100%, 25%) the doubled lightness is
// 0.5 and the chroma 0.5, which gives brightness 0.5 and HSV saturation 1: a dark green.
QColor hslColor(double hue, double saturation, double lightness, double alpha)
{
    auto unit = [](double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); };
    // Subtracting the floor wraps the hue into one turn: -90 degrees arrives as -0.25 and becomes
    // 0.75. Infinity minus its own floor would be NaN, hence the test.
    const double hueFraction = std::isfinite(hue) ? hue - std::floor(hue) : 0.0;
    const double doubledLightness = 2.0 * unit(lightness);
    const double chroma =
        doubledLightness <= 1.0 ? unit(saturation) * doubledLightness : unit(saturation) * (2.0 - doubledLightness);
    const double brightness = (doubledLightness + chroma) / 2.0;
    // Black has a chroma and a lightness of 0, and the test avoids dividing 0 by 0.
    const double hsbSaturation = chroma == 0.0 ? 0.0 : 2.0 * chroma / (doubledLightness + chroma);
    return QColor::fromHsvF(float(hueFraction), float(unit(hsbSaturation)), float(unit(brightness)),
                            float(unit(alpha)));
}

// "rgba(...)"/"rgb(...)" and their HSL counterparts: the form with alpha is tried first, so that its name is not
// read as the shorter name followed by an "a".
bool scanColorFunction(QStringView text, qsizetype& location, QColor& color, QStringView nameWithAlpha,
                       QStringView name, const std::array<double, 3>& scales,
                       QColor (*make)(double, double, double, double))
{
    qsizetype position = location;
    if (scanKeyword(text, position, nameWithAlpha)) {
        std::array<double, 4> numbers{};
        // The alpha has a scale of 1, so it is written as a fraction or a percentage, unlike the
        // alpha of gray().
        if (!scanNumberList<4>(text, position, {scales[0], scales[1], scales[2], 1.0}, numbers)) {
            return false;
        }
        color = make(numbers[0], numbers[1], numbers[2], numbers[3]);
        location = position;
        return true;
    }
    if (scanKeyword(text, position, name)) {
        std::array<double, 3> numbers{};
        if (!scanNumberList<3>(text, position, scales, numbers)) {
            return false;
        }
        color = make(numbers[0], numbers[1], numbers[2], 1.0);
        location = position;
        return true;
    }
    return false;
}

} // namespace

// May stop at the end of the text, so callers compare `location` with the size before reading a
// character.
void skipWhitespace(QStringView text, qsizetype& location)
{
    while (location < text.size() && text.at(location).isSpace()) {
        ++location;
    }
}

// All forms can start from the same `location` because a failed one does not move it. The gray
// function comes before the names, as a name match looks only at a prefix and would leave "(128)"
// unread.
bool scanCSSColor(QStringView text, qsizetype& location, QColor& color)
{
    return scanHexColor(text, location, color) || scanRGBColor(text, location, color) ||
           scanHSLColor(text, location, color) || scanGrayColor(text, location, color) ||
           scanW3CNamedColor(text, location, color);
}

bool scanHexColor(QStringView text, qsizetype& location, QColor& color)
{
    qsizetype position = location;
    skipWhitespace(text, position);
    if (position >= text.size() || text.at(position) != u'#') {
        return false;
    }
    ++position;
    qsizetype count = 0;
    // Stops after eight digits; a ninth stays unread after the colour.
    while (count < 8 && position + count < text.size() && hexValue(text.at(position + count)) >= 0) {
        ++count;
    }
    if (count < 3) {
        return false;
    }
    auto digit = [&](qsizetype index) { return hexValue(text.at(position + index)); };
    std::array<int, 4> values{0, 0, 0, 255};
    if (count <= 5) {
        // Short form: each digit doubled; a fourth is the alpha, a fifth is left unread.
        const qsizetype used = count >= 4 ? 4 : 3;
        // Times 17 repeats the digit: in "#f80", f is 15 * 17 = 255 and 8 is 8 * 17 = 136, the
        // same as "#ff8800".
        for (qsizetype index = 0; index < used; ++index) {
            values[std::size_t(index)] = digit(index) * 17;
        }
        position += used;
    } else {
        // Only eight digits carry an alpha pair. With seven, three pairs are used and the last
        // digit is skipped as part of the colour.
        const qsizetype pairs = count == 8 ? 4 : 3;
        for (qsizetype index = 0; index < pairs; ++index) {
            values[std::size_t(index)] = digit(2 * index) * 16 + digit(2 * index + 1);
        }
        position += count;
    }
    color = rgbColor(values[0] / 255.0, values[1] / 255.0, values[2] / 255.0, values[3] / 255.0);
    location = position;
    return true;
}

bool scanRGBColor(QStringView text, qsizetype& location, QColor& color)
{
    constexpr double channel = 1.0 / 255.0;
    return scanColorFunction(text, location, color, u"rgba", u"rgb", {channel, channel, channel}, rgbColor);
}

bool scanHSLColor(QStringView text, qsizetype& location, QColor& color)
{
    // Dividing by 360 turns degrees into the fraction of a turn that hslColor expects; 180 becomes
    // 0.5.
    return scanColorFunction(text, location, color, u"hsla", u"hsl", {1.0 / 360.0, 1.0, 1.0}, hslColor);
}

bool scanGrayColor(QStringView text, qsizetype& location, QColor& color)
{
    qsizetype position = location;
    constexpr double channel = 1.0 / 255.0;
    if (!scanKeyword(text, position, u"gray") || !scanCharacter(text, position, u'(')) {
        return false;
    }
    double white = 0;
    // Stays opaque when no comma follows the first number.
    double alpha = 1.0;
    if (!scanNumber(text, position, channel, white)) {
        return false;
    }
    if (scanCharacter(text, position, u',')) {
        // The alpha shares the channel scale, so a fraction must be written as a percentage.
        if (!scanNumber(text, position, channel, alpha)) {
            return false;
        }
    }
    if (!scanCharacter(text, position, u')')) {
        return false;
    }
    color = rgbColor(white, white, white, alpha);
    location = position;
    return true;
}

bool scanW3CNamedColor(QStringView text, qsizetype& location, QColor& color)
{
    // Longest first, so that "LightGoldenRodYellow" is not read as "LightGoldenRod...".
    static const QList<std::pair<QString, QString>> byLength = [] {
        QList<std::pair<QString, QString>> table = ColorExtensions::W3CColorTable();
        // Sorted once, on the first call; names of equal length keep the table's order.
        std::stable_sort(table.begin(), table.end(),
                         [](const auto& left, const auto& right) { return left.first.size() > right.first.size(); });
        return table;
    }();

    qsizetype position = location;
    skipWhitespace(text, position);
    for (const auto& [name, value] : byLength) {
        if (text.size() - position < name.size() ||
            text.mid(position, name.size()).compare(name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        qsizetype valueLocation = 0;
        // The table's value is itself hex text, read from its own start and not from the caller's
        // position. A value that does not scan ends the search without trying shorter names.
        if (!scanHexColor(value, valueLocation, color)) {
            return false;
        }
        location = position + name.size();
        return true;
    }
    return false;
}

} // namespace HTMLColorScanner
