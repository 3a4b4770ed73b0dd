/*
 * Checks the HTML document and node classes and the string functions that turn markup into plain
 * text, limited markup or paragraphs. One group of tests parses a fragment into a document and
 * then reads, filters or serializes its nodes; the other passes strings straight to the functions.
 * Expected results are written out exactly, newlines included, because spacing is a large part of
 * what these conversions decide. The last tests send plain text through both directions and feed
 * in large, malformed input.
 */
#include "text/HTMLDocument.h"
#include "text/HTMLStringExtensions.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nvl;
using namespace StringExtensions;

// Qt Test runs the slots in the order they are declared and calls a _data slot just before its
// partner to fill the rows. The moc include at the end is needed because this Q_OBJECT class is
// declared in a source file.
class HTMLTransformsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void documentFromBodyFragment();
    void documentErrors_data();
    void documentErrors();
    void missingTemplate();

    void nodeAccessors();
    void nodeSerialization_data();
    void nodeSerialization();
    void includesAnyAllowedChildren_data();
    void includesAnyAllowedChildren();

    void nextTagFromIndex_data();
    void nextTagFromIndex();
    void tagWithoutAttributes_data();
    void tagWithoutAttributes();

    void allowedTags_data();
    void allowedTags();
    void applePodcastsHTML_data();
    void applePodcastsHTML();
    void podcastSummary_data();
    void podcastSummary();

    void removingMarkup_data();
    void removingMarkup();
    void plainLinesReadAsInsideMarkup_data();
    void plainLinesReadAsInsideMarkup();
    void removingParagraphsAndLineBreaks_data();
    void removingParagraphsAndLineBreaks();
    void addingParagraphsAndLineBreaks_data();
    void addingParagraphsAndLineBreaks();
    void plainTextRoundTrip_data();
    void plainTextRoundTrip();

    void adversarialInputs_data();
    void adversarialInputs();
};

void HTMLTransformsTest::documentFromBodyFragment()
{
    auto document = HTMLDocument::documentWithBodyString(QStringLiteral("<p>One</p>Two<!-- c -->"));
    // The message asks for error() only when there is no document, since an error exists only in
    // that case.
    QVERIFY2(document.has_value(), qPrintable(document ? QString() : document.error().debugDescription()));
    QCOMPARE(document->rootNode().tagName(), QStringLiteral("html"));
    const HTMLNode body = document->body();
    QCOMPARE(body.tagName(), QStringLiteral("body"));
    // The fragment, and only the fragment, becomes the body's children.
    const QList<HTMLNode> children = body.children();
    QCOMPARE(children.size(), 3);
    QCOMPARE(body.childCount(), 3);
    QCOMPARE(children[0].tagName(), QStringLiteral("p"));
    // Text and comments have no element name; they report "text" and "comment" instead, and
    // isTextNode tells the two apart.
    QCOMPARE(children[1].tagName(), QStringLiteral("text"));
    QVERIFY(children[1].isTextNode());
    QCOMPARE(children[2].tagName(), QStringLiteral("comment"));
    QVERIFY(!children[2].isTextNode());

    // The empty fragment gives an empty body.
    auto empty = HTMLDocument::documentWithBodyString(QString());
    // An empty fragment is valid here, unlike the empty data in documentErrors, because it is
    // placed into a page before parsing.
    QVERIFY(empty.has_value());
    QCOMPARE(empty->body().childCount(), 0);
}

void HTMLTransformsTest::documentErrors_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");

    // No bytes at all and bytes without any content are separate errors, codes 1 and 3. Code 0 is
    // this table's mark for success.
    QTest::newRow("empty") << QByteArray() << 1 << "No valid data";
    QTest::newRow("only whitespace") << QByteArray("   \n ") << 3 << "XML data seems not to be of type HTML";
    QTest::newRow("fragment") << QByteArray("<b>x</b>") << 0 << QString();
    QTest::newRow("page") << QByteArray("<html><body><p>x</p></body></html>") << 0 << QString();
}

void HTMLTransformsTest::documentErrors()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(QString, description);

    auto document = HTMLDocument::documentWithData(data);
    // On success the root is html even for the bare fragment, so the parser has supplied the
    // missing outer elements.
    if (code == 0) {
        QVERIFY(document.has_value());
        QCOMPARE(document->rootNode().tagName(), QStringLiteral("html"));
        return;
    }
    QVERIFY(!document.has_value());
    QCOMPARE(document.error().domain(), QStringLiteral("com.tosvik.HTMLDocument"));
    QCOMPARE(document.error().code(), code);
    QCOMPARE(document.error().localizedDescription(), description);
}

void HTMLTransformsTest::missingTemplate()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // The directory exists but the file does not yet, so the failure comes from the missing
    // template and not from a bad path.
    const QString path = directory.filePath(QStringLiteral("HTMLTemplate.html"));
    auto document = HTMLDocument::documentWithBodyString(QStringLiteral("<p>x</p>"), path);
    QVERIFY(!document.has_value());
    QCOMPARE(document.error().domain(), ErrorDomain::Cocoa);
    QCOMPARE(document.error().code(), 260);
    // The error carries the path that was tried, so a message can name the file.
    QCOMPARE(document.error().userInfo().value(ErrorKey::FilePath).toString(), path);

    // Every occurrence of the placeholder takes the fragment.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body><!-- NVL_BODY --><hr><!-- NVL_BODY --></body></html>");
    // Closing writes out the buffered bytes before the document reads the same path.
    file.close();
    auto twice = HTMLDocument::documentWithBodyString(QStringLiteral("<i>x</i>"), path);
    QVERIFY(twice.has_value());
    // Two placeholders and one fragment with a single i element give two such elements.
    QCOMPARE(twice->body().childrenOfTag(QStringLiteral("i")).size(), 2);
}

void HTMLTransformsTest::nodeAccessors()
{
    // One element brings together upper-case names, both kinds of quotes, an entity, an attribute
    // without a value and white space at the edges.
    auto document = HTMLDocument::documentWithBodyString(
        QStringLiteral("<P Class=\"a\" data-x='1&amp;2' hidden>  Hi <b>there</b>\n</P><p>second</p>"));
    QVERIFY(document.has_value());
    const QList<HTMLNode> paragraphs = document->body().childrenOfTag(QStringLiteral("p"));
    QCOMPARE(paragraphs.size(), 2);
    const HTMLNode paragraph = paragraphs.first();
    // The parser lower-cases element and attribute names.
    QCOMPARE(paragraph.tagName(), QStringLiteral("p"));
    const QMap<QString, QString> attributes = paragraph.attributes();
    QCOMPARE(attributes.value(QStringLiteral("class")), QStringLiteral("a"));
    QCOMPARE(attributes.value(QStringLiteral("data-x")), QStringLiteral("1&2"));
    // The presence of the key is checked, since value() would give an empty string for a missing
    // attribute as well.
    QVERIFY(attributes.contains(QStringLiteral("hidden")));
    QCOMPARE(paragraph.attributeForName(QStringLiteral("class")), QStringLiteral("a"));
    // A null string marks a missing attribute, which sets it apart from one that is present but
    // empty.
    QVERIFY(paragraph.attributeForName(QStringLiteral("missing")).isNull());
    // Text is gathered from nested elements too, and the outer white space is trimmed: "  Hi
    // there" with its newline becomes "Hi there".
    QCOMPARE(paragraph.textContent(), QStringLiteral("Hi there"));
    QVERIFY(paragraph.hasTextContent());
    QCOMPARE(paragraph.childrenOfTag(QStringLiteral("b")).size(), 1);
}

void HTMLTransformsTest::nodeSerialization_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty element self-closing") << "<br>"
                                                << "<br/>";
    // Entities are decoded by the parser and escaped again on output, so the text comes back
    // unchanged.
    QTest::newRow("entities in text") << "a &amp; b &lt;c&gt;"
                                      << "a &amp; b &lt;c&gt;";
    // Letters beyond ASCII are written as themselves in text and attributes, not as numeric
    // references.
    QTest::newRow("non-ASCII kept") << "<p title=\"é\">café – ok</p>"
                                    << "<p title=\"é\">café – ok</p>";
    // Values are written in double quotes whatever the source used, so a double quote inside has
    // to become &quot;.
    QTest::newRow("attribute quotes") << "<img alt='a\"b' src=x>"
                                      << "<img alt=\"a&quot;b\" src=\"x\"/>";
    QTest::newRow("comment") << "<!-- note -->"
                             << "<!-- note -->";
}

void HTMLTransformsTest::nodeSerialization()
{
    QFETCH(QString, fragment);
    QFETCH(QString, expected);
    auto document = HTMLDocument::documentWithBodyString(fragment);
    QVERIFY(document.has_value());
    QString serialized;
    // The children are joined one by one, which leaves the body tags themselves out of the
    // comparison.
    for (const HTMLNode& child : document->body().children()) {
        serialized += child.HTMLString();
    }
    QCOMPARE(serialized, expected);
}

void HTMLTransformsTest::includesAnyAllowedChildren_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<bool>("expected");

    // The first element of the body is asked, with the allowed set {a}.
    QTest::newRow("no children") << "<p></p>" << false;
    QTest::newRow("whitespace only") << "<p>  \n </p>" << false;
    QTest::newRow("non-breaking space counts as whitespace") << "<p>\u00a0</p>" << false;
    QTest::newRow("text") << "<p>x</p>" << true;
    // The link has no text, but its name is in the allowed set, and that is enough.
    QTest::newRow("allowed empty child") << "<p><a></a></p>" << true;
    QTest::newRow("deep text") << "<div><span><i>x</i></span></div>" << true;
    // The image is neither allowed nor text, so a search through all levels finds nothing.
    QTest::newRow("deep empty") << "<div><span><img src=x></span></div>" << false;
}

void HTMLTransformsTest::includesAnyAllowedChildren()
{
    QFETCH(QString, fragment);
    QFETCH(bool, expected);
    auto document = HTMLDocument::documentWithBodyString(fragment);
    QVERIFY(document.has_value());
    // value(0) gives a default node instead of failing on an empty list, and the null check then
    // reports it.
    const HTMLNode first = document->body().children().value(0);
    QVERIFY(!first.isNull());
    QCOMPARE(first.includesAnyAllowedChildren({QStringLiteral("a")}), expected);
}

void HTMLTransformsTest::nextTagFromIndex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<int>("location");

    // The sign at position 2 is followed by a blank and skipped; the tag starts at position 10.
    QTest::newRow("less-than sign is no tag") << "1 < 2 and <b>x</b>" << 0 << "<b>" << 10;
    // Starting at 11, within the first tag, the search does not step back and finds the closing
    // tag at 14.
    QTest::newRow("from inside") << "1 < 2 and <b>x</b>" << 11 << "</b>" << 14;
    QTest::newRow("lone trailing <") << "x <" << 0 << QString() << -1;
    QTest::newRow("< before a digit") << "a <1 b> c" << 0 << QString() << -1;
    // Comments get no special treatment in this scan; the first > ends them like any tag.
    QTest::newRow("comment ends at first >") << "<!-- a > b -->" << 0 << "<!-- a >" << 0;
    QTest::newRow("closing tag") << "text</p>" << 0 << "</p>" << 4;
    QTest::newRow("non-ASCII letter") << "x <é>" << 0 << "<é>" << 2;
    QTest::newRow("unclosed") << "<b x" << 0 << QString() << -1;
    // An index equal to the length is allowed and finds nothing.
    QTest::newRow("past the end") << "<b>" << 3 << QString() << -1;
}

void HTMLTransformsTest::nextTagFromIndex()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, tag);
    QFETCH(int, location);

    Range range{-1, -1};
    // The namespace has to be spelled out, because the test slot of the same name hides the
    // function inside this class.
    const QString found = StringExtensions::nextTagFromIndex(text, index, &range);
    QCOMPARE(found, tag);
    // QCOMPARE treats null and empty strings as equal, so the null result for "no tag" needs its
    // own check.
    QCOMPARE(found.isNull(), tag.isNull());
    if (!tag.isNull()) {
        QCOMPARE(range.location, qsizetype(location));
        // The range covers the whole tag, angle brackets included: location 10 and length 3 for
        // the first row.
        QCOMPARE(range.length, tag.size());
    }
}

void HTMLTransformsTest::tagWithoutAttributes_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("expected");
    // The tag comes without its angle brackets and is cut at the first blank.
    QTest::newRow("attributes") << "a href='x'"
                                << "a";
    // With no blank before it, the slash counts as part of the name.
    QTest::newRow("self-closing") << "br/"
                                  << "br/";
    QTest::newRow("tab") << "img\tsrc=x"
                         << "img";
    QTest::newRow("newline is no separator") << "p\nx"
                                             << "p\nx";
}

void HTMLTransformsTest::tagWithoutAttributes()
{
    QFETCH(QString, tag);
    QFETCH(QString, expected);
    // Qualified for the same reason as in nextTagFromIndex: the slot hides the function.
    QCOMPARE(StringExtensions::tagWithoutAttributes(tag), expected);
}

void HTMLTransformsTest::allowedTags_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<bool>("stripStyle");
    QTest::addColumn<bool>("convert");
    QTest::addColumn<QString>("expected");

    const QStringList p{QStringLiteral("p")};
    // Elements outside the allowed set go, but their text and the blank between them stay.
    QTest::newRow("unwraps what holds text") << "<div><span>a</span> <em>b</em></div>" << p << true << false << "a b";
    QTest::newRow("keeps style without strip")
        << "<p style=\"x\" class=\"c\">a</p>" << p << false << false << "<p style=\"x\" class=\"c\">a</p>";
    // Stripping removes style alone; class is kept.
    QTest::newRow("strips style") << "<p style=\"x\" class=\"c\">a</p>" << p << true << false << "<p class=\"c\">a</p>";
    // A line break turns into an empty p, the allowed tag, and its style survives even though
    // stripStyle is on.
    QTest::newRow("br becomes an empty paragraph keeping style")
        << "a<br style=\"s\">b" << p << true << false << "a<p style=\"s\"/>b";
    // List items and quotes become paragraphs, while the ul around them and the h1 are merely
    // unwrapped.
    QTest::newRow("implicit paragraph tags converted")
        << "<ul><li>x</li></ul><blockquote>q</blockquote><h1>h</h1>" << p << true << true << "<p>x</p><p>q</p>h";
    // Without conversion nothing marks the border between the blocks, so their texts run together
    // as "xq".
    QTest::newRow("implicit paragraph tags unwrapped without convert")
        << "<ul><li>x</li></ul><blockquote>q</blockquote>" << p << true << false << "xq";
    // The script's content goes with its element; unwrapping it like a div would put the code into
    // the text.
    QTest::newRow("comments, images and scripts dropped")
        << "<!-- c --><img src=\"i.png\"><script>var a = 1;</script>t" << p << true << false << "t";
}

void HTMLTransformsTest::allowedTags()
{
    QFETCH(QString, fragment);
    QFETCH(QStringList, allowed);
    QFETCH(bool, stripStyle);
    QFETCH(bool, convert);
    QFETCH(QString, expected);

    auto document = HTMLDocument::documentWithBodyString(fragment);
    QVERIFY(document.has_value());
    const QSet<QString> allowedSet(allowed.begin(), allowed.end());
    QCOMPARE(document->bodyWithAllowedTags(allowedSet, stripStyle, convert), expected);
}

void HTMLTransformsTest::applePodcastsHTML_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("expected");

    // div and b are unwrapped, the image is dropped and the paragraph loses its style.
    QTest::newRow("filtered") << "<div><p style='color:blue'>Hi <b>you</b></p><img src='x.png'/></div>"
                              << "<p>Hi you</p>";
    // Paragraphs holding nothing or just white space disappear, in contrast to the empty paragraph
    // that stands for a br two rows below.
    QTest::newRow("empty paragraph dropped") << "<p></p><p> </p>x"
                                             << "x";
    QTest::newRow("link stays") << "<a href='x'>link</a>"
                                << "<a href=\"x\">link</a>";
    QTest::newRow("br becomes empty paragraph") << "a<br>b"
                                                << "a<p/>b";
    // The empty item is removed but its list is not, which leaves a self-closed ol.
    QTest::newRow("lists") << "<ul><li>One</li><li><b>Two</b></li></ul><ol><li></li></ol>"
                           << "<ul><li>One</li><li>Two</li></ul><ol/>";
    // White space is trimmed at both ends, and the escaped characters stay escaped because the
    // result is still HTML.
    QTest::newRow("entities and trimming") << "  <p>Fish &amp; Chips &lt;3</p>\n "
                                           << "<p>Fish &amp; Chips &lt;3</p>";
}

void HTMLTransformsTest::applePodcastsHTML()
{
    QFETCH(QString, html);
    QFETCH(QString, expected);
    QCOMPARE(stringWithAllowedHTMLForApplePodcasts(html), expected);
}

void HTMLTransformsTest::podcastSummary_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("expected");

    // A mail link is replaced by its address and loses its label "write", whereas the web link in
    // the next row stays as markup. Paragraphs are parted by one newline, and double spaces become
    // one.
    QTest::newRow("mail link and spaces")
        << "<p>Mail <a href=\"mailto:host@example.com\">write</a></p><p>Two  spaces</p>"
        << "Mail host@example.com\nTwo spaces";
    QTest::newRow("web link kept as markup") << "<p>See <a href=\"https://example.com/\">site</a></p>"
                                             << "See <a href=\"https://example.com/\">site</a>";
    QTest::newRow("line breaks") << "one<br>two<br/>three"
                                 << "one\ntwo\nthree";
    // Just paragraphs and breaks are turned into newlines; b, the list and the entity stay as
    // HTML.
    QTest::newRow("other markup kept") << "<p>a <b>b</b> &amp; c</p><ul><li>x</li></ul>"
                                       << "a <b>b</b> &amp; c\n<ul><li>x</li></ul>";
    QTest::newRow("runs of spaces collapse") << "a     b"
                                             << "a b";
}

void HTMLTransformsTest::podcastSummary()
{
    QFETCH(QString, fragment);
    QFETCH(QString, expected);
    auto document = HTMLDocument::documentWithBodyString(fragment);
    QVERIFY(document.has_value());
    QCOMPARE(document->bodyForPodcastSummary(), expected);
}

void HTMLTransformsTest::removingMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("preservingNewlines");
    QTest::addColumn<QString>("bullet");
    QTest::addColumn<QString>("expected");

    // A paragraph and a list are parted by a blank line, the items by a single newline.
    QTest::newRow("list with bullet") << "<p>Intro</p><ul><li>One</li><li>Two</li></ul>" << true << "• "
                                      << "Intro\n\n• One\n• Two";
    // A null bullet asks for the default "* ", while the empty bullet in the next row means no
    // mark at all.
    QTest::newRow("null bullet") << "<ul><li>One</li></ul>" << true << QString() << "* One";
    // The paragraph's separator stands before its text, so nothing separates it from the list that follows.
    QTest::newRow("empty bullet, one line") << "<p>Intro</p><ul><li>One</li><li>Two</li></ul>" << false << ""
                                            << "IntroOne\nTwo";
    // When newlines are not preserved, a break becomes a blank so that the words do not run
    // together.
    QTest::newRow("entities") << "Fish &amp; Chips<br>Now" << false << QString() << "Fish & Chips Now";
    // Parsing turns &amp;lt; into &lt;, and a second decoding turns that into the bare sign.
    QTest::newRow("escaped entity decoded twice") << "a &amp;lt; b" << false << QString() << "a < b";
    QTest::newRow("numeric references") << "caf&#233; &#8211; x" << false << QString() << "café – x";
    // The non-breaking space stays U+00A0 and is not replaced by an ordinary blank.
    QTest::newRow("non-breaking space") << "a&nbsp;b" << false << QString() << "a\u00a0b";
    QTest::newRow("attributes and comments go")
        << "<p class=\"x\">a <!-- c --><a href=\"y\">b</a></p>" << true << QString() << "a b";
    // The empty paragraphs between a and b add nothing beyond one blank line.
    QTest::newRow("newlines collapse") << "<p>a</p><p></p><p></p><p>b</p>" << true << QString() << "a\n\nb";
    QTest::newRow("plain text") << "just text" << false << QString() << "just text";
}

// A line without markup or references reads without the HTML parse: the same text as the parse
// gives it inside an element.
void HTMLTransformsTest::plainLinesReadAsInsideMarkup_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("words") << "Notes from the harbour wall";
    // A lone ampersand, quotes and > look like markup but start neither a tag nor a reference.
    QTest::newRow("bare ampersand and quotes") << "Fish & \"chips\" > peas 'n' no";
    QTest::newRow("runs of spaces and white space around") << "  a    b  ";
    QTest::newRow("letters beyond ASCII") << "Caf\u00e9 \u2013 Cr\u00e8me \U0001F30A";
    QTest::newRow("ampersand at the end") << "Tom &";
    QTest::newRow("only spaces") << "   ";
}

void HTMLTransformsTest::plainLinesReadAsInsideMarkup()
{
    QFETCH(QString, line);
    // The span sends the same line through the parser. The two paths are thus compared with each
    // other, with no expected text to keep up to date.
    QCOMPARE(stringByRemovingHTMLMarkup(line),
             stringByRemovingHTMLMarkup(QStringLiteral("<span>") + line + QStringLiteral("</span>")));
}

void HTMLTransformsTest::removingMarkup()
{
    QFETCH(QString, html);
    QFETCH(bool, preservingNewlines);
    QFETCH(QString, bullet);
    QFETCH(QString, expected);
    QCOMPARE(stringByRemovingHTMLMarkupPreservingNewlines(html, preservingNewlines, bullet), expected);
    // The short function has to equal the long one with newlines off and a null bullet. isNull is
    // needed here, as an empty bullet has a meaning of its own.
    if (!preservingNewlines && bullet.isNull()) {
        QCOMPARE(stringByRemovingHTMLMarkup(html), expected);
    }
}

void HTMLTransformsTest::removingParagraphsAndLineBreaks_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("preservingNewlines");
    QTest::addColumn<QString>("expected");

    // The border between paragraphs becomes a blank line and a br a single newline, with nothing
    // added at the start or end.
    QTest::newRow("paragraphs and breaks") << "<p>One</p><p>Two<br />Three</p>" << false << "One\n\nTwo\nThree";
    // The newline in the source is removed without a blank in its place, so the two words join.
    QTest::newRow("source newlines dropped") << "<p>One\ntwo</p>" << false << "Onetwo";
    QTest::newRow("source newlines kept") << "<p>One\ntwo</p>" << true << "One\ntwo";
    // List tags are put on lines of their own. The opening tag is rewritten as a plain <ul>
    // without its class, while closing tags keep their case.
    QTest::newRow("lists normalised") << "Intro<UL class=\"x\"><li>a</LI><li>b</li></UL>after" << false
                                      << "Intro\n<ul>\n<li>a</LI>\n<li>b</li>\n</UL>\nafter";
    // The heading stays in its line, but the div is set off by a blank line.
    QTest::newRow("block elements") << "a<h2 id=\"t\">T</h2>b<div>c</div>" << false
                                    << "a<h2 id=\"t\">T</h2>b\n\n<div>c</div>";
    QTest::newRow("other tags stay") << "<p><a href=\"x\">l</a> <b>b</b></p>" << false
                                     << "<a href=\"x\">l</a> <b>b</b>";
    // Four breaks in a row are limited to two newlines.
    QTest::newRow("runs of newlines") << "a<br><br><br><br>b" << false << "a\n\nb";
    // The paragraph is not at the very start of the text, so its opening tag leaves one newline.
    QTest::newRow("leading paragraph after removed tag") << "<span></span><p>x</p>" << false << "<span></span>\nx";
}

void HTMLTransformsTest::removingParagraphsAndLineBreaks()
{
    QFETCH(QString, html);
    QFETCH(bool, preservingNewlines);
    QFETCH(QString, expected);
    QCOMPARE(stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(html, preservingNewlines), expected);
}

void HTMLTransformsTest::addingParagraphsAndLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Without a newline there is nothing to structure, and the text comes back without p tags.
    QTest::newRow("single line unchanged") << "Hello"
                                           << "Hello";
    QTest::newRow("empty") << "  \n "
                           << "";
    // A single newline becomes a br with the newline kept before it; a blank line ends the
    // paragraph.
    QTest::newRow("line break and paragraphs") << "a\nb\n\nc"
                                               << "<p>a\n<br />b</p>\n\n<p>c</p>\n";
    // Extra blank lines are not turned into empty paragraphs, and of the four newlines three
    // remain.
    QTest::newRow("four newlines") << "a\n\n\n\nb"
                                   << "<p>a</p>\n\n\n<p>b</p>\n";
    // Text directly before the list is not wrapped either, so input that is already laid out stays
    // as it is.
    QTest::newRow("list left alone") << "Intro\n<ul>\n<li>x</li>\n</ul>"
                                     << "Intro\n<ul>\n<li>x</li>\n</ul>";
    // Before a line that starts with a tag, the br gets a line of its own.
    QTest::newRow("markup line after text") << "a\n<b>bold</b>\nc"
                                            << "<p>a\n<br />\n<b>bold</b>\n<br />c</p>\n";
    // Lines within the script get neither p nor br, which would break the code; its blank line is
    // dropped.
    QTest::newRow("script skipped") << "x\n\n<script>\nvar a;\n\nvar b;\n</script>\ny"
                                    << "<p>x</p>\n\n<script>\nvar a;\nvar b;\n</script>\n<p>y</p>\n";
    QTest::newRow("comment skipped") << "x\n\n<!-- a > b\n\nc -->\ny"
                                     << "<p>x</p>\n\n<!-- a > b\nc -->\n<p>y</p>\n";
    // The opener counts as a tag only if a > follows on its line, so this comment is handled as
    // text, blank line and all.
    QTest::newRow("comment without > on its line is not skipped")
        << "x\n\n<!-- a\n\nb -->\ny"
        << "<p>x</p>\n\n<p><!-- a</p>\n\n<p>b -->\n<br />y</p>\n";
    // With no closing tag to skip to, the opener is treated like any other line of markup.
    QTest::newRow("unclosed script") << "x\n<script>\ny"
                                     << "<p>x\n<br />\n<script>\n<br />y</p>\n";
    // The last line already has its own paragraph tags, so it is not wrapped again and no newline
    // is added after it.
    QTest::newRow("last line ends in block tag") << "a\n\n<p>b</p>"
                                                 << "<p>a</p>\n\n<p>b</p>";
    // The break put before the next line stays with that line even when the current one lost its indent.
    QTest::newRow("indented continuation lines") << "a\n\n        b\nc<hr>\nd"
                                                 << "<p>a</p>\n\nb\n<br />c<hr>\n<p>d</p>\n";
    // The twenty leading blanks are removed, and b, c and d still form one paragraph with breaks
    // between them.
    QTest::newRow("indented lines keep their breaks") << "a\n\n                    b\nc\nd\n\ne"
                                                      << "<p>a</p>\n\n<p>b\n<br />c\n<br />d</p>\n\n<p>e</p>\n";
}

void HTMLTransformsTest::addingParagraphsAndLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(stringByAddingHTMLParagraphsAndLineBreaks(text), expected);
}

void HTMLTransformsTest::plainTextRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs") << "First paragraph.\n\nSecond paragraph.";
    // Inline tags pass through both conversions untouched.
    QTest::newRow("markup inside") << "Read <a href=\"x\">this</a>.\n\nThen <b>that</b>.";
}

void HTMLTransformsTest::plainTextRoundTrip()
{
    // What the item editor stores from its plain-text mode shows up as the same text when opened again.
    QFETCH(QString, text);
    const QString html = stringByAddingHTMLParagraphsAndLineBreaks(text);
    // The way back uses the variant that keeps source newlines, and the newline written after the
    // last paragraph must not show up in the result.
    QCOMPARE(stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(html, true), text);
}

void HTMLTransformsTest::adversarialInputs_data()
{
    // Inputs that make naive scans quadratic; each must finish and keep its text. Speed itself is measured by
    // the text benchmark.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("count");

    // The tags are left open, so x lies 5000 levels deep.
    const QString nested = QStringLiteral("<div>").repeated(5000) + QStringLiteral("x");
    // Scanning the string involves no tree and no depth limit, so all 5000 tags come through.
    QTest::newRow("deep nesting, text scan") << nested << "removeParagraphs"
                                             << "<div>" << 5000;
    // The text lies far below the parser's nesting limit, so a count of zero is expected.
    QTest::newRow("deep nesting, tree") << nested << "removeMarkup"
                                        << "x" << 0;
    // No > follows anywhere, so a scan for it from each opener would run to the end of the text
    // 5000 times.
    QTest::newRow("unclosed tags") << QStringLiteral("<b").repeated(5000) << "removeParagraphs"
                                   << "<b" << 5000;
    // None of the 2000 openers has a closing tag, which tempts a scan to search the rest of the
    // text again for each.
    QTest::newRow("script openers without end") << QStringLiteral("a\n<script>\n").repeated(2000) << "addParagraphs"
                                                << "<script>" << 2000;
    QTest::newRow("lone less-than signs") << QStringLiteral("a\n< b\n").repeated(2000) << "addParagraphs"
                                          << "< b" << 2000;
    // A < followed by a blank is text to the parser as well and survives the removal of markup.
    QTest::newRow("lone less-than signs, plain text") << QStringLiteral("a\n< b\n").repeated(2000) << "removeMarkup"
                                                      << "< b" << 2000;
}

void HTMLTransformsTest::adversarialInputs()
{
    QFETCH(QString, input);
    QFETCH(QString, operation);
    QFETCH(QString, needle);
    QFETCH(int, count);

    QString output;
    // The operation column picks the function; names other than the two tested here lead to the
    // one that adds paragraphs.
    if (operation == QLatin1String("removeParagraphs")) {
        output = stringByRemovingHTMLParagraphsAndLineBreaks(input);
    } else if (operation == QLatin1String("removeMarkup")) {
        // The parser gives up below 256 levels of nesting and drops the rest of such a document.
        output = stringByRemovingHTMLMarkup(input);
    } else {
        output = stringByAddingHTMLParagraphsAndLineBreaks(input);
    }
    // Counting the needle shows that nothing was lost or doubled without spelling out thousands of
    // lines.
    QCOMPARE(output.count(needle), qsizetype(count));
}

QTEST_GUILESS_MAIN(HTMLTransformsTest)
#include "tst_htmltransforms.moc"
