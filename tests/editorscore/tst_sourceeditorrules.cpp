/*
 * Exercises the SourceEditorRules functions with strings and small state structs, so no widget or
 * real clipboard is involved. Most slots are driven by a table; markdownRanges() and
 * pasteLinkTag() work on fixed inputs instead. Ranges are a location and a length in the text. An
 * optional without a value is an answer of its own: a command the rules do not handle, a double
 * click that keeps the ordinary word selection, or a clipboard without a link.
 */
#include "editorscore/SourceEditorRules.h"

#include <QTest>

using SourceEditorRules::Range;

// Test data columns and QFETCH pass their values through QVariant, so their types have to be
// metatypes.
Q_DECLARE_METATYPE(std::optional<Range>)

// What the source editor decides without a widget: its command validation, the tag-wise double
// click, the Markdown image and link ranges and the link the clipboard gives.
class TestSourceEditorRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validation_data();
    void validation();
    void tagWiseSelection_data();
    void tagWiseSelection();
    void markdownRanges();
    void clipboardLink_data();
    void clipboardLink();
    void pasteLinkTag();
};

void TestSourceEditorRules::validation_data()
{
    using State = SourceEditorRules::EditorState;
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<int>("tag");
    QTest::addColumn<State>("state");
    // Three outcomes are told apart: true and false enable or disable the command, and no value
    // means that the identifier is not one of the source editor's commands, as with "save" in the
    // last row.
    QTest::addColumn<std::optional<bool>>("enabled");
    // The default state is an editable HTML document with no link sheet, no upload and no link on
    // the clipboard. The other states each change only the fields named, so a row shows the effect
    // of just those.
    const State html;
    State markdown;
    markdown.useMarkdown = true;
    State readOnly;
    readOnly.editable = false;
    State sheets;
    sheets.delegateInsertsLinks = true;
    sheets.delegateInsertsImages = true;
    sheets.canUploadFile = true;
    sheets.clipboardHasLink = true;
    sheets.recentLinkCount = 2;
    QTest::newRow("bold in HTML") << "insertHTML" << 100 << html << std::optional<bool>(true);
    // A number without a tag behind it is refused even in an editable HTML document, so the
    // validation depends on the tag code and not only on the state.
    QTest::newRow("code 300 has no tag") << "insertHTML" << 300 << html << std::optional<bool>(false);
    QTest::newRow("paragraph in Markdown") << "insertHTML" << 301 << markdown << std::optional<bool>(false);
    QTest::newRow("br in Markdown") << "insertHTML" << 302 << markdown << std::optional<bool>(false);
    QTest::newRow("span in Markdown") << "insertHTML" << 306 << markdown << std::optional<bool>(false);
    QTest::newRow("ol in Markdown") << "insertHTML" << 400 << markdown << std::optional<bool>(false);
    QTest::newRow("ul in Markdown") << "insertHTML" << 401 << markdown << std::optional<bool>(false);
    // Markdown does not shut out all HTML: 104 and 402 stay enabled, while 400 and 401, the lists
    // around an li, are refused.
    QTest::newRow("u in Markdown, as HTML") << "insertHTML" << 104 << markdown << std::optional<bool>(true);
    QTest::newRow("li in Markdown") << "insertHTML" << 402 << markdown << std::optional<bool>(true);
    QTest::newRow("read-only") << "insertHTML" << 100 << readOnly << std::optional<bool>(false);
    QTest::newRow("link sheet missing") << "insertLink" << 0 << html << std::optional<bool>(false);
    QTest::newRow("link sheet") << "insertLink" << 0 << sheets << std::optional<bool>(true);
    QTest::newRow("image sheet") << "insertImage" << 0 << sheets << std::optional<bool>(true);
    QTest::newRow("no link on the clipboard") << "pasteLink" << 0 << html << std::optional<bool>(false);
    QTest::newRow("a link on the clipboard") << "pasteLink" << 0 << sheets << std::optional<bool>(true);
    QTest::newRow("nowhere to upload") << "uploadAndInsertFile" << 0 << html << std::optional<bool>(false);
    QTest::newRow("upload") << "uploadAndInsertFile" << 0 << sheets << std::optional<bool>(true);
    // For this command the tag is a zero-based index into the recent links. With recentLinkCount
    // 2, index 1 is the last valid one and 2 is already past the end.
    QTest::newRow("recent link in the list") << "insertLinkTag" << 1 << sheets << std::optional<bool>(true);
    QTest::newRow("recent link past the list") << "insertLinkTag" << 2 << sheets << std::optional<bool>(false);
    QTest::newRow("no recent images") << "insertImageTag" << 0 << sheets << std::optional<bool>(false);
    QTest::newRow("someone else's command") << "save" << 0 << sheets << std::optional<bool>();
}

void TestSourceEditorRules::validation()
{
    QFETCH(QString, identifier);
    QFETCH(int, tag);
    QFETCH(SourceEditorRules::EditorState, state);
    QFETCH(std::optional<bool>, enabled);
    QCOMPARE(SourceEditorRules::validateCommand(identifier, tag, state), enabled);
}

void TestSourceEditorRules::tagWiseSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("markdown");
    QTest::addColumn<std::optional<Range>>("selection");
    const QString paragraph = "x <p class=\"a\">one <b>two</b></p> end";
    // The < is at 2 and the > of </p> at 32, so the range is 2 to 32 inclusive, 31 characters. The
    // nested b element is passed over because its name differs.
    QTest::newRow("start tag with attributes through its end tag")
        << paragraph << 2 << false << std::optional<Range>(Range{2, 31});
    QTest::newRow("end tag alone") << paragraph << 29 << false << std::optional<Range>(Range{29, 4});
    QTest::newRow("b through its end") << paragraph << 19 << false << std::optional<Range>(Range{19, 10});
    // A self-closed tag is complete by itself: the selection ends at its own > and does not run on
    // to the second br.
    QTest::newRow("self-closed br") << "a <br/> b <br/>" << 2 << false << std::optional<Range>(Range{2, 5});
    QTest::newRow("no > after it: to the end") << "a <b and more" << 2 << false << std::optional<Range>(Range{2, 11});
    // The search stops at the next tag of the same name, whether it starts or ends an element.
    // Here that is the second <p>, so "<p>a<p>" with 7 characters is selected.
    QTest::newRow("nesting not counted: the next p start closes")
        << "<p>a<p>b</p></p>." << 0 << false << std::optional<Range>(Range{0, 7});
    // Names are compared whole: <pre> and </pre> begin with p but are skipped, and </p> ends the
    // range at 20.
    QTest::newRow("prefix of another name does not close")
        << "<p>a<pre>b</pre></p>." << 0 << false << std::optional<Range>(Range{0, 20});
    QTest::newRow("no later tag of the name") << "<i>abc<b>d</b> xyz" << 0 << false << std::optional<Range>();
    // Position 4 lies inside the start tag but not on its <, and only a click on the bracket
    // itself selects by tag.
    QTest::newRow("a letter is a word") << paragraph << 4 << false << std::optional<Range>();
    QTest::newRow("last character is a word") << "ab<" << 2 << false << std::optional<Range>();
    // The comment's < is followed by no tag name, so it must not end the search for </em>.
    QTest::newRow("a comment-like tag before the end tag")
        << "<em>x<!-- c -->y</em>" << 0 << false << std::optional<Range>(Range{0, 21});
    const QString markdown = "See [a link](http://x.test/) and ![pic](p.png \"t\") ok";
    QTest::newRow("link bracket") << markdown << 4 << true << std::optional<Range>(Range{4, 24});
    // Either end of the link gives the same range: the opening bracket at 4 and the closing
    // parenthesis at 27 both select 4 to 27, 24 characters.
    QTest::newRow("link parenthesis") << markdown << 27 << true << std::optional<Range>(Range{4, 24});
    QTest::newRow("image exclamation") << markdown << 33 << true << std::optional<Range>(Range{33, 17});
    // The bracket at 34 belongs to an image, so the range reaches back to the exclamation mark at
    // 33 and does not start a link of its own.
    QTest::newRow("image's inner bracket") << markdown << 34 << true << std::optional<Range>(Range{33, 17});
    QTest::newRow("bracket in HTML mode is a word") << markdown << 4 << false << std::optional<Range>();
    QTest::newRow("bracket outside any link") << "a [b] c" << 2 << true << std::optional<Range>();
    QTest::newRow("a link does not cross a line") << "[a\n](b) x" << 0 << true << std::optional<Range>();
}

void TestSourceEditorRules::tagWiseSelection()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(bool, markdown);
    QFETCH(std::optional<Range>, selection);
    const std::optional<Range> answer = SourceEditorRules::tagWiseSelection(text, position, markdown);
    // QCOMPARE leaves the function on a mismatch, so from here on answer and selection either both
    // hold a value or both are empty.
    QCOMPARE(answer.has_value(), selection.has_value());
    if (answer) {
        // The selected text is compared first because a failure then prints the two strings rather
        // than bare numbers. The location is still needed, since the same text can occur twice in
        // a document.
        QCOMPARE(text.mid(answer->location, answer->length), text.mid(selection->location, selection->length));
        QCOMPARE(answer->location, selection->location);
    }
}

void TestSourceEditorRules::markdownRanges()
{
    // A linked image: the image, and the link around it; no link inside the image's text.
    const QString text = "[![alt](i.png)](http://x.test/) [t](u)\u2028[x](y)";
    // The image begins after the outer bracket, at 1, and "![alt](i.png)" has 13 characters. The
    // outer link is not reported as an image.
    QCOMPARE(SourceEditorRules::markdownImageRanges(text), (QList<Range>{{1, 13}}));
    const QList<Range> links = SourceEditorRules::markdownLinkRanges(text);
    QCOMPARE(links.size(), 3);
    QCOMPARE(text.mid(links.at(0).location, links.at(0).length), "[![alt](i.png)](http://x.test/)");
    QCOMPARE(text.mid(links.at(1).location, links.at(1).length), "[t](u)");
    QCOMPARE(text.mid(links.at(2).location, links.at(2).length), "[x](y)");
    // Each of these ends a line, so a link text broken by one is not a link. The failure message
    // gives the character's code in hexadecimal, as the characters themselves would not show.
    for (const QString terminator : {"\n", "\r", "\u2028", "\u2029", "\u0085"}) {
        QVERIFY2(SourceEditorRules::markdownLinkRanges("[a" + terminator + "b](c)").isEmpty(),
                 qPrintable(QString::number(terminator.at(0).unicode(), 16)));
    }
}

void TestSourceEditorRules::clipboardLink_data()
{
    QTest::addColumn<QString>("mozURL");
    QTest::addColumn<QString>("uriList");
    QTest::addColumn<QString>("plainText");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("title");
    // Only this first form carries a title: the address is on its first line and the title on the
    // second.
    QTest::newRow("browser address with title") << "https://x.test/page\nThe Page"
                                                << "https://x.test/page"
                                                << "https://x.test/page"
                                                << "https://x.test/page"
                                                << "The Page";
    // Lines beginning with # are comments in a URI list. Of the addresses left the first is taken,
    // with its percent escapes untouched.
    QTest::newRow("URI list, comment skipped") << ""
                                               << "# copied\r\nhttps://x.test/a%20b\r\nhttps://x.test/two"
                                               << "ignored"
                                               << "https://x.test/a%20b"
                                               << "";
    // The white space around a plain text address is trimmed before it is judged.
    QTest::newRow("plain address") << ""
                                   << ""
                                   << " http://x.test/?q=1\n"
                                   << "http://x.test/?q=1"
                                   << "";
    QTest::newRow("www. text") << ""
                               << ""
                               << "www.x.test/path"
                               << "http://www.x.test/path"
                               << "";
    QTest::newRow("words are no link") << ""
                                       << ""
                                       << "hello world"
                                       << ""
                                       << "";
    QTest::newRow("other scheme is no link") << ""
                                             << ""
                                             << "ftp://x.test/"
                                             << ""
                                             << "";
    QTest::newRow("empty clipboard") << ""
                                     << ""
                                     << ""
                                     << ""
                                     << "";
}

void TestSourceEditorRules::clipboardLink()
{
    QFETCH(QString, mozURL);
    QFETCH(QString, uriList);
    QFETCH(QString, plainText);
    QFETCH(QString, address);
    QFETCH(QString, title);
    // The order of the three strings matters: the browser's address with title, the URI list, the
    // plain text.
    const auto link = SourceEditorRules::linkFromClipboard({mozURL, uriList, plainText});
    QCOMPARE(link.has_value(), !address.isEmpty());
    if (link) {
        QCOMPARE(link->address, address);
        QCOMPARE(link->title, title);
    }
}

void TestSourceEditorRules::pasteLinkTag()
{
    const SourceEditorRules::ClipboardLink link{"http://x.test/?a=1&b=2", "Title"};
    NVLHTMLTag tag = SourceEditorRules::pasteLinkTag(link, "_blank", "nofollow", true);
    // The whole string is compared, so this also fixes the order of the attributes and the
    // escaping of & as &amp; in the address. With the last argument true the link's title becomes
    // the tag's content; the second call passes false and the content stays out.
    QCOMPARE(tag.HTMLString(), "<a href=\"http://x.test/?a=1&amp;b=2\" target=\"_blank\" rel=\"nofollow\">Title</a>");
    tag = SourceEditorRules::pasteLinkTag(link, "", "", false);
    QCOMPARE(tag.HTMLString(), "<a href=\"http://x.test/?a=1&amp;b=2\"></a>");
}

QTEST_GUILESS_MAIN(TestSourceEditorRules)
#include "tst_sourceeditorrules.moc"
