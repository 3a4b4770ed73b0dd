/*
 * Checks the conversion between a link or image tag and the fields of its sheet, in both
 * directions, and the menu entries built from lists of recent tags. The tests that come in pairs
 * take their rows from the method whose name ends in "_data", and the others hold their values
 * themselves. Tags go in through one small helper, and results are compared as plain fields or as
 * the finished HTML string. The tests share no state, so they can run singly or in any order.
 */
#include "editorscore/HTMLSheetFields.h"
#include "editorscore/InsertMenuEntries.h"

#include <QTest>

using namespace HTMLSheetFields;

namespace {
// The image name alone gets true as the second argument, the mark of an element without content.
// Without a third argument the value is a null string, not just an empty one, which matters where
// a test asks for isNull().
NVLHTMLTag tagWith(const QString& name, const QVariantMap& attributes, const QString& value = {})
{
    NVLHTMLTag tag = NVLHTMLTag::tagWithName(name, name == QLatin1String("img"));
    tag.setAttributes(attributes);
    tag.setValue(value);
    return tag;
}
} // namespace

// The link and image sheets' fields and tags, and the toolbar menus' entries, without a window.
class TestHTMLSheetFields final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the tests through these slots and pairs a test with its rows by name:
    // linkTag_data() runs first, then linkTag() once for each row. Renaming one of a pair without
    // the other separates them.
    void linkFieldsFromTag();
    void linkTag_data();
    void linkTag();
    void urlFromText_data();
    void urlFromText();
    void imageFieldsFromTag_data();
    void imageFieldsFromTag();
    void imageTag_data();
    void imageTag();
    void fetchSchemes();
    void linkMenuEntries();
    void imageMenuEntries();
};

void TestHTMLSheetFields::linkFieldsFromTag()
{
    // A new link: the selection's text and both defaults; "_blank" ticks the box.
    Link fresh =
        linkFields(nullptr, QStringLiteral("chosen words"), QStringLiteral("_blank"), QStringLiteral("nofollow"));
    // A null tag pointer stands for a new link, so there is no href to read and the address stays
    // empty.
    QVERIFY(fresh.url.isEmpty());
    QCOMPARE(fresh.text, QStringLiteral("chosen words"));
    QCOMPARE(fresh.target, QStringLiteral("_blank"));
    QCOMPARE(fresh.rel, QStringLiteral("nofollow"));
    QVERIFY(fresh.openLinkInNewWindow);
    // The text, target and rel are all filled in here, so the missing address alone is enough to
    // keep insertion off.
    QVERIFY(!canInsertLink(fresh));

    // An existing link keeps its own target (box off) and rel; its value wins over the selection.
    const NVLHTMLTag existing = tagWith(QStringLiteral("a"),
                                        {{QStringLiteral("href"), QStringLiteral("https://example.com/a")},
                                         {QStringLiteral("target"), QStringLiteral("frame2")},
                                         {QStringLiteral("rel"), QStringLiteral("me")},
                                         {QStringLiteral("title"), QStringLiteral("T")}},
                                        QStringLiteral("<b>x</b>"));
    // The selection and a default target are passed in although the tag has its own text and
    // target. If the defaults won, the checks would see "ignored" and "_blank".
    const Link edited = linkFields(&existing, QStringLiteral("ignored"), QStringLiteral("_blank"), QString());
    QCOMPARE(edited.url, QUrl(QStringLiteral("https://example.com/a")));
    QCOMPARE(edited.text, QStringLiteral("<b>x</b>"));
    QCOMPARE(edited.title, QStringLiteral("T"));
    QCOMPARE(edited.target, QStringLiteral("frame2"));
    QCOMPARE(edited.rel, QStringLiteral("me"));
    QVERIFY(!edited.openLinkInNewWindow);
    QVERIFY(canInsertLink(edited));

    // An empty href gives no address: Insert stays off.
    const NVLHTMLTag empty = tagWith(QStringLiteral("a"), {{QStringLiteral("href"), QString()}});
    QVERIFY(!canInsertLink(linkFields(&empty, QString(), QString(), QString())));
}

// The rows vary the three switches only, while the fields stay the same, so a difference in the
// output comes from a switch. Target "frame2", rel and a title are set each time, and a row
// without them shows that they were held back.
void TestHTMLSheetFields::linkTag_data()
{
    QTest::addColumn<bool>("optionsVisible");
    QTest::addColumn<bool>("useMarkdown");
    QTest::addColumn<bool>("newWindow");
    QTest::addColumn<QString>("html");
    // The plain "&" of the address must come out as "&amp;" inside the attribute. The string stops
    // before the closing bracket so that each row can add its further attributes.
    const QString href = QStringLiteral("<a href=\"https://example.com/?a=1&amp;b=2\"");
    QTest::newRow("closed, HTML") << false << false << false << href + QStringLiteral(">Text</a>");
    QTest::newRow("closed, HTML, new window")
        << false << false << true << href + QStringLiteral(" target=\"_blank\">Text</a>");
    // Target and rel are held back here as in the closed HTML form; the title alone is let
    // through, with its quotes encoded.
    QTest::newRow("closed, Markdown: the title counts")
        << false << true << false << href + QStringLiteral(" title=\"Say &quot;hi&quot;\">Text</a>");
    // The box is ticked, but the target typed in the options stays "frame2" and does not turn into
    // "_blank". After href the names run in alphabetical order: rel, target, title.
    QTest::newRow("open: the box is ignored, target and rel sorted")
        << true << false << true
        << href + QStringLiteral(" rel=\"nofollow\" target=\"frame2\" title=\"Say &quot;hi&quot;\">Text</a>");
}

void TestHTMLSheetFields::linkTag()
{
    QFETCH(bool, optionsVisible);
    QFETCH(bool, useMarkdown);
    QFETCH(bool, newWindow);
    QFETCH(QString, html);
    Link fields;
    // The namespace has to be written out: inside this class the bare name urlFromText finds the
    // test method first. The same holds for linkTag and imageTag below.
    fields.url = HTMLSheetFields::urlFromText(QStringLiteral("https://example.com/?a=1&b=2"));
    fields.text = QStringLiteral("Text");
    fields.title = QStringLiteral("Say \"hi\"");
    fields.target = QStringLiteral("frame2");
    fields.rel = QStringLiteral("nofollow");
    fields.openLinkInNewWindow = newWindow;
    const NVLHTMLTag tag = HTMLSheetFields::linkTag(fields, optionsVisible, useMarkdown);
    QCOMPARE(tag.HTMLString(), html);
    // The box is shown in the two closed HTML rows and hidden as soon as either switch is on: with
    // Markdown on and the options closed the expected answer is false.
    QCOMPARE(showsNewWindowBox(optionsVisible, useMarkdown), !optionsVisible && !useMarkdown);
}

void TestHTMLSheetFields::urlFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    // Spaces around the address are trimmed before it is read.
    QTest::newRow("address") << " https://example.com/x "
                             << "https://example.com/x";
    QTest::newRow("relative, as the source allows") << "images/a.png"
                                                    << "images/a.png";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << "";
    // A space within the text makes the whole address empty; it is neither cut at the space nor
    // turned into "%20".
    QTest::newRow("space inside") << "https://example.com/a b"
                                  << "";
}

void TestHTMLSheetFields::urlFromText()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    // An empty address turns into an empty string, so the refused texts can be compared in the
    // same way as the good ones.
    QCOMPARE(HTMLSheetFields::urlFromText(text).toString(), url);
}

// The last column is the number of the float choice: 0 for none, 1 for left, 2 for right.
void TestHTMLSheetFields::imageFieldsFromTag_data()
{
    QTest::addColumn<QVariantMap>("attributes");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<qint64>("height");
    QTest::addColumn<int>("floatSegment");
    QTest::newRow("none") << QVariantMap() << qint64(0) << qint64(0) << 0;
    // The percent sign is dropped and the number kept, so "50%" gives 50, just as "120" gives 120.
    QTest::newRow("percentage and size") << QVariantMap{{QStringLiteral("width"), QStringLiteral("50%")},
                                                        {QStringLiteral("height"), QStringLiteral("120")}}
                                         << qint64(50) << qint64(120) << 0;
    // The float is found behind another declaration and with spaces around both its name and its
    // value.
    QTest::newRow("margin then float right")
        << QVariantMap{{QStringLiteral("style"), QStringLiteral("margin: 0 4px; float : right ")}} << qint64(0)
        << qint64(0) << 2;
    // Of the three declarations "none" is passed over, and of the remaining two the later one,
    // left, wins over right.
    QTest::newRow("the last float that says left or right")
        << QVariantMap{{QStringLiteral("style"), QStringLiteral("float: right; float: left; float: none")}} << qint64(0)
        << qint64(0) << 1;
    QTest::newRow("case counts") << QVariantMap{{QStringLiteral("style"), QStringLiteral("Float: Left")}} << qint64(0)
                                 << qint64(0) << 0;
    // A width that is no number counts as 0, the same as a missing one.
    QTest::newRow("words") << QVariantMap{{QStringLiteral("width"), QStringLiteral("wide")}} << qint64(0) << qint64(0)
                           << 0;
}

void TestHTMLSheetFields::imageFieldsFromTag()
{
    QFETCH(QVariantMap, attributes);
    QFETCH(qint64, width);
    QFETCH(qint64, height);
    QFETCH(int, floatSegment);
    // Added to the row's own attributes, so that each row also shows that the source is read
    // whatever else the tag holds.
    attributes.insert(QStringLiteral("src"), QStringLiteral("https://example.com/a.png"));
    const NVLHTMLTag tag = tagWith(QStringLiteral("img"), attributes);
    const Image fields = imageFields(&tag);
    QCOMPARE(fields.sourceURL, QUrl(QStringLiteral("https://example.com/a.png")));
    QCOMPARE(fields.width, width);
    QCOMPARE(fields.height, height);
    // The field is an enumeration and the column an int, hence the cast.
    QCOMPARE(int(fields.floatSegment), floatSegment);
}

// The fields behind these rows are the same but for the width. Its 40 is also given in the closed
// rows, where it must not show up in the tag.
void TestHTMLSheetFields::imageTag_data()
{
    QTest::addColumn<bool>("optionsVisible");
    QTest::addColumn<bool>("useMarkdown");
    QTest::addColumn<qint64>("width");
    QTest::addColumn<QString>("html");
    QTest::newRow("closed, HTML: no title, size or style")
        << false << false << qint64(40) << "<img src=\"https://example.com/a.png\" alt=\"A &lt;b&gt;\"/>";
    QTest::newRow("closed, Markdown: the title")
        << false << true << qint64(40) << "<img src=\"https://example.com/a.png\" alt=\"A &lt;b&gt;\" title=\"T\"/>";
    // The order is fixed and not alphabetical, since alt would then come before src: source, alt,
    // title, width, height, style.
    QTest::newRow("open: in order")
        << true << false << qint64(40)
        << "<img src=\"https://example.com/a.png\" alt=\"A &lt;b&gt;\" title=\"T\" width=\"40\" height=\"30\" "
           "style=\"float: right\"/>";
    // A width of 0 means that none is set. It drops out alone: the height of 30 stays.
    QTest::newRow("open: no width of 0")
        << true << false << qint64(0)
        << "<img src=\"https://example.com/a.png\" alt=\"A &lt;b&gt;\" title=\"T\" height=\"30\" "
           "style=\"float: right\"/>";
    QTest::newRow("open: no negative width")
        << true << false << qint64(-5)
        << "<img src=\"https://example.com/a.png\" alt=\"A &lt;b&gt;\" title=\"T\" height=\"30\" "
           "style=\"float: right\"/>";
}

void TestHTMLSheetFields::imageTag()
{
    QFETCH(bool, optionsVisible);
    QFETCH(bool, useMarkdown);
    QFETCH(qint64, width);
    QFETCH(QString, html);
    Image fields;
    fields.sourceURL = QUrl(QStringLiteral("https://example.com/a.png"));
    fields.altText = QStringLiteral("A <b>");
    fields.title = QStringLiteral("T");
    fields.width = width;
    fields.height = 30;
    fields.floatSegment = ImageFloat::Right;
    // With both an address and an alternative text the image may be inserted; the check at the end
    // takes the text away again.
    QVERIFY(canInsertImage(fields));
    QCOMPARE(HTMLSheetFields::imageTag(fields, optionsVisible, useMarkdown).HTMLString(), html);

    // Insert waits for the alternative text, even with an address.
    fields.altText.clear();
    QVERIFY(!canInsertImage(fields));
}

void TestHTMLSheetFields::fetchSchemes()
{
    // QUrl turns the scheme into lower case when it parses, so capital letters make no difference.
    QVERIFY(canFetchDimensions(QUrl(QStringLiteral("HTTPS://example.com/a.png"))));
    QVERIFY(canFetchDimensions(QUrl(QStringLiteral("http://example.com/a.png"))));
    QVERIFY(!canFetchDimensions(QUrl(QStringLiteral("file:///tmp/a.png"))));
    // A relative address has no scheme, and so is refused like a local file or an empty address.
    QVERIFY(!canFetchDimensions(QUrl(QStringLiteral("a.png"))));
    QVERIFY(!canFetchDimensions(QUrl()));
}

void TestHTMLSheetFields::linkMenuEntries()
{
    const QString href = QStringLiteral("https://example.com/");
    // One tag for each way a label is found: a title first, then the text, then the image inside
    // the link, and the address when nothing else is there.
    const QList<NVLHTMLTag> recents{
        tagWith(QStringLiteral("a"), {{QStringLiteral("href"), href}, {QStringLiteral("title"), QStringLiteral("T")}},
                QStringLiteral("text")),
        tagWith(QStringLiteral("a"), {{QStringLiteral("href"), href}}, QStringLiteral("text")),
        tagWith(QStringLiteral("a"), {{QStringLiteral("href"), href}},
                QStringLiteral("<img src=\"https://example.com/i.png\" alt=\"\"/>")),
        tagWith(QStringLiteral("a"), {{QStringLiteral("href"), href}},
                QStringLiteral("<img src=\"i.png\" alt=\"Logo\">")),
        tagWith(QStringLiteral("a"), {{QStringLiteral("href"), href}}, QStringLiteral("<imgx")),
        tagWith(QStringLiteral("a"), {{QStringLiteral("href"), href}}),
    };
    const QList<InsertMenuEntries::Entry> entries = InsertMenuEntries::linkEntries(recents);
    QCOMPARE(entries.size(), recents.size());
    // The third tag's image has an empty alt, so its source stands in for it; the fourth uses the
    // alt "Logo". "<imgx" only begins like an image and is shown as ordinary text.
    const QStringList labels{QStringLiteral("T"),
                             QStringLiteral("text"),
                             QStringLiteral("https://example.com/i.png [image]"),
                             QStringLiteral("Logo [image]"),
                             QStringLiteral("<imgx"),
                             href};
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const InsertMenuEntries::Entry& entry = entries.at(index);
        QCOMPARE(entry.label, labels.at(index));
        QCOMPARE(entry.address, href);
        // The entry carries the whole tag and keeps the place it had in the recent list.
        QCOMPARE(entry.tag, recents.at(index));
        // The Shift form is the same link without text; an entry titled with its address has none.
        QCOMPARE(entry.addressFormTag.has_value(), index != entries.size() - 1);
        // Five of the six entries get here. The last one is already labelled with its address, so
        // a second form would look the same.
        if (entry.addressFormTag) {
            QVERIFY(entry.addressFormTag->value().isNull());
            QCOMPARE(entry.addressFormTag->attributes(), recents.at(index).attributes());
        }
    }
}

// An image is labelled with its alternative text, or with its source when it has none; in the
// second case there is no separate address form.
void TestHTMLSheetFields::imageMenuEntries()
{
    const QString src = QStringLiteral("https://example.com/i.png");
    const QList<InsertMenuEntries::Entry> entries = InsertMenuEntries::imageEntries(
        {tagWith(QStringLiteral("img"),
                 {{QStringLiteral("src"), src}, {QStringLiteral("alt"), QStringLiteral("Logo")}}),
         tagWith(QStringLiteral("img"), {{QStringLiteral("src"), src}})});
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).label, QStringLiteral("Logo"));
    QCOMPARE(entries.at(0).address, src);
    QVERIFY(entries.at(0).addressFormTag.has_value());
    QCOMPARE(entries.at(1).label, src);
    QVERIFY(!entries.at(1).addressFormTag.has_value());
}

// This main creates no GUI application. The moc file is included below because the Q_OBJECT class
// is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHTMLSheetFields)
#include "tst_htmlsheetfields.moc"
