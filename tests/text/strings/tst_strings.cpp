/*
 * Checks string, character set and menu title helpers against known inputs and results. Many tests
 * come as a pair: a slot ending in _data declares typed columns and adds rows, and Qt Test then
 * runs the slot of the same name once per row to fetch the values and compare. Other slots do
 * their own setup, such as a temporary directory, or compare fixed values directly. Two things
 * outlive a single test: the default locale set before the first one, and the shared user defaults
 * that the filename style test changes. The random test compares the fast collapsing function with
 * a slow but obvious reference written here.
 */
#include "platform/foundation/UserDefaults.h"
#include "text/CharacterSetExtensions.h"
#include "text/MenuTitles.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace StringExtensions;
using nvl::CharacterSet;

using Transform = QString (*)(const QString&);
using SetGetter = const CharacterSet& (*)();
// Qt Test stores row values as variants, so each type used as a column needs a metatype. Function
// pointers are declared through their aliases because the macro and the column templates need a
// plain type name.
Q_DECLARE_METATYPE(Transform)
Q_DECLARE_METATYPE(SetGetter)
Q_DECLARE_METATYPE(StringExtensions::Range)

namespace {

QString repeated(const QString& piece, int count)
{
    return piece.repeated(count);
}

// The rule as stated: replace every doubled unit until none is left.
QString removeDuplicatesByRepeatedReplacement(QString text, const QString& unit)
{
    // The unit must not be empty. An empty pair is contained in every string, so the loop below
    // would never end.
    const QString pair = unit + unit;
    // Each round turns a pair into one unit and so shortens the text, which guarantees an end. The
    // text is searched again after every round because a replacement can form a new pair: with
    // unit "a", "aaaa" becomes "aa" and then "a".
    while (text.contains(pair)) {
        text.replace(pair, unit);
    }
    return text;
}

// Creates an empty file, or empties an existing one, since WriteOnly truncates. The QFile
// destructor closes it, and the result is false when the file can't be opened, so callers wrap the
// call in QVERIFY.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

// Qt Test finds the tests through the private slots, so a new test needs only a new slot. The
// pairing of a test with its rows is by name alone: renaming one slot without its _data partner
// leaves the test without rows.
class TestStrings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test. Fixing the default locale keeps code that
    // reads it from giving different results on machines with other regional settings.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Each row carries the function to run as well as its input and expected output, so one test
    // body covers every function that maps a string to a string.
    void transforms_data()
    {
        QTest::addColumn<Transform>("transform");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        const auto add = [](const char* name, Transform transform, const QString& input, const QString& expected) {
            QTest::newRow(name) << transform << input << expected;
        };

        // Line separator, no-break space and next line count as whitespace at the ends, while the
        // space between a and b stays.
        add("trim: both ends, all newline kinds", stringByTrimmingWhitespace, u"\u2028 \t\r\n a b \u00A0\u0085"_s,
            u"a b"_s);
        // A null and an empty QString compare equal, so this row holds whichever of the two the
        // function returns.
        add("trim: only whitespace", stringByTrimmingWhitespace, u" \n\t "_s, QString());
        // The carriage return and line feed end up as a single space, the double space shrinks to
        // one, and both ends are trimmed.
        add("removing newlines: worked example", stringByRemovingNewlines, u" a\r\nb  c \n"_s, u"a b c"_s);
        // The line separator is left in place here, unlike in the function of the next row, which
        // turns it into a space.
        add("removing newlines: tabs trimmed, U+2028 kept", stringByRemovingNewlines, u"\ta\u2028b\t"_s, u"a\u2028b"_s);
        add("removing newlines and tabs: all newline kinds", stringByRemovingNewlinesAndTabs,
            u"\u2029a\t\tb\u2028\u0085c  \r\n"_s, u"a b c"_s);
        add("removing newlines and tabs: long run of spaces", stringByRemovingNewlinesAndTabs,
            u"a"_s + repeated(u" "_s, 1000) + u"b"_s, u"a b"_s);
        // A pair in either order counts as one newline, and pairs are taken from the left. So
        // "\r\n\r" is a pair plus a single return and gives two line feeds, as does "\n\r\n".
        add("standardizing newlines: every pairing", stringByStandardizingNewlines, u"a\r\nb\n\rc\rd\r\n\re\n\r\nf"_s,
            u"a\nb\nc\nd\n\ne\n\nf"_s);
        // U+0221 and the emoji go because the illegal set counts code points assigned after
        // Unicode 3.2 as members, which the characterSets rows check directly. The emoji must go
        // as a whole, leaving no half of its surrogate pair.
        add("control and illegal removed", stringByRemovingControlAndIllegalCharacters,
            u"a\u0001b\u200Bc\uFFFEd\u0221e\U0001F600"_s, u"abcde"_s);
        // U+FFFC is the object replacement character, which stands in text where an attachment
        // sits.
        add("attachments removed", stringWithoutAttachments, u"\uFFFCa\uFFFCb"_s, u"ab"_s);

        add("entities: worked example", stringByEncodingEntities, u"Tom & Jerry's <b>"_s,
            u"Tom &amp; Jerry&apos;s &lt;b&gt;"_s);
        // An ampersand that already begins one of the five named entities is not escaped again, so
        // encoding encoded text leaves it as it was.
        add("entities: existing named entities kept", stringByEncodingEntities, u"&amp; &lt; &quot;&apos;&gt;"_s,
            u"&amp; &lt; &quot;&apos;&gt;"_s);
        // Only the five names with their semicolon are recognised. Unknown names, numeric
        // references, an empty name and an unterminated one all have their ampersand escaped.
        add("entities: other references escaped", stringByEncodingEntities, u"&copy; &#38; &; &amp &"_s,
            u"&amp;copy; &amp;#38; &amp;; &amp;amp &amp;"_s);
        add("entities: double quote", stringByEncodingEntities, u"\"x\""_s, u"&quot;x&quot;"_s);
        // The ampersand that comes out of "&amp;" must not join the following "lt;" to be decoded
        // a second time, so "&amp;lt;" stops at "&lt;".
        add("decoding entities: one pass per entity", stringByDecodingEntities, u"&amp;lt; &lt;&gt;&quot;&apos;"_s,
            u"&lt; <>\"'"_s);
        add("decoding entities: unknown kept", stringByDecodingEntities, u"&copy;&amp"_s, u"&copy;&amp"_s);

        // Numbers are decimal and padded to at least four digits: é is 233 and is written 0233,
        // while the dash, 8211, already has four.
        add("xml entities: worked example", stringByEncodingXMLEntities, u"café – ok"_s, u"caf&#0233; &#8211; ok"_s);
        add("xml entities: ascii untouched", stringByEncodingXMLEntities, u"<a href=\"x&y\">"_s, u"<a href=\"x&y\">"_s);
        add("xml entities: padded", stringByEncodingXMLEntities, u"\u00A0\u2022"_s, u"&#0160;&#8226;"_s);
        add("xml entities: outside the set untouched", stringByEncodingXMLEntities, u"\u0192\u2135\U0001F600"_s,
            u"\u0192\u2135\U0001F600"_s);
        add("decoding xml: worked example", stringByDecodingXMLEntities, u"&#8211;&#65;"_s, u"–A"_s);
        add("decoding xml: padded", stringByDecodingXMLEntities, u"&#0160;x&#0233;"_s, u"\u00A0xé"_s);
        // 128512 is U+1F600, which takes two UTF-16 units. Storing the number in a single QChar
        // would lose its upper bits.
        add("decoding xml: above U+FFFF kept whole", stringByDecodingXMLEntities, u"a&#128512;b"_s, u"a\U0001F600b"_s);
        add("decoding xml: zero stays text", stringByDecodingXMLEntities, u"&#0;&#00;"_s, u"&#0;&#00;"_s);
        // 55296 and 57343 are U+D800 and U+DFFF, the first and last surrogates. They are not
        // characters by themselves, so decoding them would produce malformed UTF-16.
        add("decoding xml: surrogates stay text", stringByDecodingXMLEntities, u"&#55296;&#57343;"_s,
            u"&#55296;&#57343;"_s);
        // The two numbers lie on either side of the limit: 1114112 is 0x110000 and stays text,
        // 1114111 is U+10FFFF, the last code point, and is decoded.
        add("decoding xml: beyond U+10FFFF stays text", stringByDecodingXMLEntities, u"&#1114112;&#1114111;"_s,
            u"&#1114112;\U0010FFFF"_s);
        // The number is too large for a 64-bit integer. A parser that let it wrap round could land
        // on a valid code point, so the whole reference has to stay as text.
        add("decoding xml: overlong digits stay text", stringByDecodingXMLEntities, u"&#99999999999999999999965;"_s,
            u"&#99999999999999999999965;"_s);
        // A reference that can't be decoded must not stop the scan: the hexadecimal form and the
        // bare opener are kept, and "&#66;" after them still becomes B.
        add("decoding xml: non-decimal stays, later one decoded", stringByDecodingXMLEntities, u"&#x41; &# ok &#66;"_s,
            u"&#x41; &# ok B"_s);
        add("decoding xml: no semicolon", stringByDecodingXMLEntities, u"&#65 and more"_s, u"&#65 and more"_s);
        // Only the last of the 5000 openers is followed directly by digits, so 4999 stay and the
        // final one becomes B. Searching ahead for the semicolon from every opener would make the
        // work grow with the square of the length.
        add("decoding xml: many openers before one semicolon", stringByDecodingXMLEntities,
            repeated(u"&#"_s, 5000) + u"66;"_s, repeated(u"&#"_s, 4999) + u"B"_s);

        add("backslashes doubled", stringByEscapingBackslashes, u"a\\b\\\\"_s, u"a\\\\b\\\\\\\\"_s);
        add("quotes escaped", stringByEscapingQuotes, u"it's \"x\""_s, u"it\\'s \\\"x\\\""_s);

        // Letters, digits and the characters - . _ ~ stay as they are. The slash, asterisk and
        // equals sign are encoded too, and é is encoded as its two UTF-8 bytes.
        add("s3 query: reserved and unicode", amazonS3QueryEncodedString, u"a b/c~d_e.f-g*h=é"_s,
            u"a%20b%2Fc~d_e.f-g%2Ah%3D%C3%A9"_s);
        add("s3 path: slash kept", amazonS3PathEncodedString, u"/my folder/é.mp3"_s, u"/my%20folder/%C3%A9.mp3"_s);
        // The existing "%20" is kept, not turned into "%2520", so a partly encoded URL can be
        // passed in. The characters that separate the parts of a URL stay as well.
        add("url: spaces and unicode encoded, reserved kept", stringByPercentEncodingURLString,
            u"https://example.com/a b/é?q=1&r=%20#top"_s, u"https://example.com/a%20b/%C3%A9?q=1&r=%20#top"_s);
        add("url: unsafe ascii", percentEncodedURLString, u"a<b>\"{|}\\^`"_s, u"a%3Cb%3E%22%7B%7C%7D%5C%5E%60"_s);

        add("capitalized: ascii", capitalizedKeyPath, u"channel.title"_s, u"Channel.title"_s);
        // The capital form of ß is the two letters SS, so the result can be longer than the input
        // and a one-for-one character mapping is not enough.
        add("capitalized: full mapping", capitalizedKeyPath, u"ßa"_s, u"SSa"_s);
        add("capitalized: empty", capitalizedKeyPath, QString(), QString());
        // The first character takes two UTF-16 units. Changing the case of the first QChar alone
        // would see only half a pair and leave the letter small.
        add("capitalized: astral first character", capitalizedKeyPath, u"\U00010428x"_s, u"\U00010400x"_s);

        // The expected form is the letter e followed by the combining acute accent, two units in
        // place of one.
        add("file system representation: decomposed", fileSystemRepresentationString, u"é"_s, u"e\u0301"_s);

        // The functions from here on edit their argument in place, so each is wrapped in a lambda
        // that edits a copy and returns it. The unary plus turns the captureless lambda into the
        // plain function pointer that the column holds.
        add(
            "fix newlines: five become two",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::fixNewlines(edited);
                return edited;
            },
            u"a\n\n\n\n\nb\nc\n\n\nd\n\ne"_s, u"a\n\nb\nc\n\nd\n\ne"_s);
        // A whole run must shrink to one space. Replacing pairs just once would turn the five
        // spaces into three.
        add(
            "duplicate spaces: five become one",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(edited, u" "_s);
                return edited;
            },
            u"a     b  c d"_s, u"a b c d"_s);
        add(
            "trim in place",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::trimWhitespace(edited);
                return edited;
            },
            u"\n\t a b \u3000"_s, u"a b"_s);
        add(
            "trim leading in place",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::trimLeadingWhitespace(edited);
                return edited;
            },
            u" a "_s, u"a "_s);
        add(
            "trim trailing in place",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::trimTrailingWhitespace(edited);
                return edited;
            },
            u" a "_s, u" a"_s);
        // The replacement "ba" is made of characters that are themselves in the set, so scanning
        // it again would never settle. The emoji is two units but one member, and so is replaced
        // once, not twice.
        add(
            "replace characters in set, replacement not rescanned",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::replaceCharactersInSet(
                    edited, CharacterSet::withCharactersInString(u"ab\U0001F600"_s), u"ba"_s);
                return edited;
            },
            u"a-b-\U0001F600-c"_s, u"ba-ba-ba-c"_s);
        // The line break goes after the added text. Nothing is put between the existing "a" and
        // the new "x".
        add(
            "append line",
            +[](const QString& text) {
                QString edited = text;
                MutableStringExtensions::appendLine(edited, u"x"_s);
                return edited;
            },
            u"a"_s, u"ax\n"_s);
    }

    void transforms()
    {
        QFETCH(Transform, transform);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(transform(input), expected);
    }

    // These rows fix the order of the steps as well as their effect: trimming comes before the
    // check for a leading dot, and the length limit of 255 UTF-16 units is followed by another
    // trim.
    void sanitizedForFileName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        const QString longBase = repeated(u"x"_s, 300);
        // The dot becomes the first character only once the spaces are gone, so checking for it
        // before trimming would miss it.
        QTest::newRow("leading dot after trimming") << u"  .hidden.txt "_s << u"-hidden.txt"_s;
        QTest::newRow("only the first dot") << u"..x"_s << u"-.x"_s;
        QTest::newRow("separators") << u"a/b:c~d\te"_s << u"a-b-c-d-e"_s;
        // Newlines vanish without a dash or a space in their place, unlike the separators in the
        // row above.
        QTest::newRow("newlines removed") << u"one\ntwo\u2028three"_s << u"onetwothree"_s;
        QTest::newRow("ellipsis trimmed") << u"…Title…"_s << u"Title"_s;
        // The extension survives and the base pays for the cut: 251 units of base plus the 4 of
        // ".mp3" make 255.
        QTest::newRow("long with extension") << longBase + u".mp3"_s << repeated(u"x"_s, 251) + u".mp3"_s;
        QTest::newRow("long without extension") << longBase << repeated(u"x"_s, 255);
        // The longest extension that still leaves room for a base: 1 unit of base, the dot and 253
        // units add up to 255.
        QTest::newRow("extension of 253 kept")
            << repeated(u"b"_s, 10) + u"."_s + repeated(u"e"_s, 253) << u"b."_s + repeated(u"e"_s, 253);
        // The dot and 254 units would fill all 255 and leave nothing for the base, so the
        // extension is given up and the base stays whole.
        QTest::newRow("extension of 254 dropped, base whole")
            << repeated(u"b"_s, 10) + u"."_s + repeated(u"e"_s, 254) << repeated(u"b"_s, 10);
        // Cutting at 255 leaves the space as the last character. The second trim removes it, which
        // gives 254.
        QTest::newRow("long name trimmed again after the cut")
            << repeated(u"x"_s, 254) + u" "_s + repeated(u"y"_s, 10) << repeated(u"x"_s, 254);
        // The first emoji fills units 254 and 255, so a cut at 255 falls between its two halves.
        // The whole character is dropped instead.
        QTest::newRow("cut never splits a surrogate pair")
            << repeated(u"x"_s, 254) + u"\U0001F600\U0001F600"_s << repeated(u"x"_s, 254);
        QTest::newRow("plain name untouched") << u"Show Notes 2025.xml"_s << u"Show Notes 2025.xml"_s;
    }

    void sanitizedForFileName()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString result = stringSanitizedForFileName(input);
        QCOMPARE(result, expected);
        // The size counts UTF-16 units, the same measure the rows above use for the limit.
        // Checking it for every row catches a wrong expected value that is too long.
        QVERIFY(result.size() <= 255);
    }

    // The directory is filled first and the expected answers depend on exactly these items, so
    // adding another one can change the numbers below. QTemporaryDir removes it all when the test
    // ends.
    void uniqueNamesInDirectory()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QDir folder(directory.path());
        QVERIFY(touch(folder.filePath(u"Show.xml"_s)));
        QVERIFY(touch(folder.filePath(u"Show 1.xml"_s)));
        QVERIFY(touch(folder.filePath(u"Name"_s)));
        QVERIFY(touch(folder.filePath(u"a-b.txt"_s)));
        // The link points at nothing, and QFile::exists reports false for such a link. The name is
        // still occupied in the directory, so it has to count as taken.
        QVERIFY(QFile::link(folder.filePath(u"missing-target"_s), folder.filePath(u"Dangling.txt"_s)));
        QVERIFY(folder.mkdir(u"Folder"_s));

        // "Show.xml" and "Show 1.xml" both exist, so counting goes on to 2. The number goes before
        // the extension, after a space.
        QCOMPARE(makeFilenameUniqueInDirectory(u"Show.xml"_s, directory.path()), u"Show 2.xml"_s);
        QCOMPARE(makeFilenameUniqueInDirectory(u"Name"_s, directory.path()), u"Name 1"_s);
        QCOMPARE(makeFilenameUniqueInDirectory(u"Free.xml"_s, directory.path()), u"Free.xml"_s);
        QCOMPARE(makeFilenameUniqueInDirectory(u"Dangling.txt"_s, directory.path()), u"Dangling 1.txt"_s);
        // A directory occupies its name just as a file does.
        QCOMPARE(makeFilenameUniqueInDirectory(u"Folder"_s, directory.path()), u"Folder 1"_s);

        const QUrl url = QUrl::fromLocalFile(directory.path());
        QCOMPARE(makeFilenameUniqueInDirectoryAtURL(u"Show.xml"_s, url), u"Show 2.xml"_s);
        // The name is free but still changes: the spaces are trimmed, the leading dot becomes a
        // dash and so does the colon.
        QCOMPARE(makeFilenameUniqueInDirectoryAtURL(u" .new:name "_s, url), u"-new-name"_s);
        // The name is sanitised before the test, so the answer is never an existing item.
        QCOMPARE(makeFilenameUniqueInDirectoryAtURL(u"a/b.txt"_s, url), u"a-b 1.txt"_s);

        // 251 units plus ".txt" is already the full 255, so there is no room to append a number.
        // The base gives up two units for " 1", and 249 + 2 + 4 is 255 again.
        const QString longName = repeated(u"y"_s, 251) + u".txt"_s;
        QVERIFY(touch(folder.filePath(longName)));
        const QString numbered = makeFilenameUniqueInDirectoryAtURL(longName, url);
        QCOMPARE(numbered, repeated(u"y"_s, 249) + u" 1.txt"_s);
    }

    void onlineFileName_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // One name passes through every style. Apart from style 999, which returns it untouched,
        // accents, the apostrophe and the question mark go. Styles 0 and 1 also make letters
        // small, and the styles differ in what replaces a space: a dash, an underscore or nothing.
        const QString episode = u"Épisode 1: L'été?.MP3"_s;
        QTest::newRow("style 0") << 0 << episode << u"episode-1:-lete.mp3"_s;
        QTest::newRow("style 1") << 1 << episode << u"episode_1:_lete.mp3"_s;
        QTest::newRow("style 2") << 2 << episode << u"Episode1:Lete.MP3"_s;
        QTest::newRow("style 3") << 3 << episode << u"Episode-1:-Lete.MP3"_s;
        QTest::newRow("style 4") << 4 << episode << u"Episode_1:_Lete.MP3"_s;
        QTest::newRow("style 999") << 999 << episode << episode;
        // A number without a style of its own gives the same result as style 2.
        QTest::newRow("unknown style") << 7 << episode << u"Episode1:Lete.MP3"_s;
        QTest::newRow("all thirteen removed, other punctuation kept")
            << 4 << u"a%~#'\"\u201D\u2019\u201C\u2018?&,`b;!().txt"_s << u"ab;!().txt"_s;
        // Style 4 turns spaces into underscores, yet the newlines here leave nothing behind, so
        // they are removed before or apart from the handling of spaces.
        QTest::newRow("control, illegal and newlines removed")
            << 4 << u"a\u0007b\u200Bc\nd\u2028e\uFFFF.txt"_s << u"abcde.txt"_s;
        // The space in the extension stays, although style 4 would replace one in the base.
        QTest::newRow("extension left alone") << 4 << u"a.t xt"_s << u"a.t xt"_s;
        // The limit of 50 applies to the base alone, so the full name here has 54 units.
        QTest::newRow("base cut to 50") << 4 << repeated(u"z"_s, 60) + u".mp3"_s << repeated(u"z"_s, 50) + u".mp3"_s;
        QTest::newRow("no extension cut to 50") << 4 << repeated(u"z"_s, 60) << repeated(u"z"_s, 50);
    }

    void onlineFileName()
    {
        QFETCH(int, style);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(stringSanitizedForOnlineFileName(input, style), expected);
    }

    void onlineFilenameSeparators()
    {
        // The position in the list is the style number. Entry 5 has no style of its own and gets
        // the empty separator, like 2 and 999.
        const QStringList expected{u"-"_s, u"_"_s, QString(), u"-"_s, u"_"_s, QString()};
        for (int style = 0; style < 6; ++style) {
            QCOMPARE(onlineFilenameSeparator(style), expected.at(style));
        }
        QCOMPARE(onlineFilenameSeparator(999), QString());
    }

    // Walks the fallback chain in order, so the steps can't be rearranged: with nothing stored or
    // registered the result is that of style 4, a registered default comes next, and a stored
    // value wins over both.
    void onlineFileNameFollowsTheUserDefault()
    {
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        const QString key = QString::fromUtf16(GeneratedFilenameStyleKey);
        const QString name = u"My Show.MP3"_s;
        QCOMPARE(stringSanitizedForOnlineFileName(name), u"My_Show.MP3"_s);

        defaults.registerDefaults({{key, 0}});
        QCOMPARE(stringSanitizedForOnlineFileName(name), u"my-show.mp3"_s);
        QCOMPARE(onlineFilenameSeparator(), u"-"_s);
        defaults.setValue(key, 999);
        QCOMPARE(stringSanitizedForOnlineFileName(name), name);
        defaults.setValue(key, 2);
        QCOMPARE(stringSanitizedForOnlineFileName(name), u"MyShow.MP3"_s);
        // Removing the stored value brings back the registered 0, not the built-in style 4. The
        // registration stays in the shared object after this test, so a later test that omits the
        // style would start from 0.
        defaults.remove(key);
        QCOMPARE(stringSanitizedForOnlineFileName(name), u"my-show.mp3"_s);
    }

    void relativePath_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("inside") << u"/home/u"_s << u"/home/u/www/feeds"_s << u"www/feeds"_s;
        // One ".." for each of the two base components, then the whole path from the root.
        QTest::newRow("elsewhere") << u"/home/u"_s << u"/srv/x"_s << u"../../srv/x"_s;
        // Equal paths give an empty string, not a dot.
        QTest::newRow("same") << u"/home/u"_s << u"/home/u"_s << QString();
        // A path that is not absolute is returned as it is, without being resolved against the
        // base.
        QTest::newRow("relative argument") << u"/home/u"_s << u"www"_s << u"www"_s;
        QTest::newRow("sibling") << u"/home/u"_s << u"/home/v/"_s << u"../v"_s;
        QTest::newRow("parent") << u"/home/u/www"_s << u"/home/u"_s << u".."_s;
        QTest::newRow("root base") << u"/"_s << u"/srv/x"_s << u"srv/x"_s;
        // The trailing slash must not count as an extra component, or the result would climb one
        // level too many.
        QTest::newRow("base with trailing slash") << u"/home/u/"_s << u"/home/u/www"_s << u"www"_s;
        // A path that merely ends with the base is elsewhere, not inside it.
        QTest::newRow("path ending with the base") << u"/home/u"_s << u"/srv/home/u"_s << u"../../srv/home/u"_s;
    }

    void relativePath()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(relativePathFromPath(base, path), expected);
    }

    void generatedFilename_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("truncateToPeriod");
        QTest::addColumn<QString>("expected");

        // The name ends before the first period, and the period itself is left out.
        QTest::newRow("first sentence") << u"Hello world. This is it"_s << true << u"Hello world"_s;
        QTest::newRow("whole text without truncation")
            << u"Hello world. This is it"_s << false << u"Hello world. This is it"_s;
        QTest::newRow("first line") << u"  Title line\nBody text"_s << true << u"Title line"_s;
        // The attachment character goes first, which brings the two periods to the front. They
        // must be dropped before the search for the end of the sentence, or the name would be
        // empty. The colon becomes a dash.
        QTest::newRow("attachments and leading periods") << u"\uFFFC..Intro: part 1"_s << true << u"Intro- part 1"_s;
        // A control character ends the name even when truncating at a period is switched off.
        QTest::newRow("control character ends the name") << u"Tab\u0001stop"_s << false << u"Tab"_s;

        const QString word = u"abcdefghi "_s;                                         // 10 units per word
        // Twelve words take units 0 to 119, so the next one starts at 120 and the mark at 128
        // falls inside it. The name runs on to the end of that word instead of cutting it.
        const QString text = word.repeated(12) + u"wordcrossing128 tail tail tail"_s; // word spans 120..135
        QTest::newRow("word crossing 128 taken whole") << text << true << (word.repeated(12) + u"wordcrossing128"_s);
        // The newline sits at unit 200, too far along to be seen. Unit 128 is the start of the
        // 65th "w", which is kept whole, so the name has 129 units once its last space is trimmed.
        QTest::newRow("newline beyond 128 ignored")
            << repeated(u"w "_s, 100) + u"\nrest"_s << true << (repeated(u"w "_s, 65).trimmed());
    }

    void generatedFilename()
    {
        QFETCH(QString, text);
        QFETCH(bool, truncateToPeriod);
        QFETCH(QString, expected);
        QCOMPARE(generateFilenameTruncatingToPeriod(text, truncateToPeriod), expected);
        // The function without a flag has to behave as the other one does with true, so those rows
        // check both.
        if (truncateToPeriod) {
            QCOMPARE(generateFilename(text), expected);
        }
    }

    void pathComponents_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("components");
        QTest::addColumn<QString>("expected");

        QTest::newRow("simple") << u"/a"_s << QStringList{u"b"_s, u"c.txt"_s} << u"/a/b/c.txt"_s;
        // Slashes at the end of the base and at both ends of a component merge into one separator
        // each.
        QTest::newRow("no doubled slashes") << u"/a/"_s << QStringList{u"/b/"_s, u"c"_s} << u"/a/b/c"_s;
        // An empty base must not lead to a slash in front, which would turn a relative path into
        // an absolute one.
        QTest::newRow("empty base") << QString() << QStringList{u"b"_s, u"c"_s} << u"b/c"_s;
        QTest::newRow("root") << u"/"_s << QStringList{u"b"_s} << u"/b"_s;
        QTest::newRow("empty components skipped") << u"a"_s << QStringList{QString(), u"b"_s} << u"a/b"_s;
    }

    void pathComponents()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, components);
        QFETCH(QString, expected);
        QCOMPARE(stringByAppendingPathComponents(path, components), expected);
    }

    void fileNames()
    {
        QCOMPARE(fileDisplayName(u"/home/u/Show Notes.xml"_s), u"Show Notes.xml"_s);
        QCOMPARE(fileDisplayName(u"/home/u/folder/"_s), u"folder"_s);
        // The names differ in case and also in form: one has é as a single character, the other as
        // e with a combining accent.
        QVERIFY(isEqualToFilename(u"Café.XML"_s, u"cafe\u0301.xml"_s));
        QVERIFY(!isEqualToFilename(u"a.xml"_s, u"b.xml"_s));
    }

    void lineComponents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");

        // Empty text has no lines at all, whereas a terminator at the very end adds an empty last
        // line, as a later row shows.
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("no terminator") << u"one"_s << QStringList{u"one"_s};
        QTest::newRow("every terminator") << u"a\nb\rc\r\nd\u0085e\u2028f\u2029g"_s
                                          << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
        QTest::newRow("trailing terminator gives empty last line") << u"a\r\n"_s << QStringList{u"a"_s, QString()};
        // A line feed followed by a return ends two lines here, while
        // stringByStandardizingNewlines treats the same two characters as one newline.
        QTest::newRow("\\n\\r is two terminators") << u"a\n\rb"_s << QStringList{u"a"_s, QString(), u"b"_s};
        // Any text that isn't empty gives one more line than it has terminators, so two
        // terminators make three lines.
        QTest::newRow("blank lines") << u"\n\n"_s << QStringList{QString(), QString(), QString()};
    }

    void lineComponents()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QCOMPARE(componentsSeparatedByLineSeparators(text), lines);
    }

    void caseInsensitiveEquality_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("equal");

        QTest::newRow("case") << u"Podcast"_s << u"PODCAST"_s << true;
        QTest::newRow("diacritics") << u"Crème Brûlée"_s << u"creme brulee"_s << true;
        QTest::newRow("composed and decomposed") << u"é"_s << u"e\u0301"_s << true;
        QTest::newRow("width") << u"ＡＢＣ１"_s << u"abc1"_s << true;
        QTest::newRow("half-width katakana") << u"ｶ"_s << u"カ"_s << true;
        // ß folds to ss, so equal strings can differ in length and a length check can't be used as
        // a shortcut.
        QTest::newRow("full case folding") << u"straße"_s << u"STRASSE"_s << true;
        QTest::newRow("different letters") << u"a"_s << u"b"_s << false;
        QTest::newRow("prefix only") << u"abc"_s << u"ab"_s << false;
        QTest::newRow("both empty") << QString() << QString() << true;
    }

    void caseInsensitiveEquality()
    {
        QFETCH(QString, text);
        QFETCH(QString, other);
        QFETCH(bool, equal);
        QCOMPARE(isCaseInsensitiveEqualToString(text, other), equal);
        // The comparison must not depend on which string comes first, so every row also runs with
        // the arguments swapped.
        QCOMPARE(isCaseInsensitiveEqualToString(other, text), equal);
    }

    void prefixesAndContainment()
    {
        QVERIFY(startsWith(u"Épisode 12"_s, u"EPI"_s));
        QVERIFY(!startsWith(u"Ep"_s, u"Episode"_s));
        QVERIFY(endsWith(u"show.MP3"_s, u".mp3"_s));
        QVERIFY(!endsWith(u"show.mp4"_s, u".mp3"_s));

        QVERIFY(containsString(u"Podcast"_s, u"CAST"_s));
        QVERIFY(containsString(u"ÄRGER"_s, u"ärg"_s));
        QVERIFY(!containsString(u"Podcast"_s, u"casts"_s));
        // An empty string is never found, unlike with QString::contains, which returns true for
        // it.
        QVERIFY(!containsString(u"Podcast"_s, QString()));
    }

    void occurrences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<int>("count");

        QTest::newRow("two separators") << u"a-b-c"_s << u"-"_s << 2;
        // The search ends once fewer than two units follow a match. After the first slash only one
        // is left, so the second isn't counted, while in "a-b-c" three units follow the first dash
        // and the search goes on.
        QTest::newRow("stops when fewer than two follow") << u"x//"_s << u"/"_s << 1;
        QTest::newRow("non-overlapping") << u"aaaaaa"_s << u"aa"_s << 3;
        QTest::newRow("none") << u"abc"_s << u"d"_s << 0;
        QTest::newRow("empty needle") << u"abc"_s << QString() << 0;
        QTest::newRow("case matters") << u"A-a-A"_s << u"a"_s << 1;
    }

    void occurrences()
    {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(int, count);
        QCOMPARE(numberOfOccurencesOfString(text, needle), count);
    }

    // A range is a start and a length, both in UTF-16 units of the searched text. Matching ignores
    // case and accents, as the first row shows.
    void localizedRanges_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QList<Range>>("ranges");

        QTest::newRow("case and diacritics ignored")
            << u"Crème brûlée and CREME"_s << u"creme"_s << QList<Range>{{0, 5}, {17, 5}};
        // After the first match two units are left, which is no more than the needle's own length,
        // so the second "ab" is not reported. With "ab ab ab" three units remain after the second
        // match and the last one is found.
        QTest::newRow("stops when no more than the needle's length follows")
            << u"abab"_s << u"ab"_s << QList<Range>{{0, 2}};
        QTest::newRow("goes on while more follows") << u"ab ab ab"_s << u"ab"_s << QList<Range>{{0, 2}, {3, 2}, {6, 2}};
        // The same rule holds at the start: a text no longer than the needle gives no range, even
        // though the two match.
        QTest::newRow("needle as long as the text") << u"abc"_s << u"ABC"_s << QList<Range>{};
        // The needle has four letters but the range covers five units, since the combining accent
        // belongs to the matched e.
        QTest::newRow("decomposed text") << u"cafe\u0301 x"_s << u"CAFE"_s << QList<Range>{{0, 5}};
        QTest::newRow("absent") << u"abcdef"_s << u"xyz"_s << QList<Range>{};
    }

    void localizedRanges()
    {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QList<Range>, ranges);
        QCOMPARE(localizedStandardRangesOfString(text, needle), ranges);
    }

    void emailAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("contains");

        QTest::newRow("at sign first") << u"@example.com"_s << false;
        QTest::newRow("one character after") << u"me@x"_s << false;
        QTest::newRow("two characters after") << u"me@xy"_s << true;
        QTest::newRow("none") << u"example.com"_s << false;
        // Only the first at sign is looked at. It stands at the start here, so the later one that
        // would fit the rule makes no difference.
        QTest::newRow("first at sign decides") << u"@me@example.com"_s << false;
        QTest::newRow("with name") << u"editor@example.com (Editor)"_s << true;
    }

    void emailAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, contains);
        QCOMPARE(containsEmailAddress(text), contains);
    }

    void entityTables()
    {
        // The place of amp at the end matters to code that decodes one name after another in this
        // order. Were it first, "&amp;lt;" would become "&lt;" and then "<".
        QCOMPARE(entitiesOrder(), (QStringList{u"lt"_s, u"gt"_s, u"quot"_s, u"apos"_s, u"amp"_s}));
        QCOMPARE(entitiesDict().size(), 5);
        for (const QString& name : entitiesOrder()) {
            const QString character = entitiesDict().value(name);
            QCOMPARE(character.size(), 1);
            QCOMPARE(stringByDecodingEntities(u'&' + name + u';'), character);
            QCOMPARE(stringByEncodingEntities(character), u'&' + name + u';');
        }
    }

    void xmlEntitiesRoundTrip()
    {
        const CharacterSet& encoded = CharacterSetExtensions::xmlEncodedEntityCharacterSet();
        QString every;
        // Every value in this span lies below the surrogates, so each member fits in a single
        // QChar and the size of the string equals the number of members.
        for (char32_t unit = 0x80; unit < 0x3000; ++unit) {
            if (encoded.contains(unit)) {
                every += QChar(char16_t(unit));
            }
        }
        // 64 ranges with 246 members in all.
        QCOMPARE(every.size(), 246);
        const QString written = stringByEncodingXMLEntities(every);
        // Without this check, an encoder and a decoder that both left the text alone would pass
        // the round trip below.
        QVERIFY(!written.contains(QChar(u'\u00A0')));
        QCOMPARE(stringByDecodingXMLEntities(written), every);
    }

    void characterSets_data()
    {
        QTest::addColumn<SetGetter>("set");
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<bool>("member");

        // The code point is stored as uint, the type the column declares, because the type
        // streamed into a row has to match its column exactly.
        const auto add = [](const char* name, SetGetter set, char32_t codePoint, bool member) {
            QTest::newRow(name) << set << uint(codePoint) << member;
        };
        add("whitespace: tab", CharacterSet::whitespace, 0x09, true);
        add("whitespace: no-break space", CharacterSet::whitespace, 0xA0, true);
        add("whitespace: not line feed", CharacterSet::whitespace, 0x0A, false);
        add("newlines: line separator", CharacterSet::newlines, 0x2028, true);
        add("newlines: not space", CharacterSet::newlines, 0x20, false);
        add("whitespace and newlines: next line", CharacterSet::whitespaceAndNewlines, 0x85, true);
        add("whitespace and newlines: ideographic space", CharacterSet::whitespaceAndNewlines, 0x3000, true);
        // The control set takes in invisible format characters such as the zero-width space, not
        // just the classic control codes.
        add("control: format character", CharacterSet::controlCharacters, 0x200B, true);
        add("control: bell", CharacterSet::controlCharacters, 0x07, true);
        add("illegal: noncharacter", CharacterSet::illegalCharacters, 0xFFFE, true);
        add("illegal: astral noncharacter", CharacterSet::illegalCharacters, 0x1FFFF, true);
        add("illegal: assigned after 3.2", CharacterSet::illegalCharacters, 0x0221, true);
        add("illegal: emoji assigned after 3.2", CharacterSet::illegalCharacters, 0x1F600, true);
        add("illegal: assigned in 3.2", CharacterSet::illegalCharacters, 0x0041, false);
        add("punctuation: apostrophe", CharacterSet::punctuation, 0x27, true);
        add("punctuation: not dollar", CharacterSet::punctuation, 0x24, false);
        add("alphanumerics: combining mark", CharacterSet::alphanumerics, 0x0301, true);
        add("alphanumerics: roman numeral", CharacterSet::alphanumerics, 0x2160, true);
        add("letters: not digit", CharacterSet::letters, 0x31, false);
        add("whitespace and punctuation: comma", CharacterSetExtensions::whitespaceAndPunctuationSet, 0x2C, true);
        add("whitespace and punctuation: not line feed", CharacterSetExtensions::whitespaceAndPunctuationSet, 0x0A,
            false);
        add("null and illegal: null", CharacterSetExtensions::nullAndIllegalCharacterSet, 0x00, true);
        add("null and illegal: not a letter", CharacterSetExtensions::nullAndIllegalCharacterSet, 0x61, false);
        add("s3 bucket: dot", CharacterSetExtensions::validAmazonS3BucketNameSet, 0x2E, true);
        // The set is wider than ASCII: it takes accented letters, yet leaves out the underscore.
        add("s3 bucket: non-ascii letter", CharacterSetExtensions::validAmazonS3BucketNameSet, 0xE9, true);
        add("s3 bucket: not underscore", CharacterSetExtensions::validAmazonS3BucketNameSet, 0x5F, false);
        // Several of these sit right beside a value in the second loop, such as 0xA0 and 0x9F or
        // 0x2136 and 0x2135, so a range that is off by one shows up as a failure.
        for (const char32_t member : {0xA0, 0xFF, 0x0191, 0x211A, 0x2136, 0x2666, 0x03C9, 0x2309}) {
            // The cast gives the row a function pointer, as the column expects, and addRow builds
            // a name from the code point so that a failure tells which value broke.
            QTest::addRow("xml entity: U+%04X", uint(member))
                << SetGetter(CharacterSetExtensions::xmlEncodedEntityCharacterSet) << uint(member) << true;
        }
        for (const char32_t other : {0x9F, 0x0192, 0x2118, 0x2135, 0x03D6, 0x232A, 0x2667, 0x26}) {
            QTest::addRow("not xml entity: U+%04X", uint(other))
                << SetGetter(CharacterSetExtensions::xmlEncodedEntityCharacterSet) << uint(other) << false;
        }
    }

    void characterSets()
    {
        QFETCH(SetGetter, set);
        QFETCH(uint, codePoint);
        QFETCH(bool, member);
        QCOMPARE(set().contains(codePoint), member);
    }

    void removingCharactersInSet()
    {
        // The second argument is a count, not an end: ten code points from '0' reach '9'.
        const CharacterSet digits = CharacterSet::withRange(u'0', 10);
        QCOMPARE(stringByRemovingCharactersInSet(u"a1b22c\U0001F600"_s, digits), u"abc\U0001F600"_s);
        const CharacterSet emoji = CharacterSet::withCharactersInString(u"\U0001F600"_s);
        // U+1F600 and U+1F601 begin with the same high surrogate, so removing unit by unit would
        // damage the one that has to stay.
        QCOMPARE(stringByRemovingCharactersInSet(u"a\U0001F600b\U0001F601"_s, emoji), u"ab\U0001F601"_s);
        QCOMPARE(stringByRemovingCharactersInSet(u"abc"_s, CharacterSet()), u"abc"_s);
        QVERIFY(CharacterSet::whitespace().inverted().contains(u'a'));
        QVERIFY(!CharacterSet::whitespace().inverted().contains(u' '));
    }

    // The collapsing pass must leave what repeated pair replacement leaves, for units that overlap
    // themselves too.
    void duplicateRunsMatchRepeatedReplacement_data()
    {
        // The alphabets have just two or three letters, so random texts contain many runs of the
        // unit and many near misses.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("alphabet");

        QTest::newRow("single character") << u"a"_s << u"ab"_s;
        QTest::newRow("double newline") << u"\n\n"_s << u"\nx"_s;
        QTest::newRow("two characters") << u"ab"_s << u"abc"_s;
        // This unit is itself a repeated word, and the next one can overlap its own end. A run can
        // then begin inside another match, which simple counting of whole units would get wrong.
        QTest::newRow("power of a word") << u"abab"_s << u"ab"_s;
        QTest::newRow("overlapping word") << u"aba"_s << u"ab"_s;
        QTest::newRow("triple") << u"aaa"_s << u"ab"_s;
    }

    void duplicateRunsMatchRepeatedReplacement()
    {
        QFETCH(QString, unit);
        QFETCH(QString, alphabet);
        // The fixed seed produces the same texts on every run, so a failure can be repeated.
        QRandomGenerator random(42);
        for (int round = 0; round < 2000; ++round) {
            QString text;
            // Lengths run from 0 to 39, so empty text and text shorter than the unit are covered
            // too.
            const int length = random.bounded(40);
            for (int index = 0; index < length; ++index) {
                text += alphabet.at(random.bounded(int(alphabet.size())));
            }
            QString edited = text;
            MutableStringExtensions::removeDuplicateConsecutiveOccurrencesOfString(edited, unit);
            QCOMPARE(edited, removeDuplicatesByRepeatedReplacement(text, unit));
        }
    }

    void timeRemaining_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");

        // Only the largest unit that fits is named and the rest is dropped: 90000 seconds are one
        // day and one hour, reported as 1 day.
        QTest::newRow("one day") << 90000.0 << u"1 day remaining"_s;
        QTest::newRow("days") << 200000.0 << u"2 days remaining"_s;
        QTest::newRow("hours") << 7200.0 << u"2 hours remaining"_s;
        QTest::newRow("one hour") << 3600.0 << u"1 hour remaining"_s;
        QTest::newRow("one minute") << 119.0 << u"1 minute remaining"_s;
        // Seconds are rounded up, unlike the larger units, and the choice of unit comes first. So
        // 59.2 reads as 60 seconds and not as 1 minute.
        QTest::newRow("seconds rounded up") << 59.2 << u"60 seconds remaining"_s;
        QTest::newRow("one second") << 0.5 << u"1 second remaining"_s;
        QTest::newRow("zero seconds") << 0.0 << u"0 seconds remaining"_s;
        // Comparisons with NaN are false, so it needs handling before any conversion to an
        // integer, which C++ leaves undefined for NaN.
        QTest::newRow("not a number") << qQNaN() << u"0 seconds remaining"_s;
    }

    void timeRemaining()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(stringForTimeInterval(seconds), expected);
    }

    void truncatingMiddle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");

        // Each side keeps half the limit, rounded down, around a single ellipsis: 5 gives 2 and 2,
        // and 6 gives 3 and 3.
        QTest::newRow("odd limit") << u"abcdefgh"_s << 5 << u"ab…gh"_s;
        QTest::newRow("even limit") << u"abcdefgh"_s << 6 << u"abc…fgh"_s;
        // Text exactly as long as the limit is returned whole.
        QTest::newRow("fits") << u"abcde"_s << 5 << u"abcde"_s;
    }

    void truncatingMiddle()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(stringByTruncatingMiddleWithMaxLength(text, limit), expected);
    }

    void cStrings()
    {
        QCOMPARE(stringWithCString(nullptr, QStringConverter::Utf8, 5), QString());
        QCOMPARE(stringWithCString("abc", QStringConverter::Utf8, 0), QString());
        QCOMPARE(stringWithCString("abcdef", QStringConverter::Utf8, 3), u"abc"_s);
        // The array has no terminator, so reading is bounded by the length passed in. The zero
        // inside it still ends the string early, and c is never reached.
        const char withZero[] = {'a', 'b', '\0', 'c'};
        QCOMPARE(stringWithCString(withZero, QStringConverter::Utf8, 4), u"ab"_s);
        // The length counts bytes, not characters: é takes two bytes in UTF-8 and one in Latin-1,
        // hence 5 here and 4 in the next line.
        QCOMPARE(stringWithCString("caf\xc3\xa9", QStringConverter::Utf8, 5), u"café"_s);
        QCOMPARE(stringWithCString("caf\xe9", QStringConverter::Latin1, 4), u"café"_s);
    }

    // Menu titles: what a tooltip reads, and the letters one menu's entries get.
    void titleWithoutMnemonic_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("read");
        QTest::newRow("letter") << u"&Bold"_s << u"Bold"_s;
        QTest::newRow("inside") << u"Horizontal &Rule"_s << u"Horizontal Rule"_s;
        // A doubled ampersand stands for one literal ampersand and marks no letter.
        QTest::newRow("ampersand of the text") << u"Tom && Jerry"_s << u"Tom & Jerry"_s;
        QTest::newRow("both") << u"&Copy “Tom && Jerry”"_s << u"Copy “Tom & Jerry”"_s;
        // Everything from the tab on is the shortcut text and is left out.
        QTest::newRow("shortcut") << u"&Copy\tCtrl+C"_s << u"Copy"_s;
        QTest::newRow("none") << u"Plain"_s << u"Plain"_s;
    }

    void titleWithoutMnemonic()
    {
        QFETCH(QString, title);
        QTEST(MenuTitles::withoutMnemonic(title), "read");
    }

    // The whole menu goes in as one list because a letter may be given only once per menu. The
    // result keeps the positions, so each title can be put back on its own entry.
    void menuLetters_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("lettered");
        QTest::newRow("kept and given") << QStringList{u"&Undo"_s, u"Delete"_s, u"Select All"_s}
                                        << QStringList{u"&Undo"_s, u"&Delete"_s, u"&Select All"_s};
        // Qt's own menu: "Cu&t" keeps t; "Delete" takes the start of its word, d.
        QTest::newRow("word starts first") << QStringList{u"Cu&t"_s, u"&Copy"_s, u"Copy Feed URL"_s}
                                           << QStringList{u"Cu&t"_s, u"&Copy"_s, u"Copy &Feed URL"_s};
        // Both entries ask for r and the first keeps it. The second loses its mark and takes the
        // next free letter of its title, e.
        QTest::newRow("a clash later gives way")
            << QStringList{u"&Remove"_s, u"&Rename"_s} << QStringList{u"&Remove"_s, u"R&ename"_s};
        // A letter of its own is kept even where an earlier entry without one would have taken it.
        QTest::newRow("own letters first") << QStringList{u"Show"_s, u"&Save"_s} << QStringList{u"S&how"_s, u"&Save"_s};
        // The mark goes only into the part before the tab. Paste has taken p, so Print moves on to
        // r.
        QTest::newRow("shortcut kept") << QStringList{u"Paste\tCtrl+V"_s, u"Print"_s}
                                       << QStringList{u"&Paste\tCtrl+V"_s, u"P&rint"_s};
        // The doubled ampersand is passed over and left intact, and the letter comes from the word
        // behind it. That uses up m, so the second entry gets o.
        QTest::newRow("ampersand of the text")
            << QStringList{u"&& more"_s, u"More"_s} << QStringList{u"&& &more"_s, u"M&ore"_s};
        // An empty title stays empty in its place. The last entry finds both a and b taken and
        // goes without a letter instead of sharing one.
        QTest::newRow("separator and no free letter") << QStringList{u"&ab"_s, QString(), u"&ba"_s, u"ab"_s}
                                                      << QStringList{u"&ab"_s, QString(), u"&ba"_s, u"ab"_s};
    }

    void menuLetters()
    {
        QFETCH(QStringList, titles);
        QTEST(MenuTitles::withLetters(titles), "lettered");
    }

private:
    QTemporaryDir m_settingsHome;
};

// The tests need an event-capable application object but no windows, so this runs on machines
// without a display.
QTEST_GUILESS_MAIN(TestStrings)
#include "tst_strings.moc"
