/*
 * Drives RichTextTagInsertion::insertLink and insertImage against small documents held in memory
 * and checks what they leave behind. A test builds a Fixture with some text and a selection, makes
 * a tag with linkTag or imageTag, and passes the fixture's Edit to the insertion. It then reads
 * the returned Outcome and the changed document, in several tests also the number of undo steps.
 * The Edit's cursor works on the fixture's own document, so the two are checked side by side.
 * Fixtures are built afresh inside the test functions, so no document state passes from one test
 * to the next.
 */
#include "editorscore/NVLHTMLImageAttachment.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextFormatting.h"
#include "editorscore/RichTextTagInsertion.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QTextDocument>

// What a link or image tag puts into the rich text, over a document and a cursor without a view:
// the text and attributes of a link, the picture of an img tag, the selection each replaces, the
// format they take and what is left to load.
class TestRichTextTagInsertion final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row added there, so renaming one without the other breaks the pairing.
    void linkTextAndSelection_data();
    void linkTextAndSelection();
    void linkAttributesAndLook();
    void linkTakesFormatOfSelection();
    void imageSourceAndLoad_data();
    void imageSourceAndLoad();
    void imageReplacesSelectionInItsFormat();
    void refusedByGate_data();
    void refusedByGate();
};

namespace {

using RichTextFormatting::Edit;
using RichTextTagInsertion::Outcome;

const QColor LinkColour(0x12, 0x34, 0xab);
const QUrl BaseURL(QStringLiteral("https://example.com/feed/"));

// A one-paragraph document; the cursor selects [start, end).
struct Fixture {
    // The anchor goes to start and the caret to end, so start > end gives a backwards selection
    // and start == end a plain caret. Both must lie within the text.
    explicit Fixture(const QString& text, int start = 0, int end = 0)
    {
        QTextCursor cursor(&document);
        cursor.insertText(text);
        // The history is cleared and the counter connected after the starting text is in, so
        // undoSteps begins at 0 and counts what the test itself does. A mergeCharFormat made by a
        // test to prepare its text counts as well, so tests that do this don't check undoSteps.
        document.clearUndoRedoStacks();
        QObject::connect(&document, &QTextDocument::undoCommandAdded, [this] { ++undoSteps; });
        edit.cursor = QTextCursor(&document);
        edit.cursor.setPosition(start);
        edit.cursor.setPosition(end, QTextCursor::KeepAnchor);
    }
    // Format of the character at position, counted from 0. QTextCursor::charFormat() reports the
    // character before the cursor, hence the + 1: for position 4 the cursor stands at 5.
    QTextCharFormat formatAt(int position) const
    {
        // QTextCursor accepts only a non-const document; the cursor is used for reading alone, so
        // the document stays unchanged.
        QTextCursor at(const_cast<QTextDocument*>(&document));
        at.setPosition(position + 1);
        return at.charFormat();
    }
    QTextDocument document;
    Edit edit;
    int undoSteps = 0;
};

NVLHTMLTag linkTag(const QString& href, const QString& value = {})
{
    NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
    // An empty href leaves the attribute off the tag altogether instead of setting it to an empty
    // string. The row "no text and no address" depends on this.
    if (!href.isEmpty()) {
        tag.setAttribute(QStringLiteral("href"), href);
    }
    tag.setValue(value);
    return tag;
}

NVLHTMLTag imageTag(const QString& src)
{
    NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
    if (!src.isEmpty()) {
        tag.setAttribute(QStringLiteral("src"), src);
    }
    return tag;
}

} // namespace

void TestRichTextTagInsertion::linkTextAndSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("value");
    // An empty string is the marker for a refused insertion, so a row can't express an insertion
    // that leaves an empty paragraph.
    QTest::addColumn<QString>("expected"); // the paragraph afterwards; empty: nothing inserted
    QTest::addColumn<int>("linkStart");
    QTest::addColumn<int>("linkLength");

    const QString url = QStringLiteral("https://example.com/a");
    QTest::newRow("value at a caret") << "one two" << 4 << 4 << url << "here"
                                      << "one heretwo" << 4 << 4;
    QTest::newRow("value replaces the selection") << "one two" << 0 << 3 << url << "here"
                                                  << "here two" << 0 << 4;
    QTest::newRow("selected text kept as the link") << "one two" << 4 << 7 << url << ""
                                                    << "one two" << 4 << 3;
    // Same result as the row before with anchor and caret swapped: the link must start at the
    // smaller position, 4, not at the anchor, 7.
    QTest::newRow("backwards selection") << "one two" << 7 << 4 << url << ""
                                         << "one two" << 4 << 3;
    // With neither a value nor a selection the address itself becomes the text. The address has 21
    // characters, so the link covers 1 to 21 and the caret ends at 22. The cast to int is needed
    // because Qt Test checks the streamed type against the column's type.
    QTest::newRow("address as text at a caret")
        << "ab" << 1 << 1 << url << "" << QStringLiteral("a%1b").arg(url) << 1 << int(url.size());
    // The link start of -1 is never read, because the test returns early for an empty expected
    // text.
    QTest::newRow("no text and no address") << "ab" << 1 << 1 << ""
                                            << ""
                                            << "" << -1 << 0;
}

void TestRichTextTagInsertion::linkTextAndSelection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, href);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(int, linkStart);
    QFETCH(int, linkLength);

    Fixture fixture(text, start, end);
    const Outcome outcome =
        RichTextTagInsertion::insertLink(fixture.edit, linkTag(href, value), QTextCharFormat(), LinkColour);
    if (expected.isEmpty()) {
        QVERIFY(!outcome.result.changed);
        QVERIFY(outcome.result.undoName.isEmpty());
        QCOMPARE(fixture.document.toPlainText(), text);
        QCOMPARE(fixture.undoSteps, 0);
        return;
    }
    QVERIFY(outcome.result.changed);
    QCOMPARE(outcome.result.undoName, RichTextTagInsertion::linkUndoName());
    // Removing the selection and inserting the link must form a single undo step, so that one undo
    // brings the old text back.
    QCOMPARE(fixture.undoSteps, 1);
    QCOMPARE(fixture.document.toPlainText(), expected);
    // The caret after the link; the link covers exactly the inserted text.
    QVERIFY(!fixture.edit.cursor.hasSelection());
    QCOMPARE(fixture.edit.cursor.position(), linkStart + linkLength);
    // Walks the whole paragraph, not just the link, so an anchor format leaking into a neighbour
    // fails too. In "one heretwo" positions 4 to 7 must be anchors and the others must not.
    for (int position = 0; position < expected.size(); ++position) {
        const bool inside = position >= linkStart && position < linkStart + linkLength;
        QCOMPARE(fixture.formatAt(position).isAnchor(), inside);
        if (inside) {
            QCOMPARE(fixture.formatAt(position).anchorHref(), href);
        }
    }
    // What is typed next does not extend the link.
    QVERIFY(outcome.typingFormat.has_value());
    // The anchor flag and the address are separate properties of a char format, so both are
    // checked. A cursor placed after the link would otherwise pick up the format of the link's
    // last character.
    QVERIFY(!outcome.typingFormat->isAnchor());
    QVERIFY(outcome.typingFormat->anchorHref().isEmpty());
    QVERIFY(outcome.imageToLoad.isEmpty());
}

void TestRichTextTagInsertion::linkAttributesAndLook()
{
    Fixture fixture(QStringLiteral("word"), 0, 4);
    NVLHTMLTag tag = linkTag(QStringLiteral("https://example.com/t"));
    tag.setAttribute(QStringLiteral("title"), QStringLiteral("The title"));
    tag.setAttribute(QStringLiteral("target"), QStringLiteral("_blank"));
    tag.setAttribute(QStringLiteral("rel"), QStringLiteral("nofollow"));
    QTextCharFormat underlined;
    underlined.setFontUnderline(true);
    // The word is underlined beforehand so that the check below shows the link dropping an
    // underline it finds in the selected text. The merge leaves the selection in place for
    // insertLink.
    fixture.edit.cursor.mergeCharFormat(underlined);

    QVERIFY(RichTextTagInsertion::insertLink(fixture.edit, tag, QTextCharFormat(), LinkColour).result.changed);
    const QTextCharFormat format = fixture.formatAt(1);
    const QVariantMap attributes = format.property(RichTextProperty::LinkAttributes).toMap();
    const QVariantMap expected{{QStringLiteral("href"), QStringLiteral("https://example.com/t")},
                               {QStringLiteral("title"), QStringLiteral("The title")},
                               {QStringLiteral("target"), QStringLiteral("_blank")},
                               {QStringLiteral("rel"), QStringLiteral("nofollow")}};
    // Comparing whole maps also catches surplus entries. The href is kept in the map along with
    // the other attributes.
    QCOMPARE(attributes, expected);
    QCOMPARE(format.toolTip(), QStringLiteral("The title"));
    QCOMPARE(format.foreground().color(), LinkColour);
    QVERIFY(!format.fontUnderline());

    // Without a title no tool tip stays from the text underneath.
    Fixture plain(QStringLiteral("word"), 0, 4);
    QTextCharFormat tipped;
    tipped.setToolTip(QStringLiteral("old"));
    plain.edit.cursor.mergeCharFormat(tipped);
    QVERIFY(RichTextTagInsertion::insertLink(plain.edit, linkTag(QStringLiteral("https://example.com/")),
                                             QTextCharFormat(), LinkColour)
                .result.changed);
    // Asks for the property itself, since an empty tool tip left in the format would pass a check
    // on the string.
    QVERIFY(!plain.formatAt(1).hasProperty(QTextFormat::TextToolTip));
}

void TestRichTextTagInsertion::linkTakesFormatOfSelection()
{
    // Over a selection: the format of its first character, whatever the typing format.
    Fixture selected(QStringLiteral("bold plain"), 0, 10);
    // A second cursor makes the first four characters bold, so the selection over all ten stays
    // untouched in the Edit.
    QTextCursor boldPart(&selected.document);
    boldPart.setPosition(0);
    boldPart.setPosition(4, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    boldPart.mergeCharFormat(bold);
    QTextCharFormat italicTyping;
    italicTyping.setFontItalic(true);
    const Outcome over = RichTextTagInsertion::insertLink(selected.edit, linkTag(QStringLiteral("https://e.com/")),
                                                          italicTyping, LinkColour);
    QVERIFY(over.result.changed);
    // Position 6 is the "l" of "plain", which was not bold before. It is bold now because the
    // whole link takes the format of the "b" at position 0.
    QCOMPARE(selected.formatAt(6).fontWeight(), int(QFont::Bold));
    QVERIFY(!selected.formatAt(6).fontItalic());
    QCOMPARE(over.typingFormat->fontWeight(), int(QFont::Bold));

    // At a caret: the typing format.
    Fixture caret(QStringLiteral("ab"), 1, 1);
    const Outcome at = RichTextTagInsertion::insertLink(caret.edit, linkTag(QStringLiteral("https://e.com/"), "x"),
                                                        italicTyping, LinkColour);
    QVERIFY(at.result.changed);
    QVERIFY(caret.formatAt(1).fontItalic());
    QVERIFY(at.typingFormat->fontItalic());
}

void TestRichTextTagInsertion::imageSourceAndLoad_data()
{
    QTest::addColumn<QString>("src");
    QTest::addColumn<bool>("cached");
    QTest::addColumn<bool>("inserted");
    QTest::addColumn<QString>("imageURL");
    QTest::addColumn<QString>("toLoad");

    QTest::newRow("absolute, to load") << "https://cdn.example.com/a.png" << false << true
                                       << "https://cdn.example.com/a.png"
                                       << "https://cdn.example.com/a.png";
    QTest::newRow("relative against the base") << "pics/b.png" << false << true << "https://example.com/feed/pics/b.png"
                                               << "https://example.com/feed/pics/b.png";
    QTest::newRow("cached: nothing to load")
        << "https://cdn.example.com/a.png" << true << true << "https://cdn.example.com/a.png"
        << "";
    // An empty src means imageTag sets no src attribute, and the document must stay as it was.
    QTest::newRow("no source inserts nothing") << "" << false << false << ""
                                               << "";
}

void TestRichTextTagInsertion::imageSourceAndLoad()
{
    QFETCH(QString, src);
    QFETCH(bool, cached);
    QFETCH(bool, inserted);
    QFETCH(QString, imageURL);
    QFETCH(QString, toLoad);

    // A 3 × 2 picture: the drawn resource tells the cached bytes from the placeholder.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(3, 2, QImage::Format_RGB32).save(&buffer, "PNG");
    QStringList asked;
    const RichTextDocument::ImageCacheLookup cache =
        [&](const QString& absoluteURL) -> std::optional<RichTextDocument::CachedImage> {
        // Records each address looked up. The test expects exactly one lookup, with the resolved
        // address, so a relative src has to be made absolute before the cache is asked.
        asked.append(absoluteURL);
        if (cached) {
            return RichTextDocument::CachedImage{bytes, QStringLiteral("public.png")};
        }
        return std::nullopt;
    };
    Fixture fixture(QStringLiteral("ab"), 1, 1);
    const Outcome outcome =
        RichTextTagInsertion::insertImage(fixture.edit, imageTag(src), QTextCharFormat(), BaseURL, cache);
    QCOMPARE(outcome.result.changed, inserted);
    QCOMPARE(outcome.imageToLoad, QUrl(toLoad));
    const QList<NVLHTMLImageAttachment> images = RichTextImages::imageAttachments(fixture.document);
    if (!inserted) {
        QVERIFY(images.isEmpty());
        QCOMPARE(fixture.document.toPlainText(), QStringLiteral("ab"));
        QCOMPARE(fixture.undoSteps, 0);
        return;
    }
    QCOMPARE(outcome.result.undoName, RichTextTagInsertion::imageUndoName());
    QCOMPARE(fixture.undoSteps, 1);
    QCOMPARE(asked, QStringList{imageURL});
    QCOMPARE(images.size(), 1);
    // The picture takes one character between "a" and "b": it stands at position 1 and the caret
    // follows at 2.
    QCOMPARE(images.first().characterPosition(), 1);
    QCOMPARE(images.first().imageURL(), QUrl(imageURL));
    const QImage drawn =
        fixture.document
            .resource(QTextDocument::ImageResource, RichTextImages::resourceURL(images.first().identifier()))
            .value<QImage>();
    // 3 × 2 can come only from the cached bytes; 32 × 32 is the size of the placeholder shown
    // while the picture is still to be loaded.
    QCOMPARE(drawn.size(), cached ? QSize(3, 2) : QSize(32, 32));
    QCOMPARE(images.first().fileType(), cached ? QStringLiteral("public.png") : QString());
    QCOMPARE(fixture.edit.cursor.position(), 2);
    // Unlike a link, a picture hands back no typing format.
    QVERIFY(!outcome.typingFormat.has_value());
}

void TestRichTextTagInsertion::imageReplacesSelectionInItsFormat()
{
    Fixture fixture(QStringLiteral("one two"), 4, 7);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    fixture.edit.cursor.mergeCharFormat(bold);
    NVLHTMLTag tag = imageTag(QStringLiteral("https://cdn.example.com/c.png"));
    tag.setAttribute(QStringLiteral("alt"), QStringLiteral("A cat"));
    tag.setAttribute(QStringLiteral("width"), QStringLiteral("40"));
    // The empty braces pass no cache lookup, and the insertion must succeed without one.
    const Outcome outcome = RichTextTagInsertion::insertImage(fixture.edit, tag, QTextCharFormat(), BaseURL, {});
    QVERIFY(outcome.result.changed);
    QCOMPARE(fixture.document.toPlainText(), QStringLiteral("one ") + QChar(QChar::ObjectReplacementCharacter));
    // "two" is gone and a single object replacement character stands at position 4, which carries
    // the image format along with the bold of the replaced text.
    const QTextCharFormat format = fixture.formatAt(4);
    QVERIFY(format.isImageFormat());
    QCOMPARE(format.fontWeight(), int(QFont::Bold));
    const std::optional<NVLHTMLImageAttachment> image = NVLHTMLImageAttachment::fromFormat(format);
    QVERIFY(image.has_value());
    QCOMPARE(image->altText(), std::optional<QString>(QStringLiteral("A cat")));
    // The attribute is the string "40"; the attachment read back from the format gives it as a
    // number.
    QCOMPARE(image->width(), std::optional<int>(40));
    // Its resource stands in the document, so the picture draws at once (the placeholder here).
    QVERIFY(!fixture.document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name())).isNull());
}

void TestRichTextTagInsertion::refusedByGate_data()
{
    QTest::addColumn<bool>("image");
    QTest::newRow("link") << false;
    QTest::newRow("image") << true;
}

void TestRichTextTagInsertion::refusedByGate()
{
    QFETCH(bool, image);
    // A selection is set so that a refusal coming too late, after the selected text was removed,
    // would show in the plain text and the undo count.
    Fixture fixture(QStringLiteral("one two"), 0, 3);
    fixture.edit.gate = RichTextFormatting::readOnlyGate();
    const Outcome outcome =
        image ? RichTextTagInsertion::insertImage(fixture.edit, imageTag(QStringLiteral("https://e.com/a.png")),
                                                  QTextCharFormat(), BaseURL, {})
              : RichTextTagInsertion::insertLink(fixture.edit, linkTag(QStringLiteral("https://e.com/"), "x"),
                                                 QTextCharFormat(), LinkColour);
    QVERIFY(!outcome.result.changed);
    // A refused image must not ask for a download either, since there would be no picture in the
    // document to receive it.
    QVERIFY(outcome.imageToLoad.isEmpty());
    QCOMPARE(fixture.document.toPlainText(), QStringLiteral("one two"));
    QCOMPARE(fixture.undoSteps, 0);
}

// The test class has Q_OBJECT and is declared in a source file, so the moc output has to be
// included here, after the class.
QTEST_MAIN(TestRichTextTagInsertion)
#include "tst_richtexttaginsertion.moc"
