/*
 * Compares two colourings of the same source text, both held as one Kind per character.
 * referenceColoring() works them out from the plain string, while documentColoring() reads them
 * back from the formats the highlighter left in the block layouts, and describe() prints either as
 * a row of letters so that a failure shows where they part. colourDocument() attaches a
 * highlighter to a document, after which the tests set or edit text and compare. One test takes
 * its expectation from Pygments in a Python process instead, and the last two use the editor
 * widget to switch the colours on and off and to change the theme.
 */
#include "TestEditorServices.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editorscore/SourceColoring.h"
#include "platform/foundation/UserDefaults.h"
#include "text/NVLEditorTheme.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using SourceColoring::Kind;

namespace {

// A port of the colouring over the whole text, as one scanner pass and two pattern passes: what
// the per-block colouring must equal after every edit.
bool startsTag(QChar character)
{
    // These four count as punctuation and would be turned down by the test below, yet "</p>",
    // "<!--" and "<?" have to open a tag.
    if (QStringLiteral("!/%?").contains(character)) {
        return true;
    }
    // Only the space and the tab are named as blanks, so a line break passes: in "a<\nb>c" the tag
    // runs from index 1 through 4.
    return character != ' ' && character != '\t' && !character.isPunct() && !character.isSymbol();
}

// Later calls paint over earlier ones, so the callers go from the widest span to the narrowest.
// The end is cut to the list's size but the start is not, so it must not be negative.
void paint(QList<Kind>& kinds, qsizetype from, qsizetype to, Kind kind)
{
    for (qsizetype index = from; index < to && index < kinds.size(); ++index) {
        kinds[index] = kind;
    }
}

// Paints over a tag that already has the Tag kind; offset is the tag's place in the whole text.
// Each round looks for a blank, a name, a "=" and a quoted value. In `<p class="a">` the blank is
// at 2 and the name at 3, the "=" at 8 makes 3 to 8 Attribute, and the quotes at 9 and 11 make 9
// to 11 Value.
void colourAttributes(const QString& tag, qsizetype offset, QList<Kind>& kinds)
{
    const qsizetype n = tag.size();
    // Gives n when nothing stops the scan. The next scan then starts at n and cannot move, which
    // is what the j == i tests take as the end of the tag.
    const auto scanUpTo = [&tag, n](qsizetype from, const std::function<bool(QChar)>& stop) {
        qsizetype index = from;
        while (index < n && !stop(tag[index])) {
            ++index;
        }
        return index;
    };
    qsizetype i = 0;
    while (true) {
        qsizetype j = scanUpTo(i, [](QChar c) { return c == ' ' || c == '\t'; });
        if (j == i) {
            break;
        }
        i = j;
        j = scanUpTo(i, [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
        if (j == i) {
            break;
        }
        i = j;
        // The first "=" after the name is taken, wherever it is, so in `<a b c="x">` the attribute
        // colour runs from b through the "=". With no "=" left it runs to the end of the tag, the
        // ">" included.
        const qsizetype equals = tag.indexOf('=', i);
        paint(kinds, offset + i, offset + (equals < 0 ? n : equals + 1), Kind::Attribute);
        i = equals < 0 ? n : equals;
        j = scanUpTo(i, [](QChar c) { return c == '"' || c == '\''; });
        if (j == i) {
            break;
        }
        i = j;
        // A quote as the tag's last character opens no value. When no quote was found, i is n, and
        // stopping here also keeps tag[i] below within range.
        if (i >= n - 1) {
            break;
        }
        // The value ends at the same quote character that opened it, so a " inside '...' is part
        // of the value. Without a closing quote the value takes the rest of the tag.
        const qsizetype close = tag.indexOf(tag[i], i + 1);
        const qsizetype valueEnd = close < 0 ? n : close + 1;
        paint(kinds, offset + i, offset + valueEnd, Kind::Value);
        // The scanner stops on the closing quote.
        if (close < 0) {
            break;
        }
        // The next round searches for a blank from here, so a name that follows the closing quote
        // directly is passed over: in `<p a="x"b="y">` the part from b on stays Tag.
        i = close;
    }
}

// Three passes over one list, where a later pass overrides an earlier one: tags with their
// attributes, then Markdown images, then Markdown links.
QList<Kind> referenceColoring(const QString& text, bool markdown)
{
    const qsizetype n = text.size();
    QList<Kind> kinds(n, Kind::Text);
    qsizetype position = 0;
    while (true) {
        const qsizetype p = text.indexOf('<', position);
        // A "<" needs a character after it to be judged, so one at the very end of the text stays
        // text.
        if (p < 0 || p + 1 >= n) {
            break;
        }
        if (!startsTag(text[p + 1])) {
            position = p + 1;
            continue;
        }
        // The first ">" ends the tag even inside a quoted value, and without one the tag runs to
        // the end of the text, over line breaks too.
        const qsizetype close = text.indexOf('>', p);
        const qsizetype end = close < 0 ? n : close + 1;
        paint(kinds, p, end, Kind::Tag);
        colourAttributes(text.mid(p, end - p), p, kinds);
        if (close < 0) {
            break;
        }
        position = end;
    }
    if (markdown) {
        // The line ends are listed by hand instead of using ".", so a Markdown match cannot run
        // over any of them, whatever newline convention the regular expression engine follows.
        const QString any = QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}\\x{85}]");
        QString blanked = text;
        QList<std::pair<qsizetype, qsizetype>> images;
        // arg() fills both %1 places at once. The groups are lazy, so the first one stops at the
        // nearest "](" and the second at the nearest ")" that let the match succeed.
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("!\\[(%1*?)\\]\\((%1*?)\\)").arg(any)).globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            paint(kinds, m.capturedStart(), m.capturedEnd(), Kind::Tag);
            // The alternative text goes back to Text, which also wipes tag colours found inside it
            // by the first pass. For "![alt](p.png)" that leaves TT...TTVVVVVT.
            paint(kinds, m.capturedStart(1), m.capturedEnd(1), Kind::Text);
            paint(kinds, m.capturedStart(2), m.capturedEnd(2), Kind::Value);
            images.append({m.capturedStart(), m.capturedLength()});
            // The image becomes zeros of the same length, so positions in blanked still hold for
            // text, and the image's own brackets no longer disturb the link pattern:
            // "[![a](i)](u)" is searched as "[0000000](u)". The iterator runs on text, so changing
            // blanked here does not affect it.
            blanked.replace(m.capturedStart(), m.capturedLength(), QString(m.capturedLength(), '0'));
        }
        it = QRegularExpression(QStringLiteral("\\[(%1*?)\\]\\((%1*?)\\)").arg(any)).globalMatch(blanked);
        while (it.hasNext()) {
            const auto m = it.next();
            paint(kinds, m.capturedStart(), m.capturedStart() + 1, Kind::Tag);
            // A link text that is exactly one image keeps the colours from the image pass. In
            // "[![a](i)](u)" the group is start 1, length 7, the same pair as recorded. With other
            // words beside the image the pairs differ and the whole link text turns to Text.
            if (!images.contains(std::pair{m.capturedStart(1), m.capturedLength(1)})) {
                paint(kinds, m.capturedStart(1), m.capturedEnd(1), Kind::Text);
            }
            paint(kinds, m.capturedEnd(1), m.capturedEnd(), Kind::Tag);
            paint(kinds, m.capturedStart(2), m.capturedEnd(2), Kind::Value);
        }
    }
    return kinds;
}

// The four colours must differ from one another, since kindOfColor() has nothing else to tell the
// kinds apart by.
const NVLSourceSyntaxHighlighter::Colors TestColors{Qt::black, Qt::blue, Qt::red, Qt::darkGreen};

Kind kindOfColor(const QColor& color)
{
    if (color == TestColors.tags) {
        return Kind::Tag;
    }
    if (color == TestColors.attributes) {
        return Kind::Attribute;
    }
    if (color == TestColors.values) {
        return Kind::Value;
    }
    // Any colour that is not one of the three above counts as text, including the text colour
    // itself.
    return Kind::Text;
}

// The kinds the highlighter left in the document's layouts; the line breaks carry none and
// count as text.
QList<Kind> documentColoring(QTextDocument& document)
{
    QList<Kind> kinds;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block's length counts its separator, so one is taken off. The separator is added back
        // below for all blocks but the last, which makes the list line up with the plain text:
        // "a\nb" gives 1 + 1 + 1 entries.
        QList<Kind> blockKinds(block.length() - 1, Kind::Text);
        for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
            paint(blockKinds, range.start, range.start + range.length, kindOfColor(range.format.foreground().color()));
        }
        kinds += blockKinds;
        if (block.next().isValid()) {
            kinds.append(Kind::Text);
        }
    }
    return kinds;
}

// The reference with the line breaks as text, as the document shows them.
QList<Kind> expectedColoring(const QString& text, bool markdown)
{
    QList<Kind> kinds = referenceColoring(text, markdown);
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] == '\n') {
            kinds[index] = Kind::Text;
        }
    }
    return kinds;
}

// Two rows, the text above and its kinds below, with a one-character arrow for a line break so
// that the columns stay aligned. Both strings go into one arg() call, so a marker such as "%2" in
// the text is not replaced.
QString describe(const QString& text, const QList<Kind>& kinds)
{
    QString line;
    for (qsizetype index = 0; index < kinds.size(); ++index) {
        // The letter is picked by the enumerator's number, and fixtures() turns letters back into
        // kinds with indexOf(), so this string and the enum must keep the same order.
        line += QStringLiteral(".TAV").at(int(kinds[index]));
    }
    return QStringLiteral("\n%1\n%2").arg(QString(text).replace('\n', QChar(0x21b5)), line);
}

NVLSourceSyntaxHighlighter* colourDocument(QTextDocument& document, bool markdown)
{
    // A document tells of its changes once it has a layout, as an editor's always has.
    document.documentLayout();
    auto* highlighter = new NVLSourceSyntaxHighlighter(&document);
    highlighter->setColors(TestColors);
    highlighter->setUseMarkdown(markdown);
    highlighter->setEnabled(true);
    // Qt colours a new highlighter's document once the event loop runs; edits before that wait.
    QCoreApplication::processEvents();
    return highlighter;
}

} // namespace

// The per-block colouring against the whole-text reference: fixtures, and random texts edited at
// random places.
class TestSourceColoring final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

private Q_SLOTS:
    void fixtures_data();
    void fixtures();
    void randomEdits_data();
    void randomEdits();
    void colouredFromScratch_data();
    void colouredFromScratch();
    void agreesWithPygments_data();
    void agreesWithPygments();
    void editorColoursThroughTheLayout();
    void editorFollowsTheTheme();
};

void TestSourceColoring::fixtures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("markdown");
    // One letter for each character of the text: "." for text, T for tag, A for attribute and V
    // for value.
    QTest::addColumn<QString>("kinds");
    QTest::newRow("< and a space is no tag") << "a < b" << false << ".....";
    QTest::newRow("p with a class") << "<p class=\"a\">x</p>" << false << "TTTAAAAAAVVVT.TTTT";
    QTest::newRow("second attribute after a space") << "<a href=\"x\" rel='n'>" << false << "TTTAAAAAVVVTAAAAVVVT";
    QTest::newRow("unquoted value keeps the tag colour") << "<p a=b>" << false << "TTTAATT";
    QTest::newRow("empty quoted value") << "<p a=\"\">" << false << "TTTAAVVT";
    // The first > is at index 7 and ends the tag. No "=" follows the "a" at 5, so the attribute
    // colour covers 5 to 7, blank and > included.
    QTest::newRow("comment up to its first >, words inside as attribute names")
        << "<!-- a > b -->" << false << "TTTTTAAA......";
    QTest::newRow("< last is no tag") << "ab<" << false << "...";
    QTest::newRow("tag over two lines") << "<a\nhref=\"x\ny\">z" << false << "TT.TTTTTTT.TTT.";
    QTest::newRow("value over two lines") << "<a href=\"x\ny\">z" << false << "TTTAAAAAVV.VVT.";
    QTest::newRow("< at a line's end starts a tag") << "a<\nb>c" << false << ".T.TT.";
    QTest::newRow("Markdown image and link") << "![alt](p.png) [t](u)" << true << "TT...TTVVVVVT.T.TTVT";
    QTest::newRow("Markdown linked image") << "[![a](i)](u)" << true << "TTT.TTVTTTVT";
    QTest::newRow("Markdown off") << "[t](u)" << false << "......";
}

void TestSourceColoring::fixtures()
{
    QFETCH(QString, text);
    QFETCH(bool, markdown);
    QFETCH(QString, kinds);
    QTextDocument document;
    // The highlighter is in place before the text arrives, so the colouring comes from its answer
    // to the document's change.
    colourDocument(document, markdown);
    document.setPlainText(text);
    const QList<Kind> expected = expectedColoring(text, markdown);
    // The hand-written row is held against the reference first. This checks the reference itself,
    // on which the random tests rely entirely; the second comparison then holds the highlighter
    // against it.
    QCOMPARE(describe(text, expected), describe(text, [&] {
                 QList<Kind> fromFixture;
                 for (QChar c : kinds) {
                     fromFixture.append(Kind(QStringLiteral(".TAV").indexOf(c)));
                 }
                 return fromFixture;
             }()));
    QCOMPARE(describe(text, documentColoring(document)), describe(text, expected));
}

void TestSourceColoring::randomEdits_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("markdown");
    // Six fixed seeds in both modes give twelve rows. The same seed draws the same edits again, so
    // a failing row can be repeated.
    for (quint32 seed = 1; seed <= 6; ++seed) {
        QTest::addRow("seed %u", seed) << seed << false;
        QTest::addRow("seed %u, Markdown", seed) << seed << true;
    }
}

void TestSourceColoring::randomEdits()
{
    QFETCH(quint32, seed);
    QFETCH(bool, markdown);
    QRandomGenerator random(seed);
    // Mostly delimiters, so that edits often open, close or cut tags, quotes and links, and line
    // breaks spread them over several blocks.
    const QStringList pieces{"<", ">", "\"", "'", "=", " ",  "\t",  "a",    "p",    "b",  "x1", "!",  "/",
                             ".", "[", "]",  "(", ")", "\n", "<p ", "a=\"", "<!--", "](", "![", "-->"};
    const auto snippet = [&] {
        QString text;
        const int count = 1 + int(random.bounded(6));
        for (int index = 0; index < count; ++index) {
            text += pieces.at(int(random.bounded(pieces.size())));
        }
        return text;
    };
    QTextDocument document;
    NVLSourceSyntaxHighlighter* highlighter = colourDocument(document, markdown);
    QString start;
    for (int index = 0; index < 30; ++index) {
        start += snippet();
    }
    document.setPlainText(start);
    for (int edit = 0; edit < 300; ++edit) {
        QTextCursor cursor(&document);
        // characterCount() includes the final separator, which is not part of the text. A position
        // from 0 to length, the end included, is then a valid caret.
        const int length = document.characterCount() - 1;
        const int position = int(random.bounded(length + 1));
        cursor.setPosition(position);
        // About one edit in three removes 1 to 4 characters, cut off at the end of the text. At
        // the very end there is nothing to remove, so the draw turns into an insertion.
        if (random.bounded(3) == 0 && position < length) {
            cursor.setPosition(qMin(length, position + 1 + int(random.bounded(4))), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        } else {
            cursor.insertText(snippet());
        }
        const QString text = document.toPlainText();
        const QList<Kind> expected = expectedColoring(text, markdown);
        const QList<Kind> actual = documentColoring(document);
        // The lists are compared first and the descriptions built only on a mismatch, since this
        // runs after each of 300 edits.
        if (actual != expected) {
            QCOMPARE(describe(text, actual), describe(text, expected));
        }
    }
    // The edited text coloured again in one pass.
    highlighter->recolourDocument();
    const QString text = document.toPlainText();
    QCOMPARE(describe(text, documentColoring(document)), describe(text, expectedColoring(text, markdown)));
}

// Loaded uncoloured and then coloured in one pass over the blocks, as when the colours are turned
// on: the same colours as block by block while typing. The Markdown cases make the patterns look
// past a first "](" or ")" and stop at line ends.
void TestSourceColoring::colouredFromScratch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("markdown");
    QTest::newRow("HTML over lines") << "<p class=\"a\">x</p>\n<a\nhref='u'>y</a> <!-- c -->\n<" << false;
    // One link, not two: the address runs to the first ")" and is "b [c](d". In the next row the
    // line end cuts that address off, so only "[c](d)" is a link.
    QTest::newRow("address with a link inside") << "[a](b [c](d)" << true;
    QTest::newRow("address cut by a line end") << "[a](b\n[c](d)" << true;
    QTest::newRow("no ) after the first ](") << "[a](b [c] (d" << true;
    QTest::newRow("brackets before the link") << "[[a](b) ]]( [x]](y)(z)" << true;
    QTest::newRow("images, one in a link, one unfinished") << "![a](b ![c](d) [![e](f)](g) ![h](" << true;
    QTest::newRow("link text over a line end") << "[a\nb](c) [d](e\u2028f)" << true;
    QTest::newRow("tags and Markdown") << "* <u>[a](b)</u> ![<i>c</i>](d \"t\")" << true;
}

void TestSourceColoring::colouredFromScratch()
{
    QFETCH(QString, text);
    QFETCH(bool, markdown);
    QTextDocument document;
    NVLSourceSyntaxHighlighter* highlighter = colourDocument(document, markdown);
    // Switched off before the text is set, so the blocks get no formats and no earlier colouring
    // can help the pass that follows.
    highlighter->setEnabled(false);
    document.setPlainText(text);
    QVERIFY(document.begin().layout()->formats().isEmpty());
    // No events are processed before the comparison, so enabling has to colour the whole document
    // before it returns.
    highlighter->setEnabled(true);
    QCOMPARE(describe(text, documentColoring(document)), describe(text, expectedColoring(text, markdown)));
    // Typing afterwards colours block by block from the states the pass left.
    QTextCursor cursor(&document);
    cursor.setPosition(1);
    // The inserted piece opens a tag and a quoted value, which can change the colours of the text
    // far behind it, in later blocks too.
    cursor.insertText(QStringLiteral("<b x=\""));
    // Built from the string and not read back with toPlainText(), which would turn the U+2028 in
    // one of the rows into a line feed.
    const QString edited = QString(text).insert(1, QStringLiteral("<b x=\""));
    QCOMPARE(describe(edited, documentColoring(document)), describe(edited, expectedColoring(edited, markdown)));
}

void TestSourceColoring::agreesWithPygments_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("paragraphs and a link")
        << "<p class=\"intro\" id='first'>The <strong>harbour</strong> opens.</p>\n"
           "<p>Ferries from <a href=\"https://x.test/?a=1&amp;b=2\" title=\"Time table\">pier two</a>.</p>";
    QTest::newRow("empty elements and an empty value") << "<img src=\"p.png\" alt=\"\"/><br/><hr />";
    QTest::newRow("a tag over lines") << "<a\n  href=\"u\"\n  rel=\"nofollow\">y</a>\n<ul>\n<li>one</li>\n</ul>";
    QTest::newRow("text with > and quotes outside tags") << "a > b \"quoted\" and 'single' <em>x</em>";
}

// On well-formed HTML the tag and quoted-value spans are those of Pygments' HTML lexer; the "="
// counts to the tag (in the attribute colour here), so comments and unquoted values are left out.
void TestSourceColoring::agreesWithPygments()
{
    QFETCH(QString, html);
    // The script prints one mark per character: V for string tokens, T from a "<" through its ">",
    // and "." elsewhere. The cut to len(text) drops the line break that the lexer adds at the end.
    const QString script =
        QStringLiteral("import sys\n"
                       "from pygments.lexers import HtmlLexer\n"
                       "from pygments.token import Token\n"
                       "text = sys.stdin.read()\n"
                       "out = []\n"
                       "inside = False\n"
                       "for kind, value in HtmlLexer().get_tokens(text):\n"
                       "    if kind is Token.Punctuation and value == '<': inside = True\n"
                       "    mark = 'V' if kind in Token.Literal.String else ('T' if inside else '.')\n"
                       "    if kind is Token.Punctuation and value == '>': inside = False\n"
                       "    out.append(mark * len(value))\n"
                       "sys.stdout.write(''.join(out)[:len(text)])\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    python.write(html.toUtf8());
    // The script reads its input to the end, so without closing the channel it would wait and the
    // test would run into the timeout.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(20000));
    QCOMPARE(python.exitCode(), 0);
    QString lexed = QString::fromUtf8(python.readAllStandardOutput());
    // Must hold before the loop below writes into lexed at positions taken from html.
    QCOMPARE(lexed.size(), html.size());
    QTextDocument document;
    colourDocument(document, false);
    document.setPlainText(html);
    QString ours;
    for (Kind kind : documentColoring(document)) {
        // Attributes are folded into T, because the script does not mark them apart from the rest
        // of the tag.
        ours += kind == Kind::Value ? QLatin1Char('V') : (kind == Kind::Text ? QLatin1Char('.') : QLatin1Char('T'));
    }
    // The line breaks carry no colour in the document.
    for (qsizetype index = 0; index < html.size(); ++index) {
        if (html[index] == QLatin1Char('\n')) {
            lexed[index] = QLatin1Char('.');
        }
    }
    QCOMPARE(ours, lexed);
}

void TestSourceColoring::editorColoursThroughTheLayout()
{
    NVLEditorHTMLTextView editor(m_services.services());
    editor.setPlainText("<p class=\"a\">x</p>");
    // Off: no colours at all; on: the tag in the theme's tag colour, nothing in the document.
    QVERIFY(!editor.showSyntaxColoring());
    QVERIFY(editor.document()->begin().layout()->formats().isEmpty());
    editor.setShowSyntaxColoring(true);
    const auto formats = editor.document()->begin().layout()->formats();
    QVERIFY(!formats.isEmpty());
    // The block's own format has no foreground and there is nothing to undo, so the colours sit in
    // the layout alone and do not count as an edit.
    QCOMPARE(editor.document()->begin().charFormat().foreground().style(), Qt::NoBrush);
    QVERIFY(!editor.document()->isUndoAvailable());
    const auto* data = static_cast<NVLSourceBlockData*>(editor.document()->begin().userData());
    // The cast above is unchecked; this makes sure that the block has data before it is read. The
    // text holds two tags, hence the two markup entries.
    QVERIFY(data);
    QCOMPARE(data->markup.size(), 2);
    editor.setShowSyntaxColoring(false);
    QVERIFY(editor.document()->begin().layout()->formats().isEmpty());
}

void TestSourceColoring::editorFollowsTheTheme()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // Both lambdas list text, tags, attributes and values in the same order, which is what makes
    // the two tuples comparable.
    const auto colorsOf = [](const NVLEditorTheme& theme) {
        return std::tuple{theme.textColor(), theme.tagsColor(), theme.tagAttributesColor(), theme.tagValuesColor()};
    };
    const auto editorColors = [](const NVLEditorHTMLTextView& editor) {
        const auto& colors = editor.syntaxHighlighter()->colors();
        return std::tuple{colors.text, colors.tags, colors.attributes, colors.values};
    };
    // A dark window with light text is what the editor has to take for the dark appearance.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    NVLEditorHTMLTextView editor(m_services.services());
    editor.setPalette(dark);
    const NVLEditorTheme darkTheme =
        NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Dark, defaults);
    QCOMPARE(editorColors(editor), colorsOf(darkTheme));
    // If the saved dark and light colours were equal, the check after the switch to light would
    // pass without the editor having changed anything.
    QVERIFY(colorsOf(darkTheme) !=
            colorsOf(NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Light, defaults)));
    // The light colours always, when the defaults say so.
    defaults.setValue("NVLEditorAlwaysUseLightColors", true);
    // The change may need the event loop to reach the editor, so this retries. The tag colour set
    // further down is compared without waiting.
    QTRY_COMPARE(editorColors(editor),
                 colorsOf(NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Light, defaults)));
    // A colour changed in the preferences reaches the open editor at once.
    NVLEditorTheme light = NVLEditorTheme::savedThemeForAppearance(NVLEditorTheme::Appearance::Light, defaults);
    light.setTagsColor(QColor(1, 2, 3), defaults);
    QCOMPARE(editor.syntaxHighlighter()->colors().tags, QColor(1, 2, 3));
    // The defaults are shared by the whole process, so a key left here would also reach editors
    // created later.
    defaults.remove("NVLEditorAlwaysUseLightColors");
    NVLEditorTheme::defaultTheme(defaults);
}

QTEST_MAIN(TestSourceColoring)
#include "tst_sourcecoloring.moc"
