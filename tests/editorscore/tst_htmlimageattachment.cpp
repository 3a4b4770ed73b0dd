/*
 * Builds attachments from parsed or hand-made img elements and follows them through each form they
 * take: HTML, the text document's image format, the pasteboard archive and painted pixels. The
 * round trips rely on the attachment's own equality, so a field that is compared there and lost on
 * the way fails the test. Failed conversions are checked by error domain, code and text. Two
 * helpers supply the input, one parsing HTML down to its first img and one encoding a small
 * one-colour PNG. Tests share no state, and those with several cases read them from a table.
 */
#include "editorscore/NVLHTMLImageAttachment.h"
#include "editorscore/RichTextDocument.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/xml/XMLDocument.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <QTextImageFormat>

// The image attachment: made from img elements (data sources and their errors), written back,
// carried in the document's image format and on the clipboard, and drawn.
class TestHTMLImageAttachment final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromImgElement_data();
    void fromImgElement();
    void dataSources_data();
    void dataSources();
    void imgElementWritesAttributesInOrder_data();
    void imgElementWritesAttributesInOrder();
    void formAndClipboardKeepEveryAttribute();
    void drawingDarkensSelection();
};

namespace {

// Returns the first img in document order, or a null element when the HTML does not parse or holds
// no img. Going through the HTML parser means attribute values arrive with their entities already
// decoded.
nvl::XMLElement imgElement(const QString& html)
{
    auto document = nvl::XMLDocument::fromHTMLData(html.toUtf8());
    if (!document) {
        return {};
    }
    auto nodes = document->nodesForXPath(QStringLiteral("//img"));
    return nodes && !nodes->isEmpty() ? nodes->first().toElement() : nvl::XMLElement();
}

// Encodes a 2 by 2 picture in memory. The same colour gives the same bytes on each call within a
// run, which lets dataSources compare an attachment's contents with a fresh encoding.
QByteArray pngBytes(const QColor& color)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named because a buffer has no file suffix to derive it from.
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void TestHTMLImageAttachment::fromImgElement_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QVariant>("height");
    QTest::addColumn<int>("floatValue");
    QTest::addColumn<QVariant>("alt");

    // An invalid variant stands for an attribute that must be absent, which differs from a value
    // of 0 or an empty string.
    const QVariant none;
    // The base address used by the test ends in a slash, so "pics/a.png" lands below feed/, while
    // "/a.png" in the next row starts again at the host.
    QTest::newRow("relative source resolved") << R"(<img src="pics/a.png">)"
                                              << "http://example.com/feed/pics/a.png" << none << none << 0 << none;
    QTest::newRow("percentage width gives its number")
        << R"(<img src="/a.png" width="50%" height="20px">)"
        << "http://example.com/a.png" << QVariant(50) << QVariant(20) << 0 << none;
    // The attribute counts as given even though it has no number: the width is present and 0, not
    // missing.
    QTest::newRow("width without digits gives 0")
        << R"(<img src="a.png" width="wide">)"
        << "http://example.com/feed/a.png" << QVariant(0) << none << 0 << none;
    // The expected numbers are 0 for no float, 1 for left and 2 for right. The value is found
    // behind another declaration and with spaces around it.
    QTest::newRow("float after another declaration") << R"(<img src="a.png" style="margin: 2px; float:  right ;">)"
                                                     << "http://example.com/feed/a.png" << none << none << 2 << none;
    QTest::newRow("float left") << R"(<img src="a.png" style="float:left">)"
                                << "http://example.com/feed/a.png" << none << none << 1 << none;
    QTest::newRow("other float value") << R"(<img src="a.png" style="float: center">)"
                                       << "http://example.com/feed/a.png" << none << none << 0 << none;
    // A variant holding a null string is still valid, so this row expects the alternative text to
    // be present.
    QTest::newRow("empty alt kept as empty")
        << R"(<img src="a.png" alt="">)"
        << "http://example.com/feed/a.png" << none << none << 0 << QVariant(QString());
}

void TestHTMLImageAttachment::fromImgElement()
{
    QFETCH(QString, html);
    QFETCH(QString, url);
    QFETCH(QVariant, width);
    QFETCH(QVariant, height);
    QFETCH(int, floatValue);
    QFETCH(QVariant, alt);
    auto attachment =
        NVLHTMLImageAttachment::fromImgElement(imgElement(html), QUrl(QStringLiteral("http://example.com/feed/")));
    // QVERIFY leaves the test on failure, so the dereferences below run only when there is an
    // attachment.
    QVERIFY(attachment);
    QCOMPARE(attachment->imageURL().toString(), url);
    // Presence is compared before the value, since dereferencing an empty optional is undefined.
    QCOMPARE(attachment->width().has_value(), width.isValid());
    if (width.isValid()) {
        QCOMPARE(*attachment->width(), width.toInt());
    }
    QCOMPARE(attachment->height().has_value(), height.isValid());
    if (height.isValid()) {
        QCOMPARE(*attachment->height(), height.toInt());
    }
    QCOMPARE(int(attachment->floatAttribute()), floatValue);
    QCOMPARE(attachment->altText().has_value(), alt.isValid());
    QVERIFY(!attachment->identifier().isEmpty());
    // Without a width the picture is 32 wide until its data arrives.
    if (!width.isValid()) {
        QCOMPARE(attachment->displaySize().width(), 32.0);
    }
}

void TestHTMLImageAttachment::dataSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("errorText");

    const QString png = QString::fromLatin1(pngBytes(Qt::red).toBase64());
    QTest::newRow("png data") << "data:image/png;base64," + png << 0 << QString();
    // A newline and a space are put after the fourth character; the decoded bytes must still equal
    // the original PNG.
    QTest::newRow("line breaks in the data are skipped")
        << "data:image/png;base64," + png.left(4) + "\n " + png.mid(4) << 0 << QString();
    // A null source makes the test leave src off the element altogether.
    QTest::newRow("no src") << QString() << 10001 << "No src specified.";
    // This row and the next share code 10002 and differ only in the text, so the text is compared
    // as well.
    QTest::newRow("no type") << "data:image/png" << 10002 << "Cannot find type in src data.";
    QTest::newRow("no comma") << "data:image/png;base64" << 10002 << "Cannot find encoding in src data.";
    QTest::newRow("charset instead of base64")
        << "data:text/plain;charset=utf-8,hello" << 10003 << "src data is not base64.";
    // Padding in the middle, with more characters after the equals sign, makes the data invalid.
    QTest::newRow("broken base64") << "data:image/png;base64,ab=cd" << 10004 << "Cannot decode Base64 data.";
}

void TestHTMLImageAttachment::dataSources()
{
    QFETCH(QString, source);
    QFETCH(int, errorCode);
    QFETCH(QString, errorText);
    nvl::XMLElement element = nvl::XMLElement::create(QStringLiteral("img"));
    // Null, not empty, is the test here: an empty string would still set a src attribute.
    if (!source.isNull()) {
        element.setAttribute(QStringLiteral("src"), source);
    }
    // A data source needs no base address, so an empty URL is passed.
    auto attachment = NVLHTMLImageAttachment::fromImgElement(element, {});
    if (errorCode == 0) {
        QVERIFY(attachment);
        QCOMPARE(attachment->contents(), pngBytes(Qt::red));
        // The bytes live in the attachment itself, so no address is kept beside them.
        QVERIFY(attachment->imageURL().isEmpty());
        QCOMPARE(attachment->fileType(), QStringLiteral("public.png"));
        // The picture travels with the description: src is written as a data URL of the contents.
        auto again = NVLHTMLImageAttachment::fromImgElement(attachment->imgElement(), {});
        QVERIFY(again);
        QCOMPARE(again->contents(), attachment->contents());
        QCOMPARE(attachment->decodedImage().pixelColor(0, 0), QColor(Qt::red));
    } else {
        QVERIFY(!attachment);
        QCOMPARE(attachment.error().domain(), QStringLiteral("NVLHTMLImageAttachment"));
        QCOMPARE(attachment.error().code(), errorCode);
        QCOMPARE(attachment.error().localizedDescription(), errorText);
    }
}

void TestHTMLImageAttachment::imgElementWritesAttributesInOrder_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("written");
    // The input lists its attributes in another order to show that the output order is fixed: src,
    // alt, width, height, title, style. The quotes and angle brackets of the decoded alt text are
    // escaped again on writing.
    QTest::newRow("every attribute")
        << R"(<img style="float:left" height="4" width="3" alt="An &quot;A&quot; <b>" src="a.png" title="T">)"
        << R"(<img src="http://example.com/a.png" alt="An &quot;A&quot; &lt;b&gt;" width="3" height="4" title="T" style="float: left"/>)";
    // The name is the last part of the path without the query, so "?x=1" stays in src but not in
    // alt.
    QTest::newRow("alt falls back to the file name")
        << R"(<img src="dir/picture.jpg?x=1">)"
        << R"(<img src="http://example.com/dir/picture.jpg?x=1" alt="picture.jpg"/>)";
}

void TestHTMLImageAttachment::imgElementWritesAttributesInOrder()
{
    QFETCH(QString, html);
    QFETCH(QString, written);
    auto attachment =
        NVLHTMLImageAttachment::fromImgElement(imgElement(html), QUrl(QStringLiteral("http://example.com/")));
    QVERIFY(attachment);
    QCOMPARE(attachment->HTMLString(), written);
}

void TestHTMLImageAttachment::formAndClipboardKeepEveryAttribute()
{
    auto attachment = NVLHTMLImageAttachment::fromImgElement(
        imgElement(
            R"(<img src="http://example.com/a.png" alt="A" title="T" width="7" height="9" style="float: right">)"),
        {});
    QVERIFY(attachment);
    const QTextImageFormat format = attachment->toImageFormat();
    // The format's name is a resource address made from the identifier, which ties the image in
    // the document to this attachment.
    QCOMPARE(format.name(), RichTextImages::resourceURL(attachment->identifier()).toString());
    auto fromFormat = NVLHTMLImageAttachment::fromFormat(format);
    QVERIFY(fromFormat);
    QCOMPARE(*fromFormat, *attachment);

    auto data = attachment->pasteboardData();
    QVERIFY(data);
    // The attachment's keys stand at the archive's top level; there is no root object.
    auto archive = nvl::PropertyListSerialization::propertyListWithData(*data);
    QVERIFY(archive);
    const QVariantMap top = archive->toMap().value(QStringLiteral("$top")).toMap();
    QVERIFY(!top.contains(QStringLiteral("root")));
    // The key doubles as the failure message, so a failing run names the entry that is missing.
    for (const char* key : {"identifier", "imageURL", "altText", "title", "width", "height", "floatAttribute"}) {
        QVERIFY2(top.contains(QString::fromLatin1(key)), key);
    }
    auto pasted = NVLHTMLImageAttachment::fromPasteboardData(*data);
    QVERIFY(pasted);
    QCOMPARE(*pasted, *attachment);
    // Bytes that are no archive must give a failed result, not an empty attachment.
    QVERIFY(!NVLHTMLImageAttachment::fromPasteboardData("not an archive"));

    NVLHTMLImageAttachment copy = *pasted;
    // The identifier is replaced on a copy, leaving the pasted attachment as it was compared.
    copy.generateNewIdentifier();
    QVERIFY(copy.identifier() != attachment->identifier());
}

void TestHTMLImageAttachment::drawingDarkensSelection()
{
    NVLHTMLImageAttachment attachment;
    const QImage placeholder = attachment.placeholderImage();
    QCOMPARE(placeholder.size(), QSize(32, 32));
    attachment.setWidth(5000);
    attachment.setHeight(2500);
    // The placeholder is limited to 256 on its longer side and keeps its proportions: 5000 by 2500
    // shrinks by 256 / 5000 to 256 by 128. The limit concerns only the placeholder picture; the
    // format keeps the full width of 5000.
    QCOMPARE(attachment.placeholderImage().size(), QSize(256, 128));
    QCOMPARE(attachment.toImageFormat().width(), 5000.0);
    QImage white(4, 4, QImage::Format_ARGB32);
    white.fill(Qt::white);
    for (const bool selected : {false, true}) {
        QImage canvas(10, 10, QImage::Format_ARGB32);
        // Blue has no red in it, so a red value near 255 at the centre shows that the white
        // picture was stretched over the canvas.
        canvas.fill(Qt::blue);
        QPainter painter(&canvas);
        NVLHTMLImageAttachment::draw(painter, QRectF(0, 0, 10, 10), white, selected);
        // Painting is ended before the pixels are read back.
        painter.end();
        // A selected picture keeps 85 percent of its brightness: 255 * 0.85 = 216.75, rounded to
        // 217. The check allows a difference of 1 for rounding while blending.
        const int expected = selected ? qRound(255 * 0.85) : 255;
        QVERIFY2(qAbs(canvas.pixelColor(5, 5).red() - expected) <= 1, qPrintable(canvas.pixelColor(5, 5).name()));
    }
}

QTEST_MAIN(TestHTMLImageAttachment)
#include "tst_htmlimageattachment.moc"
