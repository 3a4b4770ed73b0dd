/*
 * Checks how a tag is written as HTML and as Markdown, where the caret lands after an insertion,
 * how tags are parsed back from source, and how the lists of recent links and images are kept. Two
 * of the tests use the command-line programs cmark and xmllint as independent judges, so both must
 * be found on the path. The tests of the recent lists keep their settings in a temporary folder of
 * their own. No state passes from one test to another.
 */
#include "editorscore/NVLHTMLTag.h"
#include "platform/foundation/UserDefaults.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The tag model of the description editors: the code table, both renderings, the caret after an
// insertion, tags parsed from selected source and the recent lists.
class TestHTMLTag final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codes_data();
    void codes();
    void htmlRendering_data();
    void htmlRendering();
    void markdownReadBackByCmark_data();
    void markdownReadBackByCmark();
    void parsedTagsAgreeWithXmllint_data();
    void parsedTagsAgreeWithXmllint();
    void parsedFromMarkdown();
    void recentLinksDeduplicatedAndCapped();
    void recentImagesCappedAndReadWithTypeChecks();
};

namespace {

// Hands the input to a program and returns what it printed, read as UTF-8. A program that cannot
// be started also ends in the "<timeout>" text, because waitForFinished() returns false for that
// too. The exit code and the error output are not part of the answer.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Marks the end of the input. A program that reads until the end would otherwise keep waiting
    // until the time is up.
    process.closeWriteChannel();
    // The limit is in milliseconds, so ten seconds.
    if (!process.waitForFinished(10000)) {
        return QStringLiteral("<timeout>");
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// The caret columns count characters from the start of the inserted source. For a pair of tags the
// caret goes between them: "<strong>" has 8 characters, so 8. The last column is a separate matter
// from the Markdown form: u and pre have none but are still marked true.
void TestHTMLTag::codes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("htmlCaret");
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("markdownCaret");
    QTest::addColumn<bool>("forMarkdown");
    // Between the two pairs of asterisks, so after 2 of the 4 characters.
    QTest::newRow("b") << 100 << "<b></b>" << 3 << "****" << 2 << true;
    QTest::newRow("i") << 101 << "<i></i>" << 3 << "__" << 1 << true;
    QTest::newRow("strong") << 102 << "<strong></strong>" << 8 << "****" << 2 << true;
    QTest::newRow("em") << 103 << "<em></em>" << 4 << "__" << 1 << true;
    QTest::newRow("u stays HTML") << 104 << "<u></u>" << 3 << "<u></u>" << 3 << true;
    QTest::newRow("del") << 105 << "<del></del>" << 5 << "~~~~" << 2 << true;
    QTest::newRow("h1") << 200 << "<h1></h1>" << 4 << "# " << 2 << true;
    // Six hashes and a space make 7 characters, and the caret goes after them, where the heading's
    // text begins. There is no closing part as in HTML.
    QTest::newRow("h6") << 205 << "<h6></h6>" << 4 << "###### " << 7 << true;
    QTest::newRow("p") << 301 << "<p></p>" << 3 << "<p></p>" << 3 << false;
    // An element without content has no inside, so the caret goes behind all 5 characters.
    QTest::newRow("br") << 302 << "<br/>" << 5 << "<br/>" << 5 << false;
    // The rule brings its own line breaks, and both count: 1 + 3 + 1 = 5, so the caret is at the
    // start of the line after it.
    QTest::newRow("hr") << 303 << "<hr/>" << 5 << "\n***\n" << 5 << true;
    QTest::newRow("blockquote") << 304 << "<blockquote></blockquote>" << 12 << "> " << 2 << true;
    QTest::newRow("pre stays HTML") << 305 << "<pre></pre>" << 5 << "<pre></pre>" << 5 << true;
    QTest::newRow("span") << 306 << "<span></span>" << 6 << "<span></span>" << 6 << false;
    QTest::newRow("ol") << 400 << "<ol></ol>" << 4 << "<ol></ol>" << 4 << false;
    QTest::newRow("ul") << 401 << "<ul></ul>" << 4 << "<ul></ul>" << 4 << false;
    // A list item has a Markdown form, while the ol and ul lists around it have none and are
    // marked false.
    QTest::newRow("li") << 402 << "<li></li>" << 4 << "* " << 2 << true;
}

void TestHTMLTag::codes()
{
    QFETCH(int, code);
    QFETCH(QString, html);
    QFETCH(int, htmlCaret);
    QFETCH(QString, markdown);
    QFETCH(int, markdownCaret);
    QFETCH(bool, forMarkdown);
    const std::optional<NVLHTMLTag> tag = NVLHTMLTag::tagWithCode(code);
    QVERIFY(tag);
    QCOMPARE(tag->HTMLString(), html);
    QCOMPARE(tag->caretOffsetAfterInserting(html, false), htmlCaret);
    // A tag without a Markdown form is inserted as HTML even in a Markdown text. For u the
    // expected source is therefore "<u></u>", and the caret offset asked for with true is still 3.
    const QString source =
        tag->hasMarkdownEquivalent() ? tag->markdownString(nvl::MarkdownMarkers()) : tag->HTMLString();
    QCOMPARE(source, markdown);
    QCOMPARE(tag->caretOffsetAfterInserting(source, true), markdownCaret);
    QCOMPARE(NVLHTMLTag::tagCodeAppropriateForMarkdown(code), forMarkdown);
    // The table hands out copies: changing one leaves the table as it was.
    NVLHTMLTag changed = *tag;
    changed.setValue(QStringLiteral("x"));
    QCOMPARE(NVLHTMLTag::tagWithCode(code)->HTMLString(), html);

    // These codes lie at the edges of the three groups or in the gaps between them: 99 and 106
    // enclose 100 to 105, for instance. An unknown code must give no tag, not a neighbour's.
    for (int missing : {0, 99, 106, 206, 300, 307, 403}) {
        QVERIFY2(!NVLHTMLTag::tagWithCode(missing), qPrintable(QString::number(missing)));
    }
    // An unknown code is not offered for Markdown either.
    QVERIFY(!NVLHTMLTag::tagCodeAppropriateForMarkdown(300));
}

void TestHTMLTag::htmlRendering_data()
{
    QTest::addColumn<NVLHTMLTag>("tag");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("markdown");

    NVLHTMLTag link = NVLHTMLTag::tagWithName("a", false);
    link.setValue("Home");
    link.setAttributes({{"href", "http://x.test/"}, {"title", "T"}, {"target", ""}});
    // The order acts on the HTML only: the title is missing there but still appears in the
    // Markdown form.
    link.setAttributeOrder({"href", "target"});
    QTest::newRow("order writes only the listed names, empty value kept")
        << link << "<a href=\"http://x.test/\" target=\"\">Home</a>"
        << "[Home](http://x.test/ \"T\")";

    // The tag is changed and used again. This does not disturb the row above, which holds its own
    // copy. The target is no longer listed, so it goes, and rel is listed but was never set.
    link.setAttributeOrder({"rel", "href"});
    QTest::newRow("listed name without a value skipped") << link << "<a href=\"http://x.test/\">Home</a>"
                                                         << "[Home](http://x.test/ \"T\")";

    NVLHTMLTag sorted = NVLHTMLTag::tagWithName("img", true);
    // The border of 0.4 comes to 0 as an integer and is left out with the width. The empty text of
    // the target above is no number, and so it was kept.
    sorted.setAttributes({{"src", "p.png"}, {"alt", "A"}, {"width", 0}, {"height", 5}, {"border", 0.4}});
    QTest::newRow("no order: sorted; integer value 0 left out; 5 written")
        << sorted << "<img alt=\"A\" height=\"5\" src=\"p.png\"/>"
        << "![A](p.png)";

    // Only attribute values are encoded in HTML. The value is source already, and encoding it
    // again would show the b tags as text. Markdown takes both as they stand.
    NVLHTMLTag escaped = NVLHTMLTag::tagWithName("a", false);
    escaped.setValue("Tom & \"Jerry\" <b>x</b>");
    escaped.setAttributes({{"href", "http://x.test/?a=1&b=\"2\""}, {"title", "<q>"}});
    QTest::newRow("attribute values encoded, the value as it stands")
        << escaped
        << "<a href=\"http://x.test/?a=1&amp;b=&quot;2&quot;\" title=\"&lt;q&gt;\">Tom & \"Jerry\" <b>x</b></a>"
        << "[Tom & \"Jerry\" <b>x</b>](http://x.test/?a=1&b=\"2\" \"<q>\")";

    // With no value set, the brackets are still written, so the result remains a link.
    NVLHTMLTag emptyLink = NVLHTMLTag::tagWithName("a", false);
    emptyLink.setAttribute("href", "u");
    QTest::newRow("link without text") << emptyLink << "<a href=\"u\"></a>"
                                       << "[](u)";

    NVLHTMLTag quote = NVLHTMLTag::tagWithName("blockquote", false);
    quote.setValue("one\ntwo");
    QTest::newRow("quotation: each line") << quote << "<blockquote>one\ntwo</blockquote>"
                                          << "> one\n> two";

    NVLHTMLTag heading = NVLHTMLTag::tagWithName("h3", false);
    heading.setValue("Title");
    QTest::newRow("heading with text") << heading << "<h3>Title</h3>"
                                       << "### Title";
}

void TestHTMLTag::htmlRendering()
{
    QFETCH(NVLHTMLTag, tag);
    QFETCH(QString, html);
    QFETCH(QString, markdown);
    QCOMPARE(tag.HTMLString(), html);
    QCOMPARE(tag.markdownString(nvl::MarkdownMarkers()), markdown);
    // Stored and read back, the tag is the same.
    QCOMPARE(NVLHTMLTag::tagFromPropertyList(tag.propertyList()), tag);
}

// The second column is the element in cmark's own spelling, which differs from the model's: it
// ends an image with " />", space included, and puts src before alt.
void TestHTMLTag::markdownReadBackByCmark_data()
{
    QTest::addColumn<NVLHTMLTag>("tag");
    QTest::addColumn<QString>("element");

    NVLHTMLTag link = NVLHTMLTag::tagWithName("a", false);
    link.setValue("the text");
    link.setAttributes({{"href", "http://x.test/a%20b"}, {"title", "a title"}});
    QTest::newRow("link with title") << link << "<a href=\"http://x.test/a%20b\" title=\"a title\">the text</a>";
    // Setting the attributes replaces the whole set, so the title of the row before is gone.
    link.setAttributes({{"href", "http://x.test/"}});
    QTest::newRow("link") << link << "<a href=\"http://x.test/\">the text</a>";

    NVLHTMLTag image = NVLHTMLTag::tagWithName("img", true);
    image.setAttributes({{"src", "http://x.test/p.png"}, {"alt", "a picture"}, {"title", "T"}});
    QTest::newRow("image with alt and title")
        << image << "<img src=\"http://x.test/p.png\" alt=\"a picture\" title=\"T\" />";

    // The optional is dereferenced without a check; this relies on the codes used here being in
    // the table, which codes() verifies.
    NVLHTMLTag strong = *NVLHTMLTag::tagWithCode(102);
    strong.setValue("loud");
    QTest::newRow("strong") << strong << "<strong>loud</strong>";
    NVLHTMLTag emphasis = *NVLHTMLTag::tagWithCode(103);
    emphasis.setValue("soft");
    QTest::newRow("emphasis") << emphasis << "<em>soft</em>";
    // The heading codes start at 200 for h1, so 201 is h2.
    NVLHTMLTag heading = *NVLHTMLTag::tagWithCode(201);
    heading.setValue("Head");
    QTest::newRow("heading") << heading << "<h2>Head</h2>";
    QTest::newRow("rule") << *NVLHTMLTag::tagWithCode(303) << "<hr />";
}

void TestHTMLTag::markdownReadBackByCmark()
{
    QFETCH(NVLHTMLTag, tag);
    QFETCH(QString, element);
    const QString html = runTool(QStringLiteral("cmark"), {}, tag.markdownString(nvl::MarkdownMarkers()).toUtf8());
    // A search and not a comparison, because cmark wraps inline elements in a paragraph and adds
    // line breaks. On a mismatch the whole output is printed.
    QVERIFY2(html.contains(element), qPrintable(html));
}

void TestHTMLTag::parsedTagsAgreeWithXmllint_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::newRow("text before, b inside") << "Go <a href=\"http://x.test/\">to <b>there</b></a> now";
    // The class is not among the four attributes a link keeps, and the upper bound of 4 in the
    // test catches it.
    QTest::newRow("all four attributes and an extra")
        << "<a rel=\"nofollow\" class=\"c\" target=\"_blank\" title=\"T\" href=\"h\">x</a>";
    QTest::newRow("second link ignored") << "<p><a href=\"one\">1</a><a href=\"two\">2</a></p>";
    QTest::newRow("entity in attribute") << "<a href=\"?a=1&amp;b=2\">&amp; more</a>";
    QTest::newRow("image")
        << "<p>x <img style=\"s\" src=\"p.png\" alt=\"A\" width=\"10\" height=\"20\" class=\"z\"></p>";
    QTest::newRow("image, no alt") << "<img src=\"q.png\" title=\"T\"/>";
    // Holds neither a link nor an image, so both parsers must return nothing.
    QTest::newRow("no element") << "<b>plain</b> text";
}

void TestHTMLTag::parsedTagsAgreeWithXmllint()
{
    QFETCH(QString, fragment);
    // The fragment gets a page around it, so that xmllint's HTML parser has a complete document to
    // read.
    const QByteArray page = "<html><body>" + fragment.toUtf8() + "</body></html>";
    // The last argument "-" makes xmllint read the page from standard input, and "--nonet" keeps
    // it off the network.
    const auto xpath = [&page](const QString& expression) {
        QString answer = runTool(QStringLiteral("xmllint"), {"--html", "--nonet", "--xpath", expression, "-"}, page);
        // Removes the one line break that xmllint puts after its answer; more than that could
        // belong to the value.
        if (answer.endsWith(QLatin1Char('\n'))) {
            answer.chop(1);
        }
        return answer;
    };
    const std::optional<NVLHTMLTag> link = NVLHTMLTag::linkTagFromHTMLString(fragment);
    const std::optional<NVLHTMLTag> image = NVLHTMLTag::imageTagForHTMLString(fragment);
    QCOMPARE(bool(link), xpath("count(//a)").toInt() > 0);
    QCOMPARE(bool(image), xpath("count(//img)").toInt() > 0);
    if (link) {
        // Both directions are checked: an attribute in the source must be in the tag, and one that
        // is missing must be absent and not merely empty.
        for (const QString name : {"href", "title", "target", "rel"}) {
            // The brackets in (//a)[1] matter: they pick the first link of the page, while //a[1]
            // would pick the first one within each parent.
            const bool has = xpath(QStringLiteral("count((//a)[1]/@%1)").arg(name)).toInt() > 0;
            QCOMPARE(link->attributes().contains(name), has);
            if (has) {
                // The string() function gives the decoded text, so "&amp;" in the source must have
                // become "&" in the tag.
                QCOMPARE(link->attribute(name), xpath(QStringLiteral("string((//a)[1]/@%1)").arg(name)));
            }
        }
        QCOMPARE(link->attributes().size() <= 4, true);
        // xmllint prints a node set one node a line: the children are asked one by one.
        QString children;
        const int childCount = xpath("count((//a)[1]/node())").toInt();
        // XPath counts from 1. For "to <b>there</b>" there are two children, the text "to " and
        // the b element, and joined they give the link's value.
        for (int index = 1; index <= childCount; ++index) {
            children += xpath(QStringLiteral("(//a)[1]/node()[%1]").arg(index));
        }
        QCOMPARE(link->value(), children);
        QVERIFY(!link->isEmpty());
    }
    if (image) {
        // These are the attributes looked up for an image; the class in one of the rows is not
        // asked about.
        for (const QString name : {"src", "alt", "title", "width", "height", "style"}) {
            const bool has = xpath(QStringLiteral("count((//img)[1]/@%1)").arg(name)).toInt() > 0;
            QCOMPARE(image->attributes().contains(name), has);
            if (has) {
                QCOMPARE(image->attribute(name), xpath(QStringLiteral("string((//img)[1]/@%1)").arg(name)));
            }
        }
        QVERIFY(image->isEmpty());
    }
    // A null string must simply give no tag.
    QVERIFY(!NVLHTMLTag::linkTagFromHTMLString(QString()));
}

void TestHTMLTag::parsedFromMarkdown()
{
    // The second argument chooses the syntax, and true means Markdown.
    const std::optional<NVLHTMLTag> link = NVLHTMLTag::linkTagFromString("[the text](http://x.test/ \"T\")", true);
    QVERIFY(link);
    QCOMPARE(link->value(), "the text");
    QCOMPARE(link->attribute("href"), "http://x.test/");
    QCOMPARE(link->attribute("title"), "T");
    // Markdown has no way to state a target, so the attribute must be missing and not set to an
    // empty text.
    QVERIFY(!link->attributes().contains("target"));

    const std::optional<NVLHTMLTag> image = NVLHTMLTag::imageTagFromString("![alt](p.png)", true);
    QVERIFY(image);
    QCOMPARE(image->attribute("src"), "p.png");
    QCOMPARE(image->attribute("alt"), "alt");
    QVERIFY(image->isEmpty());

    QVERIFY(!NVLHTMLTag::linkTagFromString("no link here", true));
    // Without the exclamation mark this is a link, and it must not pass for an image.
    QVERIFY(!NVLHTMLTag::imageTagFromString("[not](an image)", true));
    // The flag decides the syntax: HTML is no Markdown link.
    QVERIFY(!NVLHTMLTag::linkTagFromString("<a href=\"x\">y</a>", true));
}

void TestHTMLTag::recentLinksDeduplicatedAndCapped()
{
    QTemporaryDir folder;
    const QString file = folder.filePath("defaults.ini");
    const auto link = [](const QString& text, const QString& href) {
        NVLHTMLTag tag = NVLHTMLTag::tagWithName("a", false);
        // A null text leaves the value unset, while an empty one sets it. The test needs both
        // kinds to show that they count as the same link.
        if (!text.isNull()) {
            tag.setValue(text);
        }
        tag.setAttribute("href", href);
        return tag;
    };
    {
        // These settings live only within the inner block and are written out before it ends, so
        // the object created after it has to read the list from the file.
        nvl::UserDefaults defaults(file);
        QVERIFY(NVLHTMLTag::recentLinkTags(defaults).isEmpty());
        NVLHTMLTag::addRecentLinkTag(link("Home", "h"), defaults);
        NVLHTMLTag::addRecentLinkTag(link("Other", "o"), defaults);
        // Adding the same link again moves it to the front without making a second entry. "Away"
        // has the same address but another text, so it counts as a different link.
        NVLHTMLTag::addRecentLinkTag(link("Home", "h"), defaults);
        NVLHTMLTag::addRecentLinkTag(link("Away", "h"), defaults);
        NVLHTMLTag::addRecentLinkTag(link(QString(), "e"), defaults);
        NVLHTMLTag::addRecentLinkTag(link("", "e"), defaults);
        QVERIFY(defaults.synchronize());
    }
    nvl::UserDefaults reread(file);
    QList<QString> texts;
    for (const NVLHTMLTag& tag : NVLHTMLTag::recentLinkTags(reread)) {
        texts.append(tag.value() + "@" + tag.attribute("href"));
    }
    // Newest first. The six additions leave four entries: the repeated "Home" and the second link
    // to "e" were merged.
    QCOMPARE(texts, (QList<QString>{"@e", "Away@h", "Home@h", "Other@o"}));
    // Twelve more on top of the four would make 16. The cap of 10 keeps the newest, numbers 11
    // down to 2, and pushes out the earlier four as well.
    for (int index = 0; index < 12; ++index) {
        NVLHTMLTag::addRecentLinkTag(link(QString::number(index), "n"), reread);
    }
    const QList<NVLHTMLTag> capped = NVLHTMLTag::recentLinkTags(reread);
    QCOMPARE(capped.size(), 10);
    QCOMPARE(capped.first().value(), "11");
    QCOMPARE(capped.last().value(), "2");
    NVLHTMLTag::clearRecentLinkTags(reread);
    QVERIFY(NVLHTMLTag::recentLinkTags(reread).isEmpty());
}

void TestHTMLTag::recentImagesCappedAndReadWithTypeChecks()
{
    QTemporaryDir folder;
    nvl::UserDefaults defaults(folder.filePath("defaults.ini"));
    const auto image = [](int number) {
        NVLHTMLTag tag = NVLHTMLTag::tagWithName("img", true);
        tag.setAttribute("src", QStringLiteral("p%1.png").arg(number));
        tag.setAttribute("alt", QStringLiteral("alt %1").arg(number));
        return tag;
    };
    for (int number = 1; number <= 11; ++number) {
        NVLHTMLTag::addRecentImageTag(image(number), defaults);
    }
    // Images are the same when their source is the same, whatever the alternative text; links are
    // told apart by text as well as address.
    NVLHTMLTag sameSource = image(5);
    sameSource.setAttribute("alt", "other alt");
    NVLHTMLTag::addRecentImageTag(sameSource, defaults);
    QList<NVLHTMLTag> images = NVLHTMLTag::recentImageTags(defaults);
    QCOMPARE(images.size(), 10);
    // The whole tag is compared, so this also shows that the newer alternative text replaced the
    // old one.
    QCOMPARE(images.first(), sameSource);
    QCOMPARE(images.at(1).attribute("src"), "p11.png");
    // 1 went with the eleventh, 5 moved to the front.
    QCOMPARE(images.last().attribute("src"), "p2.png");
    QVERIFY(images.first().isEmpty());

    // Stored data of another shape: entries that are no maps are passed over, keys of the wrong
    // type and unknown keys are ignored.
    defaults.setValue(
        NVLHTMLTag::recentImagesKey,
        QVariantList{
            QStringLiteral("junk"),
            QVariantMap{
                {"name", 5}, {"value", QVariantList{}}, {"attributes", "x"}, {"m_name", "evil"}, {"empty", true}},
            image(1).propertyList()});
    // Three entries were stored and two come back: the plain string is dropped, while the map with
    // the bad types still gives a tag.
    images = NVLHTMLTag::recentImageTags(defaults);
    QCOMPARE(images.size(), 2);
    // The name was stored as a number and is ignored, and the text under the unknown key "m_name"
    // is not taken in its place.
    QCOMPARE(images.at(0).name(), QString());
    QVERIFY(images.at(0).value().isNull());
    QVERIFY(images.at(0).attributes().isEmpty());
    // The one key of the right type in that map, "empty", is still read.
    QVERIFY(images.at(0).isEmpty());
    // A good entry after bad ones comes back complete.
    QCOMPARE(images.at(1), image(1));
}

QTEST_GUILESS_MAIN(TestHTMLTag)
#include "tst_htmltag.moc"
