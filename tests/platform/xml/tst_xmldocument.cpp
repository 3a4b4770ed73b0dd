/*
 * Tests the XML document classes: parsing, building, editing, querying and writing trees, and the
 * errors returned when any of this fails. Many slots parse a small literal, act on it through node
 * handles and compare the serialised text, which makes the expected strings the precise statement
 * of behaviour. Nodes are reached through handles that share the tree, so a change made through
 * one is visible through the others and a handle may outlive its document. Tests of failing or
 * hostile input also redirect the process's standard error, to prove that problems are reported
 * only through the returned error.
 */
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLError.h"
#include "platform/xml/XMLTreeCleaner.h"

#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

using namespace nvl;

namespace {

// Turns a parse failure into a logged message and a null document, so callers that do not expect
// one can work without unwrapping; those in doubt check isNull().
XMLDocument parse(const QByteArray& data, const XMLParseOptions& options = {})
{
    auto document = XMLDocument::fromData(data, options);
    if (!document) {
        qWarning("%s", qPrintable(document.error().debugDescription()));
        return {};
    }
    return *document;
}

// Captures what is written to the process's standard error while it lives.
class StandardErrorCapture final {
public:
    // Works on the file descriptor, so it also catches what C libraries print, which a Qt message
    // handler would not see.
    StandardErrorCapture()
    {
        m_file.open();
        // Text still buffered belongs to the time before the capture and must leave through the
        // old descriptor.
        std::fflush(stderr);
        // Keeps the original destination open under a second number, since dup2 closes what
        // descriptor 2 referred to.
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    // Restores standard error also when a failed check returns early from the test.
    ~StandardErrorCapture() { restore(); }
    // Ends the capture: whatever is written after this call goes to the original standard error
    // again, so tests call it after the work they observe.
    QByteArray text()
    {
        restore();
        // The duplicated descriptor shares its file position with this file, so it stands behind
        // the last byte written.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        // A negative number means already restored; this lets text() and the destructor both call
        // restore().
        if (m_saved < 0)
            return;
        // Buffered output has to reach the temporary file before the descriptor is switched back.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

} // namespace

class TestXMLDocument : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("options");
        QTest::addColumn<QByteArray>("output");

        const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
        // The escaped bytes are é and € in UTF-8; they must come out as characters and not as
        // numeric references.
        const QByteArray feed = "<rss version=\"2.0\"><channel><title>A &amp; B &lt;c&gt; \xc3\xa9\xe2\x82\xac</title>"
                                "<description><![CDATA[<p>x</p>]]></description><!-- note --></channel></rss>\n";
        QTest::newRow("declaration, entities, UTF-8, CDATA, comment") << declaration + feed << 0 << declaration + feed;
        // The instruction stays on its own line before the root, and the empty root is written as
        // a pair of tags by default.
        QTest::newRow("stylesheet instructions before the root")
            << declaration + "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n<rss/>\n"
            << 0 << declaration + "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n<rss></rss>\n";
        // Input without a declaration gains one with version 1.0 and UTF-8. Both spellings of an
        // empty element come out alike.
        QTest::newRow("empty elements expanded")
            << QByteArray("<a><b/><c x=\"1\"></c></a>") << 0
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b></b><c x=\"1\"></c></a>\n");
        QTest::newRow("empty elements compact")
            << QByteArray("<a><b/><c x=\"1\"></c></a>") << int(XMLOutputOption::CompactEmptyElements)
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a><b/><c x=\"1\"/></a>\n");
        // Children are indented by two spaces, except in an element that holds text: e stays on
        // one line, since added blanks would become part of its content.
        QTest::newRow("pretty print keeps text content inline")
            << QByteArray("<a><b><c>t</c><d/></b><e>x<f/></e></a>") << int(XMLOutputOption::PrettyPrint)
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b>\n    <c>t</c>\n    <d></d>\n  </b>\n"
                          "  <e>x<f></f></e>\n</a>\n");
        // The single byte E9 is é in Latin-1. It is decoded on reading and encoded again on
        // writing, so the output has the same byte and not the two of UTF-8.
        QTest::newRow("standalone and encoding of the declaration")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><a>\xe9</a>") << 0
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n<a>\xe9</a>\n");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, options);
        QFETCH(QByteArray, output);
        XMLDocument document = parse(input);
        QVERIFY(!document.isNull());
        auto data = document.XMLData(XMLOutputOptions(options));
        QVERIFY(data);
        QCOMPARE(*data, output);
        // Parsing the output again must give the same tree, which the byte comparison alone does
        // not show.
        QCOMPARE(parse(*data).XMLString(), document.XMLString());
    }

    void buildsAFeedDocument()
    {
        XMLElement root = XMLElement::create("rss");
        root.setAttribute("version", "2.0");
        // The document takes this very element as its root, so the namespaces and children added
        // through the handle later on appear in its output.
        XMLDocument document = XMLDocument::create(root);
        document.setCharacterEncoding("utf-8");
        // Each instruction goes first, so they end up in reverse order of insertion.
        QVERIFY(document.insertChild(
            XMLNode::processingInstruction("xml-stylesheet", "type=\"text/css\" href=\"b.css\""), 0));
        QVERIFY(document.insertChild(
            XMLNode::processingInstruction("xml-stylesheet", "type=\"text/xsl\" href=\"a.xsl\""), 0));
        root.addNamespace("atom", "http://www.w3.org/2005/Atom");
        root.addNamespace("itunes", "http://www.itunes.com/dtds/podcast-1.0.dtd");
        XMLElement channel = XMLElement::create("channel");
        // Attached while still empty; the title and the other child added afterwards reach the
        // document through the same handle.
        QVERIFY(root.addChild(channel));
        channel.addChild(XMLElement::create("title", "Café & \"Bar\""));
        channel.addChild(XMLElement::create("itunes:explicit", "false"));

        QCOMPARE(document.version(), QStringLiteral("1.0"));
        QVERIFY(!document.isStandalone());
        auto data = document.XMLData();
        QVERIFY(data);
        // Namespace declarations come before attributes although version was set first. In text
        // the ampersand is escaped, but the quotes need not be.
        QCOMPARE(QString::fromUtf8(*data),
                 QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n"
                                "<?xml-stylesheet type=\"text/css\" href=\"b.css\"?>\n"
                                "<rss xmlns:atom=\"http://www.w3.org/2005/Atom\" "
                                "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" version=\"2.0\">"
                                "<channel><title>Café &amp; \"Bar\"</title><itunes:explicit>false</itunes:explicit>"
                                "</channel></rss>\n"));

        // The document's own top-level nodes, in order, for a reader looking for instructions.
        const QList<XMLNode> top = parse(*data).children();
        // Two instructions and the root element; the XML declaration does not count as a node.
        QCOMPARE(top.size(), 3);
        QCOMPARE(top.at(0).kind(), XMLNode::Kind::ProcessingInstruction);
        QCOMPARE(top.at(0).name(), QStringLiteral("xml-stylesheet"));
        QCOMPARE(top.at(0).stringValue(), QStringLiteral("type=\"text/xsl\" href=\"a.xsl\""));
        QCOMPARE(top.at(2).kind(), XMLNode::Kind::Element);

        document.setStandalone(true);
        // An empty name removes the chosen encoding, and the declaration falls back to UTF-8.
        document.setCharacterEncoding({});
        QVERIFY(document.XMLData()->startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
        // A document has room for one root element, so inserting a second must fail.
        QVERIFY(!document.insertChild(XMLElement::create("second-root"), 0));
    }

    void htmlParsing()
    {
        // The HTML parser lowers the case of names, adds the missing html and body elements and
        // accepts the unquoted attribute value.
        auto document = XMLDocument::fromHTMLData("<P Class=x>a &amp; b<BR>c</P><!-- n -->");
        QVERIFY(document);
        XMLElement root = document->rootElement();
        QCOMPARE(root.name(), QStringLiteral("html"));
        XMLElement paragraph = root.elementsForName("body").value(0).elementsForName("p").value(0);
        QCOMPARE(paragraph.attributeValue("class"), QStringLiteral("x"));
        // Written in XML syntax like any other tree, empty elements as the options say.
        QCOMPARE(paragraph.XMLString(XMLOutputOption::CompactEmptyElements),
                 QStringLiteral("<p class=\"x\">a &amp; b<br/>c</p>"));
        QCOMPARE(paragraph.XMLString(), QStringLiteral("<p class=\"x\">a &amp; b<br></br>c</p>"));
        // Its nodes move into XML documents like any other.
        XMLDocument other = XMLDocument::create(XMLElement::create("r"));
        // A copy is inserted, so the paragraph also stays in the HTML document.
        QVERIFY(other.rootElement().addChild(paragraph.copy()));
        QCOMPARE(other.rootElement().XMLString(), QStringLiteral("<r><p class=\"x\">a &amp; b<br></br>c</p></r>"));

        // Blank text still gives a document, without a root element; no text gives none.
        auto blank = XMLDocument::fromHTMLData("  \n ");
        QVERIFY(blank);
        QVERIFY(blank->rootElement().isNull());
        // An error is expected for empty input, in contrast to the blank text above.
        QVERIFY(!XMLDocument::fromHTMLData({}));
    }

    void cleanerCleansEveryKindOfText()
    {
        XMLElement root = XMLElement::create("r");
        XMLDocument document = XMLDocument::create(root);
        // U+FFFE and U+0001 are not allowed in XML 1.0 even as references, so they can only be
        // removed. A tab is allowed and stays.
        root.setAttribute("a", QStringLiteral("x\uFFFEy\x01"));
        root.addChild(XMLElement::create("t", QStringLiteral("one\x02 two\ttab")));
        root.addChild(XMLNode::comment(QStringLiteral("c\x0B")));
        root.addChild(XMLNode::processingInstruction("p", QStringLiteral("d\uFFFF")));
        // A CDATA section cannot contain "]]>", so each occurrence is split: the brackets end one
        // section and the ">" opens the next. The two occurrences here therefore give three
        // sections.
        root.addChild(XMLNode::cdata(QStringLiteral("]]>x\x1F]]]>")));
        XMLTreeCleaner::cleanTree(document);
        const QString expected = QStringLiteral("<r a=\"xy\"><t>one two\ttab</t><!--c--><?p d?>"
                                                "<![CDATA[]]]]><![CDATA[>x]]]]]><![CDATA[>]]></r>");
        QCOMPARE(root.XMLString(), expected);
        // Parsing the written bytes again shows that the cleaned result is well-formed and loses
        // nothing.
        QCOMPARE(parse(document.XMLData().value()).rootElement().XMLString(), expected);
    }

    // The same tree built under a cleaner for the tree and one for writing: both write the same bytes, with
    // what was appended (and marked clean) cleaned, the compact mark kept, and the text outside the appended
    // part cleaned by the final pass.
    void cleanerForWritingWritesWhatTheTreeWrites_data()
    {
        QTest::addColumn<bool>("prettyPrint");
        QTest::newRow("compact") << false;
        QTest::newRow("pretty print") << true;
    }

    void cleanerForWritingWritesWhatTheTreeWrites()
    {
        QFETCH(bool, prettyPrint);
        // Takes the cleaner as a parameter so that exactly the same steps run for both purposes
        // and any difference comes from the cleaner.
        const auto build = [](XMLTreeCleaner& cleaner) {
            XMLElement channel = XMLElement::create("channel");
            XMLDocument document = XMLDocument::create(XMLElement::create("rss"));
            document.rootElement().addChild(channel);
            // Appended outside cleanAppended, so its control character is still there when the
            // final pass begins.
            channel.addChildElement("title", QStringLiteral("Tide\x01 table"));
            channel.addChildElement("empty");
            for (int index = 0; index < 2; ++index) {
                // The callback does the appending, which lets the cleaner tell the nodes added to
                // channel meanwhile from those already present.
                cleaner.cleanAppended(channel, [&] {
                    XMLElement item = channel.addChildElement("item");
                    item.setAttribute("n", QStringLiteral("a\uFFFEb"));
                    // Holds both problems at once: a "]]>" that must be split and a control
                    // character that must go.
                    XMLTreeCleaner::appendCDATA(item.addChildElement("description"), QStringLiteral("x ]]> y\x02"));
                    item.addChildElement("open");
                    item.addChildElement("compact").setUsesCompactEmptyForm(true);
                    // A compact element marked clean as it is appended.
                    channel.addChildElement("atom:link").setUsesCompactEmptyForm(true);
                });
            }
            return document;
        };
        XMLTreeCleaner treeCleaner;
        XMLDocument tree = build(treeCleaner);
        // This variant changes the tree itself, after which the ordinary serialisation supplies
        // the reference bytes.
        treeCleaner.clean(tree);
        auto expected = tree.XMLData(prettyPrint ? XMLOutputOption::PrettyPrint : XMLOutputOption::None);
        QVERIFY(expected);
        const QList<XMLElement> links =
            tree.rootElement().elementsForName("channel").value(0).elementsForName("atom:link");
        QCOMPARE(links.size(), 2);
        // Cleaning must not reset the mark that asks for the short form of an empty element.
        QVERIFY(links.first().usesCompactEmptyForm());

        // For this purpose the result is judged only by the bytes from data(), not by the tree.
        XMLTreeCleaner writingCleaner(XMLTreeCleaner::Purpose::Writing);
        XMLDocument written = build(writingCleaner);
        auto data = writingCleaner.data(written, prettyPrint);
        QVERIFY(data);
        QCOMPARE(*data, *expected);
        // Spells the bytes out once, so that the two variants cannot agree on the same mistake.
        // Only elements marked as compact use the short form; open and empty keep both tags.
        if (!prettyPrint) {
            const QByteArray item = "<item n=\"ab\"><description><![CDATA[x ]]]]><![CDATA[> y]]></description>"
                                    "<open></open><compact/></item><atom:link/>";
            QCOMPARE(*data, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss><channel><title>Tide table</title>"
                            "<empty></empty>" +
                                item + item + "</channel></rss>\n");
        }
    }

    void unknownOutputEncodingFails()
    {
        XMLDocument document = XMLDocument::create(XMLElement::create("a"));
        // Setting the name succeeds whatever it is; the failure shows up when the document is
        // written.
        document.setCharacterEncoding("x-no-such-encoding");
        auto data = document.XMLData();
        QVERIFY(!data);
        QCOMPARE(data.error().domain(), XMLError::Domain);
        QCOMPARE(data.error().code(), XMLError::SerializationFailed);
    }

    void namespaces()
    {
        XMLDocument document = parse("<rss xmlns='urn:default' xmlns:itunes='urn:itunes' xmlns:a='urn:a'>"
                                     "<channel xmlns:podcast='urn:podcast'><itunes:image a:href='x.png'/>"
                                     "<podcast:locked>yes</podcast:locked><title>T</title></channel></rss>");
        QVERIFY(!document.isNull());
        XMLElement root = document.rootElement();
        // Declarations are listed in document order, the default namespace under an empty prefix.
        QCOMPARE(root.namespaces(),
                 (QList<XMLNamespace>{{"", "urn:default"}, {"itunes", "urn:itunes"}, {"a", "urn:a"}}));
        XMLElement channel = root.elementsForName("channel").value(0);
        QVERIFY(channel.namespaces().contains(XMLNamespace{"podcast", "urn:podcast"}));

        XMLElement image = channel.elementsForName("itunes:image").value(0);
        QVERIFY(!image.isNull());
        QCOMPARE(image.prefix(), QStringLiteral("itunes"));
        QCOMPARE(image.localName(), QStringLiteral("image"));
        QCOMPARE(image.namespaceURI(), QStringLiteral("urn:itunes"));
        // Attributes are looked up by their full name including the prefix, which is why plain
        // "href" finds nothing below.
        QCOMPARE(image.attributeValue("a:href"), QStringLiteral("x.png"));
        QCOMPARE(image.attributeForName("a:href").namespaceURI(), QStringLiteral("urn:a"));
        QVERIFY(!image.hasAttribute("href"));

        XMLElement title = channel.elementsForName("title").value(0);
        // An element without a prefix belongs to the default namespace declared on an ancestor,
        // here the root.
        QCOMPARE(title.namespaceURI(), QStringLiteral("urn:default"));
        QCOMPARE(title.prefix(), QString());
        QCOMPARE(channel.elementsForLocalName("locked", "urn:podcast").size(), 1);

        QCOMPARE(image.resolveNamespaceForPrefix("podcast"), std::optional<QString>("urn:podcast"));
        // Lookup goes from an element outwards. podcast is declared on channel, so image inside it
        // finds the prefix and the root above it does not.
        QCOMPARE(root.resolveNamespaceForPrefix("podcast"), std::nullopt);
        QCOMPARE(image.resolveNamespaceForPrefix(""), std::optional<QString>("urn:default"));
        QCOMPARE(image.resolvePrefixForNamespaceURI("urn:itunes"), std::optional<QString>("itunes"));

        // A redeclared prefix changes in place; the bound element follows it.
        root.addNamespace("itunes", "urn:itunes-2");
        // The handle was obtained before the change, and nothing was renamed or rebound by hand.
        QCOMPARE(image.namespaceURI(), QStringLiteral("urn:itunes-2"));
        // Still three declarations: the URI was replaced and no second itunes was added.
        QCOMPARE(root.namespaces().size(), 3);

        // Moved into another document, the element takes the declarations it needs along.
        XMLDocument other = XMLDocument::create(XMLElement::create("other"));
        QVERIFY(other.rootElement().addChild(image));
        // Only itunes and a are carried over, because image uses them; podcast and the default
        // namespace were in scope but unused.
        QCOMPARE(other.rootElement().XMLString(),
                 QStringLiteral("<other><itunes:image xmlns:itunes=\"urn:itunes-2\" xmlns:a=\"urn:a\" a:href=\"x.png\">"
                                "</itunes:image></other>"));
    }

    void undeclaredPrefixIsKeptLiterally()
    {
        // Not namespace-well-formed, but a feed reader must still see the element by its name.
        XMLDocument document = parse("<rss><channel><itunes:author>A</itunes:author></channel></rss>");
        QVERIFY(!document.isNull());
        XMLElement author = document.rootElement().elements().value(0).elements().value(0);
        QCOMPARE(author.name(), QStringLiteral("itunes:author"));
        // The name is split at the colon as usual; only the empty namespace URI tells that nothing
        // declares the prefix.
        QCOMPARE(author.prefix(), QStringLiteral("itunes"));
        QCOMPARE(author.localName(), QStringLiteral("author"));
        QCOMPARE(author.namespaceURI(), QString());
    }

    void xpath()
    {
        XMLDocument document = parse("<rss xmlns:itunes='urn:itunes'><channel><item><title>One</title></item>"
                                     "<item><title>Two</title><itunes:duration>90</itunes:duration></item>"
                                     "<item/></channel></rss>");
        auto titles = document.nodesForXPath("/rss/channel/item/title");
        QVERIFY(titles);
        QCOMPARE(titles->size(), 2);
        QCOMPARE(titles->at(1).stringValue(), QStringLiteral("Two"));

        XMLElement channel = document.rootElement().elements().value(0);
        // Relative to channel, with itunes resolved from the document's own declarations. The
        // condition keeps just the second item.
        auto relative = channel.nodesForXPath("item[itunes:duration]/title");
        QVERIFY(relative);
        QCOMPARE(relative->value(0).stringValue(), QStringLiteral("Two"));
        // A prefix in an expression is matched by its URI, so the given i finds elements the
        // document writes as itunes.
        auto withGivenPrefix = channel.nodesForXPath("//i:duration", {{"i", "urn:itunes"}});
        QVERIFY(withGivenPrefix);
        QCOMPARE(withGivenPrefix->size(), 1);

        XMLElement item = channel.elements().value(0);
        // Set after the earlier queries; the next one must see it, as expressions run on the
        // current tree.
        item.setAttribute("id", "7");
        auto attributes = document.nodesForXPath("//@id");
        QVERIFY(attributes);
        QCOMPARE(attributes->value(0).kind(), XMLNode::Kind::Attribute);
        QCOMPARE(attributes->value(0).stringValue(), QStringLiteral("7"));
        // An attribute's parent is the element that carries it, although it is not among that
        // element's children.
        QCOMPARE(attributes->value(0).parent(), XMLNode(item));

        QCOMPARE(*document.numberForXPath("count(//item)"), 3.0);
        // One item has a duration, 90, so the sum doubled is 180.
        QCOMPARE(*document.numberForXPath("sum(//itunes:duration) * 2"), 180.0);
        // XPath counts positions from 1, so item[2] is the second item, whereas the list accessors
        // count from 0.
        QCOMPARE(*channel.stringForXPath("string(item[2]/title)"), QStringLiteral("Two"));
        // The third item has no title; an empty set of nodes gives an empty string and not an
        // error.
        QCOMPARE(*channel.stringForXPath("item[3]/title"), QString());

        // Nodes in no document answer relative paths; an absolute one finds nothing.
        XMLElement loose = XMLElement::create("a");
        loose.addChild(XMLElement::create("b", "x"));
        QCOMPARE(loose.nodesForXPath("b")->size(), 1);
        QCOMPARE(*loose.stringForXPath("string(b)"), QStringLiteral("x"));
        QCOMPARE(loose.nodesForXPath("/a")->size(), 0);
        // The parent step from a loose top node must yield nothing, just as an absolute path does.
        QCOMPARE(loose.nodesForXPath("..")->size(), 0);
    }

    void xpathErrors_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::newRow("syntax") << "//item[";
        QTest::newRow("unbound prefix") << "//nope:item";
        QTest::newRow("unknown function") << "nothing(1)";
        // The expression is valid but gives a number, so asking for nodes has to fail all the
        // same.
        QTest::newRow("not a node set") << "count(//item)";
    }

    void xpathErrors()
    {
        QFETCH(QString, expression);
        XMLDocument document = parse("<rss><item/></rss>");
        StandardErrorCapture capture;
        auto nodes = document.nodesForXPath(expression);
        QVERIFY(!nodes);
        QCOMPARE(nodes.error().domain(), XMLError::Domain);
        QCOMPARE(nodes.error().code(), XMLError::XPathFailed);
        // The failure must be told through the returned error alone; nothing may be printed on the
        // way.
        QCOMPARE(capture.text(), QByteArray());
    }

    void recoveryMode()
    {
        // Contains two faults: a bare ampersand on the third line and a link element that is never
        // closed.
        const QByteArray broken = "<rss>\n<channel>\n<title>Fish & Chips</title>\n<link>x</channel></rss>";
        StandardErrorCapture capture;
        auto strict = XMLDocument::fromData(broken);
        QVERIFY(!strict);
        QCOMPARE(strict.error().domain(), XMLError::Domain);
        QCOMPARE(strict.error().code(), XMLError::ParseFailed);
        // The first fault is reported, the ampersand, and line numbers count from 1.
        QCOMPARE(strict.error().userInfo().value(XMLError::LineKey).toInt(), 3);

        XMLParseOptions forgiving;
        forgiving.recover = true;
        auto repaired = XMLDocument::fromData(broken, forgiving);
        QVERIFY(repaired);
        XMLElement channel = repaired->rootElement().elementsForName("channel").value(0);
        // Recovery drops the ampersand but keeps the blanks on either side, hence the two spaces.
        QCOMPARE(channel.elementsForName("title").value(0).stringValue(), QStringLiteral("Fish  Chips"));
        // Covers both parses above, the strict one and the recovering one.
        QCOMPARE(capture.text(), QByteArray());
    }

    void unreadableInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("recover");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("empty, recovering") << QByteArray() << true;
        // Recovery needs at least an element to keep; text or a comment alone still counts as a
        // failed parse.
        QTest::newRow("no markup, recovering") << QByteArray("just some text") << true;
        QTest::newRow("only a comment, recovering") << QByteArray("<!-- x -->") << true;
        // The length is given because the data starts with a zero byte, which would otherwise end
        // the string at once.
        QTest::newRow("binary, recovering") << QByteArray("\x00\x01\x02\xff", 4) << true;
        QTest::newRow("unknown encoding")
            << QByteArray("<?xml version=\"1.0\" encoding=\"x-bogus\"?><a>\xe9</a>") << false;
    }

    void unreadableInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, recover);
        XMLParseOptions options;
        options.recover = recover;
        StandardErrorCapture capture;
        auto document = XMLDocument::fromData(data, options);
        // Read before the other checks, so unexpected output is reported even when the parse
        // result is wrong as well.
        QCOMPARE(capture.text(), QByteArray());
        QVERIFY(!document);
        QCOMPARE(document.error().code(), XMLError::ParseFailed);
        QVERIFY(!document.error().localizedDescription().isEmpty());
    }

    void inputSizeCap()
    {
        XMLParseOptions options;
        // The limit is inclusive: the first text has 3 + 12 + 4 = 19 bytes and is refused, the
        // second has 18 and is accepted.
        options.maximumSize = 18;
        auto large = XMLDocument::fromData("<a>0123456789ab</a>", options);
        QVERIFY(!large);
        QCOMPARE(large.error().code(), XMLError::InputTooLarge);
        QVERIFY(XMLDocument::fromData("<a>0123456789a</a>", options));
    }

    void forcedEncodingAndWhitespace()
    {
        // The declaration names Latin-1, but the bytes are UTF-8.
        const QByteArray data = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9</a>";
        // By default the declaration is believed: C3 and A9 become two characters, Ã and ©,
        // written here as their four UTF-8 bytes.
        QCOMPARE(parse(data).rootElement().stringValue(), QString::fromUtf8("\xc3\x83\xc2\xa9"));
        XMLParseOptions utf8;
        // A given encoding overrides the one the document declares.
        utf8.encoding = "UTF-8";
        QCOMPARE(parse(data, utf8).rootElement().stringValue(), QStringLiteral("é"));

        const QByteArray spaced = "<a>\n  <b> </b>\n  <c>x</c>\n</a>";
        // Blanks between the elements are dropped, leaving b and c. The space inside b is its
        // whole content and is kept, as the next line shows.
        QCOMPARE(parse(spaced).rootElement().childCount(), 2);
        QCOMPARE(parse(spaced).rootElement().elements().value(0).stringValue(), QStringLiteral(" "));
        XMLParseOptions keep;
        keep.preserveWhitespace = true;
        // Three runs of white space around the two elements make five children.
        QCOMPARE(parse(spaced, keep).rootElement().childCount(), 5);
    }

    void externalEntitiesAreNeverLoaded_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("recover");
        // The %1 is filled in by the test with the address of a local file. The percent signs of
        // parameter entities stay untouched, as arg() replaces only markers with digits.
        const QString general = "<!DOCTYPE x [<!ENTITY e SYSTEM \"%1\">]><x>&e;</x>";
        // Here e is declared nowhere in the document itself; it could get a value only from the
        // file, as in the external subset row.
        const QString parameter = "<!DOCTYPE x [<!ENTITY % p SYSTEM \"%1\"> %p;]><x>&e;</x>";
        const QString externalSubset = "<!DOCTYPE x SYSTEM \"%1\"><x>&e;</x>";
        const QString inAttribute = "<!DOCTYPE x [<!ENTITY e SYSTEM \"%1\">]><x a=\"&e;\">y</x>";
        for (bool recover : {false, true}) {
            const char* mode = recover ? ", recovering" : "";
            QTest::addRow("general entity%s", mode) << general << recover;
            QTest::addRow("parameter entity%s", mode) << parameter << recover;
            QTest::addRow("external subset%s", mode) << externalSubset << recover;
            QTest::addRow("entity in attribute%s", mode) << inAttribute << recover;
        }
    }

    void externalEntitiesAreNeverLoaded()
    {
        QFETCH(QString, document);
        QFETCH(bool, recover);
        // The file holds what an external entity or subset would bring in if it were read.
        QTemporaryFile secret;
        QVERIFY(secret.open());
        // Serves every row: read as declarations it would define e, and read as an entity's
        // content it would put the marker into the text.
        secret.write("<!ENTITY e \"SECRET-MARKER\">SECRET-MARKER");
        // The parser would open the file by its name, so unflushed content would let the test pass
        // even if the file were read.
        secret.flush();
        const QByteArray data = document.arg(QUrl::fromLocalFile(secret.fileName()).toString()).toUtf8();

        XMLParseOptions options;
        options.recover = recover;
        StandardErrorCapture capture;
        auto parsed = XMLDocument::fromData(data, options);
        QCOMPARE(capture.text(), QByteArray());
        if (!parsed)
            return; // refusing is as good as not loading
        XMLElement root = parsed->rootElement();
        // Text, attribute, serialised form and XPath are checked separately, since each might
        // expand the entity by a way of its own.
        QVERIFY(!root.stringValue().contains("SECRET"));
        QVERIFY(!root.attributeValue("a").contains("SECRET"));
        QVERIFY(!parsed->XMLString().contains("SECRET-MARKER\">SECRET"));
        QVERIFY(!parsed->stringForXPath("string(/x)")->contains("SECRET"));
    }

    void entityAmplificationIsRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        // libxml2 itself stops the nested laughs as a reference loop; the flat blow-up parses and
        // must be refused by the expansion budget.
        QTest::addColumn<bool>("refusedByBudget");

        QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
        // Each level holds ten references to the one before, so lol9 stands for 10^9 copies of
        // "lol", about 3 GB from a tiny input.
        for (int level = 1; level <= 9; ++level) {
            laughs += "<!ENTITY lol" + QByteArray::number(level) + " \"";
            // The first level refers to the base entity, whose name carries no number.
            const QByteArray previous = level == 1 ? "&lol;" : "&lol" + QByteArray::number(level - 1) + ";";
            laughs += previous.repeated(10) + "\">\n";
        }
        laughs += "]>\n";
        QTest::newRow("billion laughs") << laughs + "<lolz>&lol9;</lolz>" << false;
        QTest::newRow("billion laughs in an attribute") << laughs + "<lolz a=\"&lol9;\">x</lolz>" << false;

        // One modest entity referenced many times: small input, gigabytes once expanded.
        const QByteArray quadratic = "<!DOCTYPE x [<!ENTITY a \"" + QByteArray(30000, 'a') + "\">]>";
        // 100,000 references to 30,000 characters give 3,000,000,000 characters from about 330 KB.
        // No entity refers to another, so nesting limits would not notice it.
        QTest::newRow("quadratic blow-up") << quadratic + "<x>" + QByteArray("&a;").repeated(100000) + "</x>" << true;
        QTest::newRow("quadratic blow-up in an attribute")
            << quadratic + "<x b=\"" + QByteArray("&a;").repeated(100000) + "\">y</x>" << true;
    }

    void entityAmplificationIsRefused()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, refusedByBudget);
        // Recovery must not weaken the protection, so every input is tried in both modes.
        for (bool recover : {false, true}) {
            XMLParseOptions options;
            options.recover = recover;
            auto document = XMLDocument::fromData(data, options);
            if (refusedByBudget) {
                QVERIFY(!document);
                // The exact code matters here, because a general parse error would not show that
                // the budget was what stopped it.
                QCOMPARE(document.error().code(), XMLError::EntityExpansionRefused);
                continue;
            }
            // A document may come back here, for instance after recovery. That is acceptable as
            // long as expanding its text stays below one mebibyte.
            if (document) {
                // Whatever recovery kept must stay small when its text is asked for.
                QVERIFY(document->rootElement().stringValue().size() < 1024 * 1024);
                QVERIFY(document->rootElement().attributeValue("a").size() < 1024 * 1024);
                continue;
            }
            QCOMPARE(document.error().domain(), XMLError::Domain);
            // The refusal may come from the parser or from the budget, and either code is
            // accepted.
            QVERIFY(document.error().code() == XMLError::EntityExpansionRefused ||
                    document.error().code() == XMLError::ParseFailed);
        }
    }

    void internalEntitiesWithinBudget()
    {
        const QByteArray data = "<!DOCTYPE x [<!ENTITY who \"World\"><!ENTITY hello \"Hello &who;\">]>"
                                "<x a=\"&hello;!\">&hello;!</x>";
        XMLDocument document = parse(data);
        QCOMPARE(document.rootElement().stringValue(), QStringLiteral("Hello World!"));
        QCOMPARE(document.rootElement().attributeValue("a"), QStringLiteral("Hello World!"));
        // The reference remains a node of its own in the tree: text queries expand it, while
        // serialising writes it back as &hello;.
        QCOMPARE(document.rootElement().childAt(0).kind(), XMLNode::Kind::EntityReference);
        QVERIFY(document.XMLString().endsWith("<x a=\"&hello;!\">&hello;!</x>"));

        XMLParseOptions tight;
        // "Hello World" alone has 11 characters, more than the 10 permitted, so the document
        // accepted above is now refused.
        tight.maximumEntityExpansion = 10;
        auto refused = XMLDocument::fromData(data, tight);
        QVERIFY(!refused);
        QCOMPARE(refused.error().code(), XMLError::EntityExpansionRefused);
    }

    void editingTheTree()
    {
        XMLDocument document = parse("<a><b/><c>text</c></a>");
        XMLElement root = document.rootElement();
        XMLElement b = root.elements().value(0);
        XMLElement c = root.elements().value(1);

        // Text nodes are never merged behind a handle's back.
        c.addText(" more");
        // The added text becomes a second child, so a handle to the first keeps its own content;
        // only stringValue joins the two.
        QCOMPARE(c.childCount(), 2);
        QCOMPARE(c.stringValue(), QStringLiteral("text more"));
        XMLNode first = c.childAt(0);
        c.setStringValue("a < b");
        QCOMPARE(first.stringValue(), QStringLiteral("text")); // detached, still valid
        QCOMPARE(c.XMLString(), QStringLiteral("<c>a &lt; b</c>"));

        QVERIFY(root.insertChild(XMLNode::comment(" first "), 0));
        // With the comment in front the order is comment, b, c, so index 2 places the section
        // between b and c.
        QVERIFY(root.insertChild(XMLNode::cdata("<raw>"), 2));
        QCOMPARE(root.XMLString(), QStringLiteral("<a><!-- first --><b></b><![CDATA[<raw>]]><c>a &lt; b</c></a>"));
        QCOMPARE(c.index(), 3);
        QCOMPARE(c.previousSibling().kind(), XMLNode::Kind::CDATA);

        // Moving, refusing cycles and the wrong kinds.
        QVERIFY(b.addChild(c));
        QCOMPARE(c.parent(), XMLNode(b));
        // root now contains c through b, so this would make the tree a loop. A refused call
        // returns false and leaves the tree as it was, which the serialised text further down
        // confirms.
        QVERIFY(!c.addChild(root));
        QVERIFY(!c.addChild(c));
        QVERIFY(!c.addChild(document));
        // Attributes have their own method and are not accepted as children.
        QVERIFY(!c.addChild(XMLNode::attribute("x", "1")));
        QVERIFY(!XMLNode::text("t").addChild(XMLElement::create("e")));
        // The root has three children at this point, so index 9 lies beyond the end and is
        // refused.
        QVERIFY(!root.insertChild(XMLElement::create("e"), 9));

        QVERIFY(root.replaceChildAt(0, XMLElement::create("new")));
        // Index 2 is the CDATA section; b, with c inside it, stays at index 1.
        QVERIFY(root.removeChildAt(2));
        QCOMPARE(root.XMLString(), QStringLiteral("<a><new></new><b><c>a &lt; b</c></b></a>"));

        // Attributes: literal names, replacement, removal, escaping.
        b.setAttribute("href", "x?a=1&b=\"2\"");
        b.setAttribute("href", "y");
        QVERIFY(b.addAttribute(XMLNode::attribute("rel", "self")));
        QVERIFY(b.addAttribute(XMLNode::attribute("rel", "hub")));
        // href and rel: adding another attribute named rel replaced the first one and its value.
        QCOMPARE(b.attributes().size(), 2);
        QCOMPARE(b.attributeValue("rel"), QStringLiteral("hub"));
        QVERIFY(b.removeAttribute("href"));
        // The result tells whether there was something to remove, so the second call answers
        // false.
        QVERIFY(!b.removeAttribute("href"));
        b.setAttribute("t", "<&\">");
        // Inside a value the quote is escaped as well, because it would otherwise end the
        // attribute.
        QCOMPARE(b.attributeForName("t").XMLString(), QStringLiteral("t=\"&lt;&amp;&quot;&gt;\""));

        // Renaming.
        c.setName("d");
        QCOMPARE(c.XMLString(), QStringLiteral("<d>a &lt; b</d>"));
    }

    void copies()
    {
        XMLDocument document = parse("<a xmlns:p='urn:p'><p:b x='1'><c/>t</p:b></a>");
        XMLElement b = document.rootElement().elements().value(0);
        XMLNode deep = b.copy();
        XMLNode shallow = b.copy(XMLNode::CopyDepth::WithoutChildren);
        QVERIFY(deep.parent().isNull());
        // The prefix is declared on the root and not on b, so the copy brings the declaration with
        // it to be complete by itself.
        QCOMPARE(deep.XMLString(), QStringLiteral("<p:b xmlns:p=\"urn:p\" x=\"1\"><c></c>t</p:b>"));
        // Leaving out the children still keeps attributes and the declarations needed.
        QCOMPARE(shallow.XMLString(), QStringLiteral("<p:b xmlns:p=\"urn:p\" x=\"1\"></p:b>"));
        deep.toElement().setAttribute("x", "2");
        // The copy shares nothing with its source, so changing x there leaves this one at 1.
        QCOMPARE(b.attributeValue("x"), QStringLiteral("1"));

        XMLNode documentCopy = document.copy();
        QCOMPARE(documentCopy.kind(), XMLNode::Kind::Document);
        QCOMPARE(documentCopy.XMLString(), document.XMLString());
    }

    void handlesOutliveTheirDocument()
    {
        XMLElement kept;
        XMLNode detached;
        {
            XMLDocument document = parse("<a><b>one</b><c>two</c></a>");
            kept = document.rootElement().elements().value(0);
            detached = document.rootElement().elements().value(1);
            // Taken out of the tree before the document handle goes away, in contrast to kept,
            // which remains inside.
            detached.detach();
        }
        QCOMPARE(kept.stringValue(), QStringLiteral("one"));
        // One handle keeps the entire tree alive, so the way up to the root still works after the
        // block.
        QCOMPARE(kept.rootDocument().rootElement().name(), QStringLiteral("a"));
        QVERIFY(detached.rootDocument().isNull());

        // A node moved into a document that then goes away stays reachable through its handle.
        XMLElement moved = XMLElement::create("m", "text");
        {
            XMLDocument other = XMLDocument::create(XMLElement::create("root"));
            // Adds the caller's own node and not a copy, so moved now belongs to the inner
            // document.
            other.rootElement().addChild(moved);
            other.rootElement().addChild(detached);
        }
        QCOMPARE(moved.parent().name(), QStringLiteral("root"));
        // Both nodes are there, including the one that came out of an earlier document.
        QCOMPARE(moved.parent().XMLString(), QStringLiteral("<root><m>text</m><c>two</c></root>"));

        XMLDocument replaced = XMLDocument::create(XMLElement::create("old"));
        XMLElement oldRoot = replaced.rootElement();
        replaced.setRootElement(XMLElement::create("new"));
        QCOMPARE(replaced.rootElement().name(), QStringLiteral("new"));
        // Replacing the root detaches the old element and does not destroy it, so the handle stays
        // usable.
        QVERIFY(oldRoot.parent().isNull());
        QCOMPARE(oldRoot.name(), QStringLiteral("old"));
    }

    // Declarations take the prefix the callback gives their URI wherever they are; the names of the
    // tree follow, and the prefixes in use are those of the names afterwards.
    void renamingNamespacePrefixes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("prefixesInUse");
        // Element and attribute names change together with the declaration, as both refer to it by
        // prefix.
        QTest::newRow("prefix of the root's declaration")
            << QByteArray("<r xmlns:i=\"urn:a\"><i:x i:y=\"1\"/></r>")
            << QByteArray("<r xmlns:a=\"urn:a\"><a:x a:y=\"1\"></a:x></r>") << "a";
        QTest::newRow("declared below the root") << QByteArray("<r><x xmlns:q=\"urn:a\"><q:y/></x></r>")
                                                 << QByteArray("<r><x xmlns:a=\"urn:a\"><a:y></a:y></x></r>") << "a";
        // Without a prefix before, the declaration gets one, and so do the names of y and of z,
        // which inherited it.
        QTest::newRow("default namespace below the root")
            << QByteArray("<r><y xmlns=\"urn:a\"><z/></y></r>")
            << QByteArray("<r><a:y xmlns:a=\"urn:a\"><a:z></a:z></a:y></r>") << "a";
        // Nothing is renamed, so no name carries a prefix and the set of prefixes in use is empty.
        QTest::newRow("default namespace of the root stays")
            << QByteArray("<r xmlns=\"urn:a\"><y xmlns=\"urn:a\"/></r>")
            << QByteArray("<r xmlns=\"urn:a\"><y xmlns=\"urn:a\"></y></r>") << "";
        // The wanted prefix a already means urn:other on this element. Giving it to urn:a as well
        // would make two declarations collide, so q stays.
        QTest::newRow("prefix the element declares already")
            << QByteArray("<r xmlns:a=\"urn:other\" xmlns:q=\"urn:a\"><q:x/><a:y/></r>")
            << QByteArray("<r xmlns:a=\"urn:other\" xmlns:q=\"urn:a\"><q:x></q:x><a:y></a:y></r>") << "a q";
        // The callback answers with an empty string for urn:u, which leaves it alone. p is
        // declared nowhere but still counts as in use, because a name carries it.
        QTest::newRow("unknown namespace and undeclared prefix")
            << QByteArray("<r xmlns:u=\"urn:u\"><u:x></u:x><p:y></p:y></r>")
            << QByteArray("<r xmlns:u=\"urn:u\"><u:x></u:x><p:y></p:y></r>") << "p u";
    }

    void renamingNamespacePrefixes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QFETCH(QString, prefixesInUse);
        XMLParseOptions options;
        options.recover = true; // an undeclared prefix
        XMLDocument document = parse(input, options);
        QVERIFY(!document.isNull());
        const QSet<QString> inUse = document.renameNamespacePrefixes(
            [](const QString& uri) { return uri == QLatin1StringView("urn:a") ? QStringLiteral("a") : QString(); });
        QCOMPARE(document.rootElement().XMLString().toUtf8(), output);
        // A set has no fixed order, so the prefixes are sorted to make the joined text comparable.
        QStringList prefixes = inUse.values();
        prefixes.sort();
        QCOMPARE(prefixes.join(u' '), prefixesInUse);
    }
};

QTEST_GUILESS_MAIN(TestXMLDocument)
#include "tst_xmldocument.moc"
