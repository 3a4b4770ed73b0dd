/*
 * Checks the conversion between Markdown and HTML in both directions, the Markdown of single XML
 * elements, and the writing and parsing of link syntax. HTML from the converter is compared with
 * the output of the cmark command line tool, after both have been reduced to a plain text form of
 * their document trees that hides harmless differences. The round trip test uses the same form to
 * compare HTML with itself after a detour through Markdown. Most tests read their cases from a
 * table filled by the slot with the _data ending. The markers used for bullets and emphasis come
 * either from an explicit argument or from the shared user defaults, which one test changes and
 * then restores.
 */
#include "platform/foundation/UserDefaults.h"
#include "platform/xml/XMLDocument.h"
#include "text/HTMLDocument.h"
#include "text/MarkdownStringExtensions.h"
#include "text/XMLElementExtensions.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;
using namespace StringExtensions;

namespace {

// Declared ahead because the two functions call each other: a node writes its children, and each
// child is written as a node.
void appendChildren(const HTMLNode& node, QString& out);

// Writes one node and its subtree. For example, <p>a<b>b</b></p> becomes
// <p>"a"<strong>"b"</strong></p>; the quotes show where one text node ends and the next begins.
void appendNode(const HTMLNode& node, QString& out)
{
    if (node.isTextNode()) {
        // Text without content, such as the newlines between blocks, is dropped, since two
        // renderers may lay out the same tree differently.
        if (node.hasTextContent()) {
            out += QStringLiteral("\"%1\"").arg(node.toXMLNode().stringValue());
        }
        return;
    }
    // What is neither text nor element, such as a comment, goes in as its own markup, so it still
    // counts in the comparison.
    if (!node.isElement()) {
        out += node.HTMLString();
        return;
    }
    QString name = node.tagName();
    if (name == QLatin1String("b")) {
        name = QStringLiteral("strong");
    } else if (name == QLatin1String("i")) {
        name = QStringLiteral("em");
    }
    out += QLatin1Char('<') + name;
    // QMap iterates in key order, so the order in which attributes were written does not matter:
    // title before href still gives href first.
    const QMap<QString, QString> attributes = node.attributes();
    for (auto attribute = attributes.begin(); attribute != attributes.end(); ++attribute) {
        out += QStringLiteral(" %1=[%2]").arg(attribute.key(), attribute.value());
    }
    out += QLatin1Char('>');
    // The paragraph's children are written in its place, so <li><p>One</p></li> and <li>One</li>
    // give the same text. An item with two paragraphs keeps both, and its other children, such as
    // a nested list, stay where they are.
    const QList<HTMLNode> paragraphs = node.childrenOfTag(QStringLiteral("p"));
    if (name == QLatin1String("li") && paragraphs.size() == 1) {
        // A list item's only paragraph is the one thing the conversion takes out of cmark's output.
        for (const HTMLNode& child : node.children()) {
            if (child == paragraphs.first()) {
                appendChildren(child, out);
            } else {
                appendNode(child, out);
            }
        }
    } else {
        appendChildren(node, out);
    }
    out += QLatin1String("</") + name + QLatin1Char('>');
}

void appendChildren(const HTMLNode& node, QString& out)
{
    for (const HTMLNode& child : node.children()) {
        appendNode(child, out);
    }
}

// The document tree of an HTML fragment as text: elements with their decoded attributes, text without the
// whitespace between blocks, "b" and "i" written as "strong" and "em".
QString canonical(const QString& html)
{
    auto document = HTMLDocument::documentWithBodyString(html);
    if (!document) {
        return QStringLiteral("(unparsable)");
    }
    QString out;
    appendChildren(document->body(), out);
    return out;
}

// Pipes the Markdown through cmark's standard input and returns its HTML. The result is a null
// string if the program cannot be started, which the caller reports as a failure.
QString cmarkTool(const QString& markdown)
{
    QProcess process;
    process.start(QStringLiteral("cmark"), QStringList());
    if (!process.waitForStarted()) {
        return QString();
    }
    process.write(markdown.toUtf8());
    // cmark reads until its input ends, so without closing the channel it would go on waiting and
    // waitForFinished() would run into its timeout.
    process.closeWriteChannel();
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

Result<XMLDocument> parseElement(const QString& xml)
{
    XMLParseOptions options;
    // Whitespace inside elements matters to the expected Markdown, as in the quotation whose text
    // holds a newline. The result may carry an error, so callers have to test it before use.
    options.preserveWhitespace = true;
    return XMLDocument::fromData(xml.toUtf8(), options);
}

} // namespace

// QtTest runs the private slots in the order of their declaration. A new table-driven test needs
// both slots, and their names have to match.
class MarkdownTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest recognises this name and runs the slot once before the first test, so the settings
    // are redirected before anything writes to them.
    void initTestCase();

    void markdownToHTMLMatchesCmark_data();
    void markdownToHTMLMatchesCmark();
    void looseListItems();

    void htmlToMarkdown_data();
    void htmlToMarkdown();
    void markersFromUserDefaults();
    void htmlMarkdownRoundTrip_data();
    void htmlMarkdownRoundTrip();

    void elementMarkdown_data();
    void elementMarkdown();

    void linkSyntax_data();
    void linkSyntax();
    void parseLink_data();
    void parseLink();
    void parseImageLink_data();
    void parseImageLink();

    void defaultPreferences();
};

void MarkdownTest::initTestCase()
{
    // Keeps the user defaults this test writes away from the real settings file.
    QStandardPaths::setTestModeEnabled(true);
}

void MarkdownTest::markdownToHTMLMatchesCmark_data()
{
    QTest::addColumn<QString>("markdown");

    QTest::newRow("paragraphs and emphasis") << "Hello *big* __world__\n\nSecond `code` line\nwith soft break";
    QTest::newRow("link with title") << "A [link](page.html 'T') and <https://example.com/a?b=1&c=2>";
    QTest::newRow("title with quotes and ampersand") << "[x](http://e.example/?a=1&b=2 \"say \\\"hi\\\" & go\")";
    QTest::newRow("image") << "![Logo](img/logo.png \"The logo\")";
    // Tight and loose lists differ in cmark's output by the paragraph inside the items. The
    // canonical form evens that out for single paragraphs, so these rows check the rest of the
    // list structure.
    QTest::newRow("tight list") << "* One\n* Two\n* Three";
    QTest::newRow("loose list") << "* One\n\n* Two\n\n* Three";
    // The list has to carry its first number as an attribute, which the canonical form shows.
    QTest::newRow("ordered list from 3") << "3. three\n4. four";
    QTest::newRow("loose list with nested list") << "* One\n\n  * sub one\n  * sub two\n\n* Two";
    QTest::newRow("item with two paragraphs") << "* First\n\n  More of first\n* Second";
    QTest::newRow("headings, rule, quote") << "# H1\n\n### H3\n\n***\n\n> quoted\n> text";
    QTest::newRow("code block") << "    int a = 1 < 2;\n\n```\nx && y\n```";
    QTest::newRow("raw HTML omitted") << "before <b>bold</b> after\n\n<div>block</div>";
    QTest::newRow("entities and non-ASCII") << "Fish &amp; Chips &copy; café – \"quotes\"";
    // Two spaces before a newline make a hard break in Markdown; the first row has a newline
    // without them, which is a soft break.
    QTest::newRow("hard line break") << "line one  \nline two";
}

void MarkdownTest::markdownToHTMLMatchesCmark()
{
    QFETCH(QString, markdown);
    const QString reference = cmarkTool(markdown);
    // QVERIFY2 leaves the test function on failure, so a missing tool gives this message and not a
    // puzzling difference between two texts.
    QVERIFY2(!reference.isEmpty(), "the cmark tool is needed (scripts/install-deps.sh installs it)");
    const QString html = stringbyConvertingMarkdownToHTML(markdown);
    QCOMPARE(canonical(html), canonical(reference));
}

// Looks at the raw HTML, because canonical() treats a wrapped and an unwrapped single paragraph as
// equal and could not show whether the converter took the paragraph out.
void MarkdownTest::looseListItems()
{
    const QString html =
        stringbyConvertingMarkdownToHTML(QStringLiteral("* One\n\n* Two\n\n  Para\n* Three\n\n  * sub"));
    // Single paragraphs unwrapped, two paragraphs kept, the nested list kept beside the unwrapped text.
    QVERIFY2(html.contains(QLatin1String("<li>One</li>")), qPrintable(html));
    QVERIFY2(html.contains(QLatin1String("<p>Two</p>")) && html.contains(QLatin1String("<p>Para</p>")),
             qPrintable(html));
    // The list tag must follow the text directly, with no whitespace left where the paragraph
    // ended.
    QVERIFY2(html.contains(QLatin1String("<li>Three<ul>")) && html.contains(QLatin1String("<li>sub</li>")),
             qPrintable(html));
    QVERIFY(!html.contains(QLatin1String("\n\n")));

    // Comparing the whole string also fixes the order of the attributes and the absence of a
    // trailing newline.
    const QString link = stringbyConvertingMarkdownToHTML(QStringLiteral("A [link](page.html 'T')"));
    QCOMPARE(link, QStringLiteral("<p>A <a href=\"page.html\" title=\"T\">link</a></p>"));
}

void MarkdownTest::htmlToMarkdown_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    QTest::newRow("emphasis and list") << "<p>Hello <b>big</b> <i>world</i></p><ul><li>One</li><li>Two</li></ul>"
                                       << "Hello **big** _world_\n\n* One\n* Two";
    // The counter belongs to one list: D is numbered 1 again after the bullet list, not 3.
    QTest::newRow("ordered numbering restarts") << "<ol><li>A</li><li>B</li></ol><ul><li>C</li></ul><ol><li>D</li></ol>"
                                                << "1. A\n2. B\n\n* C\n\n1. D";
    QTest::newRow("rule") << "a<hr>b"
                          << "a\n***\nb";
    QTest::newRow("self-closing rule") << "<p>a</p><HR />"
                                       << "a\n\n***";
    QTest::newRow("image") << "<img src='a/b.png'/>"
                           << "![b.png](a/b.png)";
    QTest::newRow("image with alt and title") << "<img src=\"x.png\" alt=\"X\" title=\"T\"/>"
                                              << "![X](x.png \"T\")";
    // Without the closing slash the image is dropped from the result, whereas the self-closed one
    // in the first image row becomes Markdown.
    QTest::newRow("image not well-formed") << "x<img src='a/b.png'>y"
                                           << "xy";
    // The ampersand in the address stays encoded as &amp;, while markup inside the link text is
    // converted.
    QTest::newRow("link") << "<p>See <a href=\"https://e.example/?a=1&amp;b=2\" title=\"T\">the <b>site</b></a>.</p>"
                          << "See [the **site**](https://e.example/?a=1&amp;b=2 \"T\").";
    QTest::newRow("link without text") << "<a href=\"x\"></a>"
                                       << "[](x)";
    // An empty address makes no link, so the element keeps its tags; an empty text, as in the row
    // before, is accepted.
    QTest::newRow("link without href stays markup") << "<a href=\"\">t</a>"
                                                    << "<a href=\"\">t</a>";
    QTest::newRow("headings and strike") << "<h3>Title</h3><del>x</del>"
                                         << "### Title~~x~~";
    QTest::newRow("quotation") << "<blockquote>one<br>two</blockquote>"
                               << "> one  \n> two";
    // A bare newline is a space to Markdown: a line break is marked as one.
    QTest::newRow("line breaks") << "<p>High water at seven.<br />Low water at one.<BR>And<br/>again</p><p>b</p>"
                                 << "High water at seven.  \nLow water at one.  \nAnd  \nagain\n\nb";
    QTest::newRow("line break inside emphasis") << "<b>one<br />two</b>"
                                                << "**one  \ntwo**";
    QTest::newRow("underline stays XML") << "<u>x</u>"
                                         << "<u>x</u>";
    // Here the attribute costs the bold element its markers: only the text is left. The span loses
    // its tags as well.
    QTest::newRow("element with attributes is unwrapped") << "<b class=\"c\">x</b> <span>y</span>"
                                                          << "x y";
    QTest::newRow("entities") << "Fish &amp; Chips&nbsp;&#233; &#8211;"
                              << "Fish &amp; Chips é –";
    // XML predefines five named entities and nbsp is not among them. The element therefore loses
    // its bold markers, and just its text comes through.
    QTest::newRow("named entity breaks element parse") << "<b>a&nbsp;b</b>"
                                                       << "a b";
    QTest::newRow("case-insensitive list tags") << "<OL><LI>x</LI></OL>"
                                                << "1. x";
    // The empty paragraphs leave no extra blank lines: the text parts are separated by exactly
    // one.
    QTest::newRow("runs of newlines") << "<p>a</p><p></p><p></p><p>b</p>"
                                      << "a\n\nb";
}

void MarkdownTest::htmlToMarkdown()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    // The markers are passed in, so the outcome does not hang on stored preferences. The expected
    // strings rely on default-constructed markers being *, **, _ and ***.
    QCOMPARE(stringByConvertingHTMLToMarkdown(html, MarkdownMarkers()), expected);
}

// Uses the overload call without markers, which takes them from the user defaults at the time of
// each conversion.
void MarkdownTest::markersFromUserDefaults()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString html = QStringLiteral("<ul><li><b>a</b> <em>b</em></li></ul><hr>");
    QCOMPARE(stringByConvertingHTMLToMarkdown(html), QStringLiteral("* **a** _b_\n\n***"));

    // A changed preference applies to the next conversion.
    defaults.setValue(MarkdownMarkers::preferredBulletKey, QStringLiteral("-"));
    defaults.setValue(MarkdownMarkers::preferredStrongKey, QStringLiteral("__"));
    defaults.setValue(MarkdownMarkers::preferredEmphasisKey, QStringLiteral("*"));
    defaults.setValue(MarkdownMarkers::preferredHardReturnKey, QStringLiteral("---"));
    const QString changed = stringByConvertingHTMLToMarkdown(html);
    // The preferences are removed before the result is compared. A failing QCOMPARE returns at
    // once and would otherwise leave the changed markers behind for later tests.
    defaults.remove(MarkdownMarkers::preferredBulletKey);
    defaults.remove(MarkdownMarkers::preferredStrongKey);
    defaults.remove(MarkdownMarkers::preferredEmphasisKey);
    defaults.remove(MarkdownMarkers::preferredHardReturnKey);
    QCOMPARE(changed, QStringLiteral("- __a__ *b*\n\n---"));
}

// The rows hold HTML that Markdown can express without loss; a construct that is unwrapped or
// dropped on the way would not come back.
void MarkdownTest::htmlMarkdownRoundTrip_data()
{
    QTest::addColumn<QString>("html");

    QTest::newRow("paragraphs and emphasis") << "<p>Hello <b>big</b> <i>world</i></p><p>Second paragraph</p>";
    QTest::newRow("lists") << "<p>Intro</p><ul><li>One</li><li>Two <strong>bold</strong></li></ul>"
                              "<ol><li>First</li><li>Second</li></ol>";
    QTest::newRow("links and images")
        << "<p>Visit <a href=\"https://example.com/a?b=1&amp;c=2\" title=\"Home\">the site</a> or "
           "<a href=\"mailto:host@example.com\">write</a>.</p><p><img src=\"img/logo.png\" alt=\"Logo\"/></p>";
    QTest::newRow("headings and rule") << "<h1>Title</h1><p>Text</p><hr/><h3>Small</h3><p>More</p>";
    QTest::newRow("quotation") << "<blockquote><p>Quoted words</p></blockquote><p>After</p>";
    QTest::newRow("non-ASCII and entities") << "<p>Caf&#233; – fish &amp; chips</p>";
    // The newline after the break matches cmark's renderer, which also writes one after its <br />
    // tag.
    QTest::newRow("line breaks") << "<p>High water at seven.<br />\nLow water at one.</p><p>After</p>";
}

void MarkdownTest::htmlMarkdownRoundTrip()
{
    QFETCH(QString, html);
    const QString markdown = stringByConvertingHTMLToMarkdown(html, MarkdownMarkers());
    const QString back = stringbyConvertingMarkdownToHTML(markdown);
    // The failure message shows both the Markdown and the HTML made from it, which tells which of
    // the two conversions went wrong.
    QVERIFY2(canonical(back) == canonical(html),
             qPrintable(QStringLiteral("markdown:\n%1\nhtml:\n%2").arg(markdown, back)));
}

void MarkdownTest::elementMarkdown_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("expected");

    QTest::newRow("heading") << "<h3>Title</h3>"
                             << "### Title";
    QTest::newRow("h6") << "<h6>t</h6>"
                        << "###### t";
    QTest::newRow("del") << "<del>x</del>"
                         << "~~x~~";
    // A lone span keeps its tags here, unlike in the conversion of a whole HTML string, where it
    // is unwrapped.
    QTest::newRow("span") << "<span>x</span>"
                          << "<span>x</span>";
    QTest::newRow("bold link") << "<a href='x'><b>bold</b></a>"
                               << "[**bold**](x)";
    QTest::newRow("empty href") << "<a href=''>t</a>"
                                << "<a href=\"\">t</a>";
    // Entities in the address stay encoded, in contrast to the last row, where entities in element
    // text are decoded.
    QTest::newRow("href entities") << "<a href='a?b=1&amp;c=&lt;2&gt;'>t</a>"
                                   << "[t](a?b=1&amp;c=&lt;2&gt;)";
    QTest::newRow("link title") << "<a href='x' title='T'>t</a>"
                                << "[t](x \"T\")";
    // With no alt attribute, the last part of the path stands in: a/b/c.png gives c.png.
    QTest::newRow("image alt from path") << "<img src='a/b/c.png'/>"
                                         << "![c.png](a/b/c.png)";
    QTest::newRow("image without src") << "<img alt='x'/>"
                                       << "<img alt=\"x\"/>";
    // The break stays a tag at this level; the conversion of whole HTML strings is where it turns
    // into two spaces and a newline.
    QTest::newRow("nested markup in quotation") << "<blockquote>a<br/>b<i>c</i></blockquote>"
                                                << "> a<br/>b_c_";
    QTest::newRow("quotation lines") << "<blockquote>a\nb</blockquote>"
                                     << "> a\n> b";
    QTest::newRow("comment skipped") << "<strong>a<!-- c -->b</strong>"
                                     << "**ab**";
    QTest::newRow("text decoded") << "<em>a &amp; b</em>"
                                  << "_a & b_";
}

void MarkdownTest::elementMarkdown()
{
    QFETCH(QString, xml);
    QFETCH(QString, expected);
    auto document = parseElement(xml);
    // Stops the test before the result is dereferenced, which would be invalid if parsing had
    // failed.
    QVERIFY(document.has_value());
    QCOMPARE(XMLElementExtensions::markdownString(document->rootElement(), MarkdownMarkers()), expected);
}

void MarkdownTest::linkSyntax_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");

    QTest::newRow("link with title") << false << "Site"
                                     << "page.html"
                                     << "Home"
                                     << "[Site](page.html \"Home\")";
    QTest::newRow("link without title") << false << "Site"
                                        << "page.html"
                                        << ""
                                        << "[Site](page.html)";
    // Null and empty text mean different things: a null string is replaced by the link, while an
    // empty one in the next row stays empty.
    QTest::newRow("null text takes the link") << false << QString() << "x"
                                              << ""
                                              << "[x](x)";
    QTest::newRow("empty text stays") << false << ""
                                      << "x" << QString() << "[](x)";
    QTest::newRow("image with title") << true << "Logo"
                                      << "logo.png"
                                      << "L"
                                      << "![Logo](logo.png \"L\")";
    // A null alt text is not replaced by the address, unlike the null text of an ordinary link.
    QTest::newRow("image, null alt and title") << true << QString() << "logo.png" << QString() << "![](logo.png)";
}

void MarkdownTest::linkSyntax()
{
    QFETCH(bool, image);
    QFETCH(QString, text);
    QFETCH(QString, link);
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(image ? markdownImageLinkWithAltText(text, link, title) : markdownLinkWithText(text, link, title),
             expected);
}

void MarkdownTest::parseLink_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");

    QTest::newRow("with title") << "[Site](page.html \"Home\")" << true << "page.html"
                                << "Site"
                                << "Home";
    // Whitespace around the whole link and inside the parentheses is trimmed. The title is
    // expected to be null, not merely empty, when none is given.
    QTest::newRow("without title") << "  [Site]( page.html )\n"
                                   << true << "page.html"
                                   << "Site" << QString();
    QTest::newRow("no bracket first") << "Site(page.html)" << false << ""
                                      << ""
                                      << "";
    // The text runs from the first opening bracket to the last closing one, so the earlier pair
    // and its parentheses become part of it.
    QTest::newRow("last brackets win") << "[a] (b) [c](d)" << true << "d"
                                       << "a] (b) [c" << QString();
    QTest::newRow("parenthesis before bracket") << "[a(b)]" << false << ""
                                                << ""
                                                << "";
    QTest::newRow("missing parenthesis") << "[a](b" << false << ""
                                         << ""
                                         << "";
    // A space alone does not start a title; without a quote it remains part of the link.
    QTest::newRow("space without quote") << "[a](b c)" << true << "b c"
                                         << "a" << QString();
}

void MarkdownTest::parseLink()
{
    QFETCH(QString, markdown);
    QFETCH(bool, ok);
    QFETCH(QString, link);
    QFETCH(QString, text);
    QFETCH(QString, title);

    QString parsedLink, parsedText, parsedTitle;
    QCOMPARE(getLink(markdown, &parsedLink, &parsedText, &parsedTitle), ok);
    // For rejected input the out-arguments are left unchecked, so the empty columns of those rows
    // are mere fillers.
    if (ok) {
        QCOMPARE(parsedLink, link);
        QCOMPARE(parsedText, text);
        QCOMPARE(parsedTitle, title);
        // QString treats null and empty as equal in a comparison, so the difference between no
        // title and an empty one needs a check of its own.
        QCOMPARE(parsedTitle.isNull(), title.isNull());
        // Every out-argument may be left out.
        QVERIFY(getLink(markdown, nullptr, nullptr, nullptr));
    }
}

void MarkdownTest::parseImageLink_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("alt");
    QTest::addColumn<QString>("title");

    QTest::newRow("plain") << "![Logo](logo.png)" << true << "logo.png"
                           << "Logo" << QString();
    QTest::newRow("with title") << "![Logo](logo.png \"The logo\")" << true << "logo.png"
                                << "Logo"
                                << "The logo";
    // The opposite of the plain link parser: the match ends at the first closing bracket and
    // parenthesis, and the text after it is ignored.
    QTest::newRow("first brackets win") << "![a](b) and [c](d)" << true << "b"
                                        << "a" << QString();
    QTest::newRow("a link is no image") << "[Logo](logo.png)" << false << ""
                                        << ""
                                        << "";
}

void MarkdownTest::parseImageLink()
{
    QFETCH(QString, markdown);
    QFETCH(bool, ok);
    QFETCH(QString, link);
    QFETCH(QString, alt);
    QFETCH(QString, title);

    QString parsedLink, parsedAlt, parsedTitle;
    QCOMPARE(getImageLink(markdown, &parsedLink, &parsedAlt, &parsedTitle), ok);
    if (ok) {
        QCOMPARE(parsedLink, link);
        QCOMPARE(parsedAlt, alt);
        QCOMPARE(parsedTitle, title);
        // As with plain links, comparing the strings alone would not tell a missing title from an
        // empty one.
        QCOMPARE(parsedTitle.isNull(), title.isNull());
    }
}

void MarkdownTest::defaultPreferences()
{
    const QVariantMap preferences = MarkdownMarkers::defaultPreferences();
    QCOMPARE(preferences.size(), 4);
    // The keys are spelled out instead of using the constants, so renaming one makes this test
    // fail. Settings already stored under the old name would no longer be found.
    QCOMPARE(preferences.value(QStringLiteral("NVLMarkdownPreferredBullet")).toString(), QStringLiteral("*"));
    QCOMPARE(preferences.value(QStringLiteral("NVLMarkdownPreferredStrong")).toString(), QStringLiteral("**"));
    QCOMPARE(preferences.value(QStringLiteral("NVLMarkdownPreferredEmphasis")).toString(), QStringLiteral("_"));
    QCOMPARE(preferences.value(QStringLiteral("NVLMarkdownPreferredHardReturn")).toString(), QStringLiteral("***"));
}

// A core application without a GUI is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(MarkdownTest)
#include "tst_markdown.moc"
