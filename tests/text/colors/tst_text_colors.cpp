/*
 * Checks the conversion between QColor and CSS colour text in both directions. One data table
 * gives the rgb, hex and hsl text of each colour, another the colour expected from each text, with
 * an empty expectation for text that must be refused. Parsed colours are mostly compared by
 * turning them back into text, so a fault in the writing functions shows up in the parsing tests
 * too. The remaining tests cover the single-notation parsers, the scanner's position, the table of
 * names and the default syntax colours.
 */
#include "text/ColorExtensions.h"
#include "text/HTMLColorScanner.h"

#include <QTest>

using namespace ColorExtensions;

class TestTextColors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs the functions by name: the one ending in _data fills the table, then its
    // partner runs once for each row.
    void cssTextOfColors_data();
    void cssTextOfColors();
    void invalidColorHasNoText();
    void parsesCSSText_data();
    void parsesCSSText();
    void restrictedParsers();
    void scannerLeavesPositionOnFailure();
    void namedColorTable();
    void defaultSyntaxColors();
};

void TestTextColors::cssTextOfColors_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QString>("rgb");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("hsl");

    // Channels round to the nearest whole number: 0.5 of 255 is 127.5 and gives 128, or 80 in hex.
    QTest::newRow("orange") << QColor::fromRgbF(1, 0.5, 0) << "rgb(255, 128, 0)"
                            << "#FF8000"
                            << "hsl(30, 100%, 50%)";
    // An alpha below 1 switches to rgba() and hsla() and adds two hex digits. The functions write
    // alpha as a fraction, the hex form as a byte, here 80.
    QTest::newRow("orange, half alpha") << QColor::fromRgbF(1, 0.5, 0, 0.5) << "rgba(255, 128, 0, 0.5)"
                                        << "#FF800080"
                                        << "hsla(30, 100%, 50%, 0.5)";
    QTest::newRow("red") << QColor::fromRgbF(1, 0, 0) << "rgb(255, 0, 0)"
                         << "#FF0000"
                         << "hsl(0, 100%, 50%)";
    QTest::newRow("white") << QColor(Qt::white) << "rgb(255, 255, 255)"
                           << "#FFFFFF"
                           << "hsl(0, 0%, 100%)";
    QTest::newRow("black") << QColor(Qt::black) << "rgb(0, 0, 0)"
                           << "#000000"
                           << "hsl(0, 0%, 0%)";
    // QColor can hold a component above 1, so the writers have to limit it: 1.5 comes out as 255.
    QTest::newRow("component above 1") << QColor::fromRgbF(1.5, 0, 0) << "rgb(255, 0, 0)"
                                       << "#FF0000"
                                       << "hsl(0, 100%, 50%)";
    // Lightness is the mean of the largest and smallest channel: 128/255 is about 0.502, half of
    // that 0.251, written as 25%.
    QTest::newRow("navy") << QColor(0, 0, 128) << "rgb(0, 0, 128)"
                          << "#000080"
                          << "hsl(240, 100%, 25%)";
    // The hue is 240 - 60 * 26/51, about 209.4, and rounds to 209. The largest channel is 1 and
    // the smallest 0.8, which gives 90% lightness.
    QTest::newRow("pale") << QColor(204, 230, 255) << "rgb(204, 230, 255)"
                          << "#CCE6FF"
                          << "hsl(209, 100%, 90%)";
    // 0.3 of 255 is 76.5, which rounds up to 77, or 4D in hex.
    QTest::newRow("alpha 0.3") << QColor::fromRgbF(0, 0, 1, 0.3) << "rgba(0, 0, 255, 0.3)"
                               << "#0000FF4D"
                               << "hsla(240, 100%, 50%, 0.3)";
    QTest::newRow("transparent") << QColor(0, 0, 0, 0) << "rgba(0, 0, 0, 0)"
                                 << "#00000000"
                                 << "hsla(0, 0%, 0%, 0)";
}

void TestTextColors::cssTextOfColors()
{
    QFETCH(QColor, color);
    QFETCH(QString, rgb);
    QFETCH(QString, hex);
    QFETCH(QString, hsl);
    QCOMPARE(rgbStringValue(color), rgb);
    QCOMPARE(hexStringValue(color), hex);
    QCOMPARE(hslStringValue(color), hsl);
}

// The result must be null and not merely empty, so a caller can tell an invalid colour with
// isNull().
void TestTextColors::invalidColorHasNoText()
{
    QVERIFY(rgbStringValue(QColor()).isNull());
    QVERIFY(hexStringValue(QColor()).isNull());
    QVERIFY(hslStringValue(QColor()).isNull());
}

void TestTextColors::parsesCSSText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // rgbStringValue of the result, empty for none

    // Each short digit is doubled: a becomes aa, which is 170.
    QTest::newRow("#abc") << "#abc"
                          << "rgb(170, 187, 204)";
    QTest::newRow("#AABBCC") << "#AABBCC"
                             << "rgb(170, 187, 204)";
    // The last pair is the alpha: 80 is 128, and 128/255 is written with five decimals as 0.50196.
    QTest::newRow("#aabbcc80") << "#aabbcc80"
                               << "rgba(170, 187, 204, 0.50196)";
    // The fourth short digit is doubled as well: 88 is 136, and 136/255 is 0.53333.
    QTest::newRow("#abcd short alpha") << "#abc8"
                                       << "rgba(170, 187, 204, 0.53333)";
    // Five digits fit no form. The one left over makes the whole text invalid, as colorWithCSS()
    // accepts no trailing characters but white space.
    QTest::newRow("#abcde leaves one digit") << "#abcde"
                                             << "";
    // Seven digits are accepted, unlike five: the first six give the colour (ab, cd, ef) and the
    // seventh has no effect on it.
    QTest::newRow("#abcdef1 seven digits consumed") << "#abcdef1"
                                                    << "rgb(171, 205, 239)";
    QTest::newRow("rgb(255, 0, 0)") << "rgb(255, 0, 0)"
                                    << "rgb(255, 0, 0)";
    QTest::newRow("RGBA(100%, 0%, 0%, 0.5)") << "RGBA(100%, 0%, 0%, 0.5)"
                                             << "rgba(255, 0, 0, 0.5)";
    QTest::newRow("rgb with line breaks") << " rgb(\n0 ,\t128,255 ) \n"
                                          << "rgb(0, 128, 255)";
    QTest::newRow("rgb exponent") << "rgb(2.55e2, 0, 0)"
                                  << "rgb(255, 0, 0)";
    QTest::newRow("hsl(120, 100%, 50%)") << "hsl(120, 100%, 50%)"
                                         << "rgb(0, 255, 0)";
    // Saturation and lightness may be plain fractions, so 0.25 means 25%. Full saturation at that
    // lightness gives blue 0.5, which rounds to 128.
    QTest::newRow("hsl fractions") << "hsl(240, 1, 0.25)"
                                   << "rgb(0, 0, 128)";
    // Hues are taken around the circle: 480 - 360 is 120, pure green.
    QTest::newRow("hsla hue wraps") << "hsla(480, 100%, 50%, 0.25)"
                                    << "rgba(0, 255, 0, 0.25)";
    QTest::newRow("gray(128)") << "gray(128)"
                               << "rgb(128, 128, 128)";
    // Here alpha runs from 0 to 255 like the grey level, not from 0 to 1: 51/255 is 0.2.
    QTest::newRow("gray with alpha on the channel scale") << "gray(0, 51)"
                                                          << "rgba(0, 0, 0, 0.2)";
    QTest::newRow("Navy") << "Navy"
                          << "rgb(0, 0, 128)";
    QTest::newRow("case-insensitive name") << "lightgoldenrodyellow"
                                           << "rgb(250, 250, 210)";
    QTest::newRow("transparent") << "transparent"
                                 << "rgba(0, 0, 0, 0)";
    QTest::newRow("#ab") << "#ab"
                         << "";
    QTest::newRow("rgb(255, 0)") << "rgb(255, 0)"
                                 << "";
    // The number of values must fit the function's name: three for rgb, four for rgba. This row
    // and the next break the rule in each direction.
    QTest::newRow("rgb with four numbers") << "rgb(1, 2, 3, 4)"
                                           << "";
    QTest::newRow("rgba with three numbers") << "rgba(1, 2, 3)"
                                             << "";
    QTest::newRow("Navy blue") << "Navy blue"
                               << "";
    QTest::newRow("hex needs #") << "abc"
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    // The percent sign has to follow its number directly, although white space is allowed around
    // the numbers and commas.
    QTest::newRow("space before %") << "rgb(100 %, 0, 0)"
                                    << "";
}

void TestTextColors::parsesCSSText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QColor color = colorWithCSS(text);
    if (expected.isEmpty()) {
        // On failure the message shows which colour was read from text that should have given
        // none.
        QVERIFY2(!color.isValid(), qPrintable(rgbStringValue(color)));
        return;
    }
    QVERIFY(color.isValid());
    QCOMPARE(rgbStringValue(color), expected);
}

// Each parser must read its own notation and refuse text that colorWithCSS() would take in another
// one.
void TestTextColors::restrictedParsers()
{
    QCOMPARE(hexStringValue(colorWithHexString(QStringLiteral("#123456"))), QStringLiteral("#123456"));
    QVERIFY(!colorWithHexString(QStringLiteral("rgb(1, 2, 3)")).isValid());
    QCOMPARE(rgbStringValue(colorWithRGBString(QStringLiteral("rgb(1, 2, 3)"))), QStringLiteral("rgb(1, 2, 3)"));
    QVERIFY(!colorWithRGBString(QStringLiteral("Red")).isValid());
    QCOMPARE(hslStringValue(colorWithHSLString(QStringLiteral("hsl(200, 50%, 40%)"))),
             QStringLiteral("hsl(200, 50%, 40%)"));
    QVERIFY(!colorWithHSLString(QStringLiteral("#fff")).isValid());
    QCOMPARE(hexStringValue(colorWithW3CNamedColor(QStringLiteral("RebeccaPurple"))), QStringLiteral("#663399"));
    QVERIFY(!colorWithW3CNamedColor(QStringLiteral("#663399")).isValid());
}

void TestTextColors::scannerLeavesPositionOnFailure()
{
    // The scan gets past two spaces and two numbers before the missing bracket stops it. The
    // position must still return to 0, before the spaces, so a caller can try something else from
    // the same place.
    const QString text = QStringLiteral("  rgb(1, 2  #fff");
    qsizetype location = 0;
    QColor color;
    QVERIFY(!HTMLColorScanner::scanCSSColor(text, location, color));
    QCOMPARE(location, 0);

    // The position, still 0, carries on through both scans. The space and "#fff" end at 5; two
    // more spaces and "gray(255)" end at 16, just before the x. Text after a colour is no error
    // for the scanner.
    const QString two = QStringLiteral(" #fff  gray(255)x");
    QVERIFY(HTMLColorScanner::scanCSSColor(two, location, color));
    QCOMPARE(location, 5);
    QVERIFY(HTMLColorScanner::scanGrayColor(two, location, color));
    QCOMPARE(location, two.size() - 1);
    QCOMPARE(hexStringValue(color), QStringLiteral("#FFFFFF"));
}

void TestTextColors::namedColorTable()
{
    const QStringList names = W3CColorNames();
    // The 148 CSS colour names and "transparent".
    QCOMPARE(names.size(), 149);
    QCOMPARE(names.first(), QStringLiteral("AliceBlue"));
    QCOMPARE(names.last(), QStringLiteral("transparent"));
    QVERIFY(names.contains(QStringLiteral("Gray")) && names.contains(QStringLiteral("Grey")));
    // A set drops repeats, so equal sizes mean that no name occurs twice.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());

    // Qt's own SVG colour names are an independent check of the values.
    for (const auto& [name, value] : W3CColorTable()) {
        // This entry has a short value with an alpha digit, so the seven-character rule and the
        // comparison with Qt below do not fit it.
        if (name == QStringLiteral("transparent")) {
            QCOMPARE(value, QStringLiteral("#0000"));
            continue;
        }
        QVERIFY2(value.size() == 7 && value == value.toUpper(), qPrintable(name));
        const QColor reference = QColor::fromString(name.toLower());
        // A name Qt does not know gives an invalid colour and skips this comparison only; the
        // checks before and after it still apply.
        if (reference.isValid()) {
            QCOMPARE(value, reference.name(QColor::HexRgb).toUpper());
        }
        // Sends each name through the parser and back to text. The values can be compared as
        // strings because both sides use six upper-case digits for an opaque colour.
        QCOMPARE(hexStringValue(colorWithCSS(name)), value);
    }
}

void TestTextColors::defaultSyntaxColors()
{
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const QList<QColor> colors{defaultHTMLTagsColor(appearance), defaultHTMLAttributesColor(appearance),
                                   defaultHTMLValuesColor(appearance)};
        for (const QColor& color : colors) {
            QVERIFY(color.isValid());
            // Checked separately because rgb(), used for the comparison below, leaves the real
            // alpha out.
            QCOMPARE(color.alpha(), 255);
        }
        // Tags, attributes and values must be told apart.
        QCOMPARE(QSet<QRgb>({colors[0].rgb(), colors[1].rgb(), colors[2].rgb()}).size(), 3);
    }
    QVERIFY(defaultHTMLTagsColor(Appearance::Light) != defaultHTMLTagsColor(Appearance::Dark));
    // An unknown name must give an invalid colour, not a substitute that would hide a misspelt
    // one.
    QVERIFY(!nvl::TextAssets::namedColor(QStringLiteral("NoSuchColor")).isValid());
}

// QColor is a plain value type and needs no QGuiApplication, so the test also runs without a
// display.
QTEST_GUILESS_MAIN(TestTextColors)
#include "tst_text_colors.moc"
