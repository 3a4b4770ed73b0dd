/*
 * Checks XML helpers that treat a qualified name as literal text, joined and split at a colon
 * without looking up a namespace. The tests go from the string functions to the node builders,
 * then to built nodes placed in a document, written out, parsed again and found by name. Many
 * expectations are exact XML strings, so escaping, attribute order and the choice between a
 * self-closing tag and a tag pair are part of what is fixed here. Node variables act as handles: a
 * change made through one after it was attached is visible in the tree that holds it.
 */
#include "platform/xml/XMLDocument.h"
#include "text/XMLNodeExtensions.h"

#include <QTest>

using namespace nvl;

class TestXMLNodeExtensions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nodeNameWithoutPrefix_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("hasPrefix");
        // Rows without a match leave this null, and the test does not read it for them.
        QTest::addColumn<QString>("rest");

        QTest::newRow("prefixed") << "itunes:image"
                                  << "itunes" << true << "image";
        QTest::newRow("no colon") << "itunesimage"
                                  << "itunes" << false << QString();
        QTest::newRow("other prefix") << "media:content"
                                      << "itunes" << false << QString();
        // A match with nothing left is an empty string inside the optional, which differs from the
        // empty optional that means no match.
        QTest::newRow("nothing after colon") << "itunes:"
                                             << "itunes" << true << "";
        QTest::newRow("case differs") << "ITUNES:image"
                                      << "itunes" << false << QString();
        // The text does start with "itunes", but the colon has to follow the prefix directly; here
        // a "u" comes first.
        QTest::newRow("longer prefix in text") << "itunesu:image"
                                               << "itunes" << false << QString();
        // What is removed is the prefix and one colon, so "a:b:c" without "a:" leaves "b:c".
        // Cutting at the last colon would leave "c".
        QTest::newRow("later colons kept") << "a:b:c"
                                           << "a" << true << "b:c";
        // An empty prefix still requires its colon, so this text matches while "name" in the next
        // row does not.
        QTest::newRow("empty prefix") << ":name"
                                      << "" << true << "name";
        QTest::newRow("empty prefix, no leading colon") << "name"
                                                        << "" << false << QString();
    }

    void nodeNameWithoutPrefix()
    {
        QFETCH(QString, text);
        QFETCH(QString, prefix);
        QFETCH(bool, hasPrefix);
        QFETCH(QString, rest);

        // Both functions must agree on what counts as a match, since a caller may test with one
        // and split with the other.
        QCOMPARE(StringExtensions::hasNamespacePrefix(text, prefix), hasPrefix);
        const std::optional<QString> local = StringExtensions::nodeNameWithoutPrefix(text, prefix);
        QCOMPARE(local.has_value(), hasPrefix);
        if (hasPrefix) {
            // QString compares null and empty as equal, so a null remainder is tolerated just
            // where an empty one is expected.
            QVERIFY(!local->isNull() || rest.isEmpty());
            QCOMPARE(*local, rest);
        }
    }

    void nodeNameWithPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("qualified");
        QTest::newRow("plain") << "sparkle"
                               << "version"
                               << "sparkle:version";
        // The colon is written even when one side is empty. That keeps the join reversible:
        // splitting ":name" with an empty prefix gives "name" again.
        QTest::newRow("empty prefix") << ""
                                      << "name"
                                      << ":name";
        QTest::newRow("empty name") << "podcast"
                                    << ""
                                    << "podcast:";
    }

    void nodeNameWithPrefix()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        QFETCH(QString, qualified);
        QCOMPARE(StringExtensions::nodeNameWithPrefix(prefix, name), qualified);
    }

    // What each builder writes, and that names stay literal with no namespace behind them.
    void builders_data()
    {
        // Elements are built while the table is being filled and travel to the test as column
        // data, so XMLElement has to be usable as a Qt metatype.
        QTest::addColumn<XMLElement>("element");
        QTest::addColumn<QString>("xml");

        // An element without content from this builder is written as a start and end tag pair. The
        // self-closing form needs one of the empty-element builders further down.
        QTest::newRow("element with prefix")
            << XMLNodeExtensions::elementWithPrefix("itunes", "explicit") << "<itunes:explicit></itunes:explicit>";
        QTest::newRow("element with text escaped")
            << XMLNodeExtensions::elementWithPrefix("dc", "creator", "Tom & <Jerry>")
            << "<dc:creator>Tom &amp; &lt;Jerry&gt;</dc:creator>";
        // Passing empty text does not select the self-closing form.
        QTest::newRow("element with empty text")
            << XMLNodeExtensions::elementWithPrefix("dc", "creator", "") << "<dc:creator></dc:creator>";
        QTest::newRow("empty element") << XMLNodeExtensions::emptyElementWithName("enclosure") << "<enclosure/>";
        QTest::newRow("empty element with prefix")
            << XMLNodeExtensions::emptyElementWithPrefix("podcast", "locked") << "<podcast:locked/>";
        // With false, the entity is plain text, so its ampersand is escaped once more on output.
        QTest::newRow("entities kept literally")
            << XMLNodeExtensions::elementWithName("title", "Fish &amp; Chips", false)
            << "<title>Fish &amp;amp; Chips</title>";
        // With true, references become characters first, and output then escapes the ampersand and
        // the angle brackets again but leaves both quote marks plain. Decimal 233 gives é, and
        // hexadecimal 41, which is 65, gives A.
        QTest::newRow("entities resolved")
            << XMLNodeExtensions::elementWithName("title", "Fish &amp; Chips &lt;3 &quot;&apos;&gt; &#233;&#x41;", true)
            << "<title>Fish &amp; Chips &lt;3 \"'&gt; \u00e9A</title>";
        // With true, whatever cannot be resolved is kept as typed: a name outside the five
        // predefined by XML, character number 0, digits that are not hexadecimal, a lone ampersand
        // and a reference without its semicolon. Their ampersands are then escaped as ordinary
        // text.
        QTest::newRow("unknown and broken references stay text")
            << XMLNodeExtensions::elementWithName("title", "a&nbsp;b &#0; &#xZZ; & c &amp", true)
            << "<title>a&amp;nbsp;b &amp;#0; &amp;#xZZ; &amp; c &amp;amp</title>";
    }

    void builders()
    {
        QFETCH(XMLElement, element);
        QFETCH(QString, xml);
        QCOMPARE(element.XMLString(), xml);
        // A prefix in the name does not bring a namespace with it.
        QVERIFY(element.namespaceURI().isEmpty());
        // Builders return detached nodes, so the caller decides where to attach them.
        QVERIFY(element.parent().isNull());
    }

    void prefixedNodesInAFeedDocument()
    {
        XMLElement root = XMLElement::create("rss");
        root.addNamespace("itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd");
        // The root is handed over before it has children. The image added to it later still
        // appears in the document, because root refers to the same node.
        XMLDocument document = XMLDocument::create(root);
        XMLElement image = XMLNodeExtensions::elementWithPrefix("itunes", "image");
        // The value is given unescaped. Writing it out escapes the ampersand once, and
        // attributeValue() returns the original text.
        QVERIFY(image.addAttribute(XMLNodeExtensions::attributeWithPrefix("itunes", "href", "a.png?x=1&y=2")));
        QVERIFY(root.addChild(image));

        QCOMPARE(image.name(), QStringLiteral("itunes:image"));
        QCOMPARE(image.prefix(), QStringLiteral("itunes"));
        QCOMPARE(image.localName(), QStringLiteral("image"));
        // The prefix and local name come from splitting the name at its colon. The URI stays empty
        // even though the root declares that very prefix, so code that filters by namespace would
        // not find this node before it is parsed again.
        QVERIFY(image.namespaceURI().isEmpty());
        QCOMPARE(image.attributeValue("itunes:href"), QStringLiteral("a.png?x=1&y=2"));
        QCOMPARE(document.rootElement().XMLString(),
                 QStringLiteral("<rss xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
                                "<itunes:image itunes:href=\"a.png?x=1&amp;y=2\"></itunes:image></rss>"));

        // Read back, the same qualified names find the nodes.
        auto reparsed = XMLDocument::fromData(*document.XMLData());
        // Parsing can fail, so the result is checked before it is dereferenced.
        QVERIFY(reparsed);
        XMLNode found = XMLNodeExtensions::firstChildForName(reparsed->rootElement(), "itunes:image");
        QVERIFY(!found.isNull());
        QCOMPARE(found.toElement().attributeValue("itunes:href"), QStringLiteral("a.png?x=1&y=2"));
    }

    void compactEmptyFormUntilAChildIsAdded()
    {
        XMLElement channel = XMLElement::create("channel");
        XMLElement link = XMLNodeExtensions::emptyElementWithPrefix("atom", "link");
        // Attributes are written in the order they were set, which the expected string below
        // relies on.
        link.setAttribute("href", "https://example.com/feed.xml");
        link.setAttribute("rel", "self");
        link.setAttribute("type", "application/rss+xml");
        channel.addChild(link);
        const QString selfClosing = QStringLiteral(
            "<atom:link href=\"https://example.com/feed.xml\" rel=\"self\" type=\"application/rss+xml\"/>");
        QCOMPARE(link.XMLString(), selfClosing);
        // Pretty printing indents by two spaces per level and leaves the self-closing form intact.
        QCOMPARE(channel.XMLString(XMLOutputOption::PrettyPrint),
                 QStringLiteral("<channel>\n  %1\n</channel>").arg(selfClosing));

        // Content forces a tag pair, but the element still remembers its compact form for when it
        // is empty again.
        link.addText("x");
        QCOMPARE(link.XMLString(), QStringLiteral("<atom:link href=\"https://example.com/feed.xml\" rel=\"self\" "
                                                  "type=\"application/rss+xml\">x</atom:link>"));
        // Empty again, compact again; a copy keeps the mark.
        link.removeChildAt(0);
        QCOMPARE(link.XMLString(), selfClosing);
        QCOMPARE(link.copy().XMLString(), selfClosing);
    }

    void firstChildForName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expectedText"); // null: no child found

        QTest::newRow("first of two") << "title"
                                      << "First";
        // A null string stands for no match. An empty one would mean that a child was found with
        // no text.
        QTest::newRow("case-sensitive") << "Title" << QString();
        QTest::newRow("prefixed") << "itunes:author"
                                  << "Someone";
        QTest::newRow("grandchildren are not searched") << "url" << QString();
        QTest::newRow("empty name matches no text or comment") << "" << QString();
        QTest::newRow("local name alone is not enough") << "author" << QString();
    }

    void firstChildForName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expectedText);
        // Text, a comment containing "title" and an image element come before the first title, so
        // the search has to pass over other kinds of nodes and other names.
        auto document = XMLDocument::fromData(
            "<rss xmlns:itunes='http://www.itunes.com/dtds/podcast-1.0.dtd'><channel>text<!-- title -->"
            "<image><url>u</url></image><title>First</title><title>Second</title>"
            "<itunes:author>Someone</itunes:author></channel></rss>");
        QVERIFY(document);
        // The search looks at direct children, so the path is walked one level at a time, starting
        // from the document itself.
        XMLNode channel = XMLNodeExtensions::firstChildForName(*document, "rss");
        QVERIFY(!channel.isNull());
        channel = XMLNodeExtensions::firstChildForName(channel, "channel");
        QVERIFY(!channel.isNull());

        const XMLNode found = XMLNodeExtensions::firstChildForName(channel, name);
        // Comparing the null states covers both mistakes: a missing child and an unexpected one.
        QCOMPARE(found.isNull(), expectedText.isNull());
        if (!found.isNull())
            QCOMPARE(found.stringValue(), expectedText);
    }

    void firstChildForNameOfChildlessNodes()
    {
        // The element's own name equals the one searched for, which shows that the starting node
        // is not a candidate.
        QVERIFY(XMLNodeExtensions::firstChildForName(XMLElement::create("a"), "a").isNull());
        // A null node is accepted and gives a null result, so lookups can be chained without a
        // check after each step.
        QVERIFY(XMLNodeExtensions::firstChildForName(XMLNode(), "a").isNull());
        QVERIFY(XMLNodeExtensions::firstChildForName(XMLNode::text("a"), "a").isNull());
    }
};

QTEST_GUILESS_MAIN(TestXMLNodeExtensions)
#include "tst_xmlnodeextensions.moc"
