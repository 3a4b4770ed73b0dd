/*
 * Checks the XML-RPC codec in both directions: values and requests built in memory are compared
 * with the XML they write, and hand-written XML is parsed and compared with the values read from
 * it. Table-driven checks take their rows from a slot of the same name ending in _data, so the two
 * must agree on column names and types. Two helpers join the halves: one wraps a value's XML into
 * a full response, the other reads a written request back as a response.
 */
#include "weblog/NVLMetaWeblogRequest.h"
#include "weblog/NVLXMLRPCArrayValue.h"
#include "weblog/NVLXMLRPCRequest.h"
#include "weblog/NVLXMLRPCResponse.h"
#include "weblog/NVLXMLRPCStructValue.h"
#include "weblog/XMLRPCText.h"

#include <QTest>
#include <QTimeZone>

// Lets the value pointer travel in a QVariant, which is how a test table stores a column. It has
// to stand outside the unnamed namespace and before the first table that uses it.
Q_DECLARE_METATYPE(NVLXMLRPCValuePtr)

namespace {

// Takes a complete value element and inserts it as it stands, without escaping, so the caller
// supplies well-formed markup.
QByteArray response(const QByteArray& valueXML)
{
    return "<?xml version=\"1.0\"?><methodResponse><params><param>" + valueXML + "</param></params></methodResponse>";
}

// The request's one parameter read back through the response parser.
QVariant roundTrip(const NVLXMLRPCValuePtr& value)
{
    NVLXMLRPCRequest request;
    request.setMethodName(QStringLiteral("test"));
    request.addValue(value);
    QByteArray data = request.xmlData();
    // A call and a response hold their parameters in the same elements, so renaming the root is
    // enough to read one as the other. The replacement changes both root tags, but would also
    // change the word inside a value, so test data must not contain it. The methodName element
    // stays, and the parser has to pass over it.
    data.replace("methodCall", "methodResponse");
    auto parsed = NVLXMLRPCResponse::responseWithXMLData(data);
    // A failed parse gives a marker string instead of a null dereference: toMap() on it yields an
    // empty map, so the caller's comparisons fail cleanly.
    return parsed ? parsed->paramsObjectValue() : QVariant(QStringLiteral("<no response>"));
}

} // namespace

class TestXMLRPCCodec : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a value with the exact text it must write. The whole string is compared, so
    // added whitespace or a self-closing form of an empty element would fail.
    void writtenValues_data()
    {
        QTest::addColumn<NVLXMLRPCValuePtr>("value");
        QTest::addColumn<QString>("expected");
        const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        QTest::newRow("int") << NVLXMLRPCValue::valueWithIntegerValue(-42) << "<value><int>-42</int></value>";
        QTest::newRow("true") << NVLXMLRPCValue::valueWithBoolValue(true) << "<value><boolean>1</boolean></value>";
        QTest::newRow("false") << NVLXMLRPCValue::valueWithBoolValue(false) << "<value><boolean>0</boolean></value>";
        QTest::newRow("escaped string") << NVLXMLRPCValue::valueWithStringValue(QStringLiteral("a & b < c"))
                                        << "<value><string>a &amp; b &lt; c</string></value>";
        QTest::newRow("absent string") << NVLXMLRPCValue::valueWithStringValue(QString())
                                       << "<value><string></string></value>";
        QTest::newRow("date") << NVLXMLRPCValue::valueWithISO8601DateValue(date)
                              << "<value><dateTime.iso8601>20240305T14:07:09Z</dateTime.iso8601></value>";
        // An invalid date has no text to write; its type element stays, empty, instead of being
        // dropped.
        QTest::newRow("absent date") << NVLXMLRPCValue::valueWithISO8601DateValue(QDateTime())
                                     << "<value><dateTime.iso8601></dateTime.iso8601></value>";
        QTest::newRow("base64") << NVLXMLRPCValue::valueWithValueType(NVLXMLRPCValue::Base64, QByteArray("xyz"))
                                << "<value><base64>DUMMY TEXT</base64></value>";
        auto array = NVLXMLRPCArrayValue::arrayOfStrings({QStringLiteral("x")});
        QTest::newRow("array") << NVLXMLRPCValue::valueWithContainer(array)
                               << "<value><array><data><value><string>x</string></value></data></array></value>";
        auto structValue = NVLXMLRPCStructValue::create();
        structValue->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(array), QStringLiteral("list"));
        QTest::newRow("struct holding an array")
            << NVLXMLRPCValue::valueWithContainer(structValue)
            << "<value><struct><member><name>list</name><value><array><data><value><string>x</string></value></data>"
               "</array></value></member></struct></value>";
    }

    void writtenValues()
    {
        QFETCH(NVLXMLRPCValuePtr, value);
        QFETCH(QString, expected);
        QCOMPARE(value->xmlElement().XMLString(), expected);
    }

    // Each row gives a value's XML, the number valueType() must report and the plain object
    // expected. An invalid QVariant in the last column means that there must be no object.
    void readValues_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<quint64>("type");
        QTest::addColumn<QVariant>("object");
        QTest::newRow("int") << QByteArray("<value><int>17</int></value>") << quint64(0) << QVariant(qint64(17));
        // i4 and int are kept apart as types 1 and 0. Reading is lenient: in " 5x" the leading
        // space is skipped and reading stops at the x, which gives 5.
        QTest::newRow("i4") << QByteArray("<value><i4> 5x</i4></value>") << quint64(1) << QVariant(qint64(5));
        QTest::newRow("int without digits")
            << QByteArray("<value><int>x</int></value>") << quint64(0) << QVariant(qint64(0));
        QTest::newRow("boolean 1") << QByteArray("<value><boolean>1</boolean></value>") << quint64(2) << QVariant(true);
        // Of the texts tried here, 1 alone counts as true; 2 and the word true read as false.
        QTest::newRow("boolean 2") << QByteArray("<value><boolean>2</boolean></value>") << quint64(2)
                                   << QVariant(false);
        QTest::newRow("boolean word") << QByteArray("<value><boolean>true</boolean></value>") << quint64(2)
                                      << QVariant(false);
        QTest::newRow("double") << QByteArray("<value><double>-1.5e2abc</double></value>") << quint64(4)
                                << QVariant(-150.0);
        QTest::newRow("untyped text") << QByteArray("<value>plain</value>") << quint64(3)
                                      << QVariant(QStringLiteral("plain"));
        // An empty value is a string. The expected QVariant holds a null string but is itself
        // valid, so the row goes through the text comparison, not the check for a missing object.
        QTest::newRow("empty value") << QByteArray("<value/>") << quint64(3) << QVariant(QString());
        QTest::newRow("escaped string") << QByteArray("<value><string>a &amp; &lt;b&gt;</string></value>") << quint64(3)
                                        << QVariant(QStringLiteral("a & <b>"));
        QTest::newRow("base64") << QByteArray("<value><base64>eHl6</base64></value>") << quint64(6)
                                << QVariant(QStringLiteral("DUMMY TEXT"));
        QTest::newRow("own date, UTC") << QByteArray(
                                              "<value><dateTime.iso8601>20240305T14:07:09Z</dateTime.iso8601></value>")
                                       << quint64(5)
                                       << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC));
        QTest::newRow("bad date") << QByteArray("<value><dateTime.iso8601>soon</dateTime.iso8601></value>")
                                  << quint64(5) << QVariant();
        // An unknown type reports 0, the same number as int. The missing object tells the two
        // apart, since an int without digits still gives the object 0.
        QTest::newRow("unknown type") << QByteArray("<value><nil/></value>") << quint64(0) << QVariant();
    }

    void readValues()
    {
        QFETCH(QByteArray, xml);
        QFETCH(quint64, type);
        QFETCH(QVariant, object);
        auto parsed = NVLXMLRPCResponse::responseWithXMLData(response(xml));
        QVERIFY(parsed);
        QCOMPARE(parsed->params().size(), 1);
        const NVLXMLRPCValuePtr value = parsed->params().first()->value();
        QCOMPARE(value->valueType(), type);
        // The expected object picks the comparison. QDateTime compares moments in time, so the
        // same moment expressed in another zone is equal.
        if (object.metaType() == QMetaType::fromType<QDateTime>()) {
            QCOMPARE(value->objectValue().toDateTime(), object.toDateTime());
        } else if (object.isValid()) {
            // Other objects are compared as text, so the width of a number plays no part, and a
            // null string equals an empty one.
            QCOMPARE(value->objectValue().toString(), object.toString());
        } else {
            QVERIFY(!value->objectValue().isValid());
        }
    }

    void serverDatesAreReadInTheGivenZone()
    {
        const QTimeZone berlin("Europe/Berlin");
        const QDateTime read = XMLRPCText::dateFromText(QStringLiteral("20240305T14:07:09"), berlin);
        // Berlin is one hour ahead of UTC on 5 March, before summer time starts, so 14:07:09 there
        // is 13:07:09 UTC.
        QCOMPARE(read, QDateTime(QDate(2024, 3, 5), QTime(13, 7, 9), Qt::UTC));
        // A member documented as GMT is read at its wall-clock time; a zoned date is left alone.
        const QDateTime gmt(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        // The unzoned text was read as Berlin time. asGMT() keeps the clock reading, 14:07:09, and
        // calls that UTC, so the hour taken off by the zone comes back.
        QCOMPARE(XMLRPCText::asGMT(read), gmt);
        QCOMPARE(XMLRPCText::asGMT(XMLRPCText::dateFromText(QStringLiteral("20240305T14:07:09Z"), berlin)), gmt);
        // 16:07:09 at +02:00 is 14:07:09 UTC. Here the moment is kept; keeping the clock reading
        // would give 16:07:09.
        QCOMPARE(XMLRPCText::asGMT(XMLRPCText::dateFromText(QStringLiteral("2024-03-05T16:07:09+02:00"), berlin)), gmt);
        QVERIFY(!XMLRPCText::asGMT(XMLRPCText::dateFromText(QStringLiteral("00000000T00:00:00Z"), berlin)).isValid());
    }

    void structsAndArraysRoundTrip()
    {
        auto inner = NVLXMLRPCStructValue::create();
        inner->setValueForMemberName(NVLXMLRPCValue::valueWithIntegerValue(1234), QStringLiteral("length"));
        inner->setValueForMemberName(NVLXMLRPCValue::valueWithStringValue(QStringLiteral("audio/mpeg")),
                                     QStringLiteral("type"));
        auto outer = NVLXMLRPCStructValue::create();
        outer->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(inner), QStringLiteral("enclosure"));
        outer->setValueForMemberName(NVLXMLRPCValue::valueWithContainer(NVLXMLRPCArrayValue::arrayOfStrings(
                                         {QStringLiteral("a"), QStringLiteral("b")})),
                                     QStringLiteral("categories"));
        // Structs come back as maps keyed by member name, so member order isn't checked, while the
        // list comparison below does check the order of the array's elements.
        const QVariantMap read = roundTrip(NVLXMLRPCValue::valueWithContainer(outer)).toMap();
        QCOMPARE(read.value(QStringLiteral("categories")).toStringList(), QStringList({"a", "b"}));
        QCOMPARE(read.value(QStringLiteral("enclosure")).toMap().value(QStringLiteral("length")).toLongLong(), 1234);
        QCOMPARE(read.value(QStringLiteral("enclosure")).toMap().value(QStringLiteral("type")).toString(),
                 QStringLiteral("audio/mpeg"));
        // A member of an unknown type has no plain value and is left out of the map.
        auto parsed = NVLXMLRPCResponse::responseWithXMLData(
            response("<value><struct><member><name>nothing</name><value><nil/></value></member><member><name>b64"
                     "</name><value><base64>eHl6</base64></value></member></struct></value>"));
        QVERIFY(parsed);
        const QVariantMap members = parsed->paramsObjectValue().toMap();
        // Comparing the whole key list proves that the nil member is absent, not present with an
        // invalid value.
        QCOMPARE(members.keys(), QStringList({QStringLiteral("b64")}));
        QCOMPARE(members.value(QStringLiteral("b64")).toString(), QStringLiteral("DUMMY TEXT"));
    }

    void requestDocument()
    {
        NVLXMLRPCRequest empty;
        empty.setMethodName(QStringLiteral("a.b"));
        const QByteArray data = empty.xmlData();
        QVERIFY(data.startsWith("<?xml version=\"1.0\""));
        // The declaration fits in the first 50 bytes, so the same words further down would not
        // count. Lower-casing accepts either spelling of utf-8.
        QVERIFY(data.left(50).toLower().contains("encoding=\"utf-8\""));
        QVERIFY(data.contains("<methodName>a.b</methodName>"));
        QVERIFY(data.contains("<params/>") || data.contains("<params></params>"));
    }

    void passwordsAreMaskedOnlyInTheLogForm()
    {
        // The password isn't marked as secure here, so the factory has to do that for the count of
        // masks below to come out.
        auto request = NVLMetaWeblogRequest::metaWeblogRequestWithBlogID(QStringLiteral("1"), QStringLiteral("editor"),
                                                                         QStringLiteral("p&ssw0rd"));
        request->setMethodName(QStringLiteral("metaWeblog.getCategories"));
        auto nested = NVLXMLRPCStructValue::create();
        auto secret = NVLXMLRPCValue::valueWithStringValue(QStringLiteral("inner-secret"));
        secret->setSecureValue(true);
        nested->setValueForMemberName(secret, QStringLiteral("key"));
        request->addValue(NVLXMLRPCValue::valueWithContainer(nested));
        QVERIFY(request->xmlData().contains("<string>p&amp;ssw0rd</string>"));
        QVERIFY(request->xmlData().contains("inner-secret"));
        const QString description = request->description();
        // Searches for the part after the ampersand, which reads the same whether the text is
        // escaped or not.
        QVERIFY(!description.contains(QStringLiteral("ssw0rd")));
        QVERIFY(!description.contains(QStringLiteral("inner-secret")));
        // One mask is for the password and one for the value nested in the struct. The originals
        // have 8 and 12 characters, yet both become eight asterisks, so the mask doesn't show the
        // length.
        QCOMPARE(description.count(QStringLiteral("<string>********</string>")), 2);
        QVERIFY(description.contains(QStringLiteral("<string>editor</string>")));
    }

    // identifier() gives back, as text, the post or blog ID the request was made with, even where
    // the factory takes a number.
    void requestIdentifiers()
    {
        auto blogger = NVLMetaWeblogRequest::bloggerRequestWithPostID(QStringLiteral("17"), QStringLiteral("u"),
                                                                      QStringLiteral("p"));
        QCOMPARE(blogger->identifier(), QStringLiteral("17"));
        auto wordPress = NVLMetaWeblogRequest::wordPressRequestWithPostID(17, QStringLiteral("u"), QStringLiteral("p"));
        QCOMPARE(wordPress->identifier(), QStringLiteral("17"));
        auto blog = NVLMetaWeblogRequest::metaWeblogRequestWithBlogID(QStringLiteral("blog-9"), QStringLiteral("u"),
                                                                      QStringLiteral("p"));
        QCOMPARE(blog->identifier(), QStringLiteral("blog-9"));
    }

    // A fault without a usable code reads as -1: a code of 0 and a fault without a struct both
    // give it. A missing fault text reads as an empty string.
    void faults_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("403") << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name>"
                                           "<value><int>403</int></value></member><member><name>faultString</name>"
                                           "<value><string>Bad login</string></value></member></struct></value>"
                                           "</fault></methodResponse>")
                             << qint64(403) << QStringLiteral("Bad login");
        QTest::newRow("code 0") << QByteArray("<methodResponse><fault><value><struct><member><name>faultCode</name>"
                                              "<value><int>0</int></value></member></struct></value></fault>"
                                              "</methodResponse>")
                                << qint64(-1) << QString();
        QTest::newRow("no struct") << QByteArray("<methodResponse><fault/></methodResponse>") << qint64(-1)
                                   << QString();
    }

    // The rows hold whole documents, so they go to the parser without the wrapper. A fault still
    // gives a response object, but one with no parameters.
    void faults()
    {
        QFETCH(QByteArray, xml);
        QFETCH(qint64, code);
        QFETCH(QString, text);
        auto parsed = NVLXMLRPCResponse::responseWithXMLData(xml);
        QVERIFY(parsed);
        QCOMPARE(parsed->faultCode(), code);
        QCOMPARE(parsed->faultString(), text);
        QVERIFY(parsed->params().isEmpty());
    }

    // Separates two outcomes: text that isn't well-formed XML gives no response object, while
    // well-formed XML gives one even if it is no method response or lacks parts.
    void malformedInput_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<bool>("isMethodResponse");
        QTest::newRow("empty") << QByteArray() << false << false;
        // The p and br elements are still open when body closes, which HTML allows and XML
        // doesn't.
        QTest::newRow("HTML") << QByteArray("<html><body><p>Error<br></body></html>") << false << false;
        QTest::newRow("other XML") << QByteArray("<rss><channel/></rss>") << true << false;
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<methodResponse><params><param><value><string>&x;</string></value></param></params>"
                          "</methodResponse>")
            << true << true;
        // From here on each row lacks one part: the value, the data element or the member's name.
        // The gap must not make the whole document fail.
        QTest::newRow("param without value")
            << QByteArray("<methodResponse><params><param/></params></methodResponse>") << true << true;
        QTest::newRow("array without data")
            << QByteArray("<methodResponse><params><param><value><array/></value></param></params></methodResponse>")
            << true << true;
        QTest::newRow("member without name")
            << QByteArray("<methodResponse><params><param><value><struct><member><value>1</value></member>"
                          "</struct></value></param></params></methodResponse>")
            << true << true;
    }

    void malformedInput()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, parses);
        QFETCH(bool, isMethodResponse);
        auto parsed = NVLXMLRPCResponse::responseWithXMLData(data);
        QCOMPARE(bool(parsed), parses);
        if (parsed) {
            QCOMPARE(parsed->hasMethodResponse(), isMethodResponse);
            // Reading the parameters is a check in itself, as some rows have none or an incomplete
            // one. The text searched for is how the file named in the entity row commonly begins
            // on Unix, so finding it would mean the entity was expanded.
            QVERIFY(!parsed->paramsObjectValue().toString().contains(QStringLiteral("root:")));
        }
    }

    // paramsObjectValue() gives the first parameter's object alone; the second is reached through
    // params(), which keeps document order.
    void twoParamsInOrder()
    {
        auto parsed = NVLXMLRPCResponse::responseWithXMLData(
            "<methodResponse><params><param><value>one</value></param><param><value><int>2</int></value></param>"
            "</params></methodResponse>");
        QVERIFY(parsed);
        QCOMPARE(parsed->params().size(), 2);
        QCOMPARE(parsed->paramsObjectValue().toString(), QStringLiteral("one"));
        QCOMPARE(parsed->params().at(1)->value()->objectValue().toLongLong(), 2);
    }

    // A post ID is one or more digits and nothing else: a sign, a letter or a leading space makes
    // it invalid.
    void postIDs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("digits") << QStringLiteral("12") << true;
        QTest::newRow("trailing letters") << QStringLiteral("12abc") << false;
        QTest::newRow("sign") << QStringLiteral("-1") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << QStringLiteral(" 12") << false;
    }

    void postIDs()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(XMLRPCText::isPostID(text), valid);
    }
};

// Creates a QCoreApplication without a GUI, as no widget is used. The moc output is included after
// it because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestXMLRPCCodec)
#include "tst_xmlrpccodec.moc"
