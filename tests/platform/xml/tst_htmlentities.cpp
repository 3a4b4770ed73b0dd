/*
 * Tests the rewriting of named HTML entities into decimal character references, which an XML
 * parser understands without any declaration. Each table row holds an input, the set of references
 * to replace and the exact bytes expected, and rewriting() compares them. The remaining slots
 * check that unchanged input is handed back without a copy, that names map to code points, and
 * that a document refused by the strict parser is accepted once rewritten.
 */
#include "platform/xml/HTMLEntities.h"
#include "platform/xml/XMLDocument.h"

#include <QTest>

using namespace nvl;
using HTMLEntities::References;

class TestHTMLEntities : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rewriting_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("references");
        QTest::addColumn<QByteArray>("expected");
        // The enum travels through the table as int, a type Qt Test stores without further
        // registration; rewriting() converts it back.
        const int html = int(References::HTML);
        const int all = int(References::HTMLAndXML);

        QTest::newRow("text") << QByteArray("<t>Caf&eacute; &mdash; a&nbsp;b</t>") << html
                              << QByteArray("<t>Caf&#233; &#8212; a&#160;b</t>");
        QTest::newRow("attribute value") << QByteArray("<t a=\"&copy; 2024\"/>") << html
                                         << QByteArray("<t a=\"&#169; 2024\"/>");
        // The five names XML predefines need no rewriting, so this mode leaves them as they are.
        QTest::newRow("XML's own left") << QByteArray("<t>&amp;&lt;&eacute;</t>") << html
                                        << QByteArray("<t>&amp;&lt;&#233;</t>");
        // In this mode the predefined names are replaced too: &amp; becomes &#38;, the code of the
        // ampersand.
        QTest::newRow("XML's own for recovery")
            << QByteArray("<t>&amp;&lt;&gt;&quot;&apos;</t>") << all << QByteArray("<t>&#38;&#60;&#62;&#34;&#39;</t>");
        // Eacute is code point 201, the capital letter; EACUTE is no entity and stays as written.
        QTest::newRow("names are case-sensitive")
            << QByteArray("<t>&Eacute;&EACUTE;</t>") << html << QByteArray("<t>&#201;&EACUTE;</t>");
        // Nothing here is a known name closed by a semicolon, so every byte must survive,
        // including the bare ampersand and "&;".
        QTest::newRow("unknown names, character references, stray ampersands")
            << QByteArray("<t>&bogus; &#233; &#xE9; & &eacute &;</t>") << all
            << QByteArray("<t>&bogus; &#233; &#xE9; & &eacute &;</t>");
        // References have no meaning inside these constructs, so only the last one, in ordinary
        // text, becomes &#233;.
        QTest::newRow("CDATA, comments and processing instructions untouched")
            << QByteArray("<?pi &eacute;?><t><!-- &eacute; --><![CDATA[&eacute; &amp;]]>&eacute;</t>") << all
            << QByteArray("<?pi &eacute;?><t><!-- &eacute; --><![CDATA[&eacute; &amp;]]>&#233;</t>");
        // copy is declared by the document and keeps its reference, while eacute is merely
        // mentioned in an entity's value and is still rewritten in the text. The "] >" inside the
        // comment must not be taken for the end of the declarations.
        QTest::newRow("the document's own declarations win")
            << QByteArray("<!DOCTYPE t [<!ENTITY copy \"(c) Us\"><!ENTITY % p \"&eacute;\"><!-- ] > --> ]>"
                          "<t>&copy;&eacute;</t>")
            << html
            << QByteArray("<!DOCTYPE t [<!ENTITY copy \"(c) Us\"><!ENTITY % p \"&eacute;\"><!-- ] > --> ]>"
                          "<t>&copy;&#233;</t>");
        // Naming an external subset declares nothing in the text itself, so hellip is still
        // replaced.
        QTest::newRow("external subset") << QByteArray("<!DOCTYPE rss PUBLIC \"-//x//EN\" \"rss.dtd\"><t>&hellip;</t>")
                                         << html
                                         << QByteArray("<!DOCTYPE rss PUBLIC \"-//x//EN\" \"rss.dtd\"><t>&#8230;</t>");
        // Without a closing "]]>" the section reaches to the end of the input, and the scan has to
        // stop there.
        QTest::newRow("unterminated CDATA")
            << QByteArray("<t><![CDATA[&eacute;") << html << QByteArray("<t><![CDATA[&eacute;");
        QTest::newRow("reference at the very end") << QByteArray("&eacute;") << html << QByteArray("&#233;");
    }

    void rewriting()
    {
        QFETCH(QByteArray, xml);
        QFETCH(int, references);
        QFETCH(QByteArray, expected);
        QCOMPARE(HTMLEntities::withNumericReferences(xml, References(references)), expected);
    }

    void nothingToRewriteGivesTheSameBytes()
    {
        const QByteArray xml("<t a=\"&amp;\">&lt;b&gt; &#233; <![CDATA[&eacute;]]></t>");
        const QByteArray same = HTMLEntities::withNumericReferences(xml, References::HTML);
        QCOMPARE(same, xml);
        // Equal addresses show that both arrays share one buffer, so input without replacements
        // costs no copy.
        QCOMPARE(same.constData(), xml.constData());
    }

    void codePoints()
    {
        QCOMPARE(HTMLEntities::codePoint("eacute"), U'\u00e9');
        // The symbol variant U+03D1 is a different character from the letter theta, U+03B8.
        QCOMPARE(HTMLEntities::codePoint("thetasym"), U'\u03d1');
        QCOMPARE(HTMLEntities::codePoint("euro"), U'\u20ac');
        // Zero stands for "no such entity", also for an empty name and for an overlong one.
        QCOMPARE(HTMLEntities::codePoint("bogus"), char32_t(0));
        QCOMPARE(HTMLEntities::codePoint(""), char32_t(0));
        QCOMPARE(HTMLEntities::codePoint("averyveryverylongnamethatisnoentity"), char32_t(0));
    }

    // The rewritten text parses strictly and keeps its characters.
    void rewrittenDocumentsParse()
    {
        const QByteArray xml("<rss><title a=\"&eacute;\">Caf&eacute; &mdash; news&nbsp;daily</title></rss>");
        // The baseline: the undeclared names make a strict parse fail, so the success below is due
        // to the rewriting.
        QVERIFY(!XMLDocument::fromData(xml));
        auto document = XMLDocument::fromData(HTMLEntities::withNumericReferences(xml, References::HTML));
        QVERIFY(document);
        const XMLElement title = document->rootElement().elements().value(0);
        QCOMPARE(title.stringValue(), QStringLiteral("Caf\u00e9 \u2014 news\u00a0daily"));
        QCOMPARE(title.attributeValue(QStringLiteral("a")), QStringLiteral("\u00e9"));
    }
};

QTEST_GUILESS_MAIN(TestHTMLEntities)
#include "tst_htmlentities.moc"
