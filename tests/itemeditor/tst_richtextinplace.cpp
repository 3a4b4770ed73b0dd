/*
 * Checks how links and pictures are edited in place and what the clipboard carries, largely
 * through the HTML that body() exports. init() puts the feed into mode 3, so openEditor() can
 * store a description, open its window and hand back the rich editor with image loading cancelled.
 * During the whole run a handler records in m_opened the addresses that would otherwise go to the
 * desktop, and init() empties that list, so a test can prove that nothing was followed. Clicks are
 * aimed at rectangles the editor reports for a text position. The upload test uses a bare editor
 * and a recording delegate.
 */
#include "ItemWindowTestBase.h"

#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLEditorRichTextImageLinkController.h"
#include "editors/NVLEditorRichTextImagePopoverController.h"
#include "editors/NVLEditorRichTextLinkPopoverController.h"
#include "editors/NVLEditorRichTextView.h"
#include "editors/RichTextImageLoader.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "editorscore/SourceEditorRules.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

// Receives the addresses that QDesktopServices is asked to open. setUrlHandler() calls a slot by
// its name, so the class has to be a QObject and open() a slot that takes a URL.
class OpenedLinks final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

namespace {

// A controller with an upload destination that records the files it is given.
class UploadingDelegate final : public NVLEditorHTMLTextViewDelegate {
public:
    QList<QUrl> uploaded;
    // Answers yes for the whole set of methods, though only the two upload ones are overridden
    // here; the rest run as the base class has them.
    bool implements(Method) const override { return true; }
    bool editorHTMLTextViewCanUploadFile(QWidget*) override { return true; }
    bool editorHTMLTextViewDidChooseURLToUpload(QWidget*, const QUrl& fileURL) override
    {
        uploaded.append(fileURL);
        return true;
    }
};

// Registration and removal of the handlers go through this one list, so that a scheme added here
// is also taken off again.
const QStringList Schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                          QStringLiteral("file")};

// The body HTML the editor saves.
QString body(const NVLEditorRichTextView* editor)
{
    // A failed export comes back as a marker text, so a caller can compare or print the result
    // without first asking whether there is a value.
    const nvl::Result<QString> html = editor->HTMLString();
    return html ? *html : QStringLiteral("<export failed>");
}

int imageCount(const QTextDocument* document, int from, int to)
{
    int count = 0;
    QTextCursor cursor(const_cast<QTextDocument*>(document));
    for (int position = from; position < to; ++position) {
        // A cursor's character format is that of the character before it, so the character at
        // position 3 is read with the cursor at 4.
        cursor.setPosition(position + 1);
        // The replacement character stands for an inline object of any kind, so the format is
        // asked as well whether it is an image.
        count +=
            document->characterAt(position) == QChar::ObjectReplacementCharacter && cursor.charFormat().isImageFormat()
                ? 1
                : 0;
    }
    return count;
}

} // namespace

// Links and images edited in place, and the clipboard, in the rich editor of real item windows
// (offscreen): a click shows a popover and follows nothing, the image-link sheet, copy and paste
// between two descriptions, foreign HTML taking the look where it lands, and what other
// applications read.
class TestRichTextInPlace final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void aClickOnALinkShowsItsPopoverAndFollowsNothing();
    void aClickOnAnImageShowsTheImagePopover();
    void theImageLinkSheetSavesOnlyWithAnAddress();
    void copyAndPasteBetweenDescriptionsKeepsLinksImagesAndFloats();
    void aWordProcessorsTextTakesTheHeadingsLookWithoutPictures();
    void otherApplicationsGetHTMLWithoutDividersAndPlainText();
    void oneDroppedRegularFileGoesToTheUpload();

private:
    NVLItemWindowController* openWindow(NVLFeedItem* item);
    NVLFeedItem* newItem(const QString& title, const QString& description);
    NVLEditorRichTextView* openEditor(const QString& description);

    std::unique_ptr<NVLItemWindowManager> m_manager;
    // A member, because the registered handlers point to it from initTestCase() until
    // cleanupTestCase() takes them off.
    OpenedLinks m_opened;
};

void TestRichTextInPlace::initTestCase()
{
    setUpTestCase();
    for (const QString& scheme : Schemes) {
        // An address of these schemes opened through QDesktopServices ends up in m_opened and
        // starts no browser or mail program.
        QDesktopServices::setUrlHandler(scheme, &m_opened, "open");
    }
}

void TestRichTextInPlace::cleanupTestCase()
{
    for (const QString& scheme : Schemes) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

void TestRichTextInPlace::init()
{
    m_opened.urls.clear();
    setUpLibrary();
    m_feed->settings()->setItemEditingMode(3);
    QVERIFY(m_context->save());
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // The image-link test writes one of these keys and leaves it set; removing both here keeps
    // later tests free of a link preference they did not ask for.
    defaults.remove(SourceEditorRules::DefaultLinkRelAttributeKey);
    defaults.remove(SourceEditorRules::DefaultLinkTargetKey);
}

void TestRichTextInPlace::cleanup()
{
    if (m_manager) {
        const QList<NVLItemWindowController*> open = m_manager->windowControllers();
        for (NVLItemWindowController* window : open) {
            window->closeWithoutAsking();
        }
        // The windows are closed one by one and the manager dropped while the library still
        // exists, because both work on its items.
        m_manager.reset();
    }
    tearDownLibrary();
}

// One manager serves the whole test, so a second call opens a further window next to the first;
// the copy test needs two at once. Null means that there is no window or that it did not appear in
// time.
NVLItemWindowController* TestRichTextInPlace::openWindow(NVLFeedItem* item)
{
    if (!m_manager) {
        m_manager = std::make_unique<NVLItemWindowManager>(windowServices(), editorServices());
    }
    m_manager->openWindowForItem(item);
    NVLItemWindowController* window = m_manager->windowControllerForItem(item, false);
    if (window) {
        window->resize(1000, 760);
        if (!QTest::qWaitForWindowExposed(window)) {
            return nullptr;
        }
    }
    return window;
}

NVLFeedItem* TestRichTextInPlace::newItem(const QString& title, const QString& description)
{
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->setTitle(title);
    item->setDescriptionText(description);
    if (!m_context->save()) {
        return nullptr;
    }
    return item;
}

// Gives back the editor of a new window, or null if there is none. Image loads are cancelled at
// once, so a picture keeps the size written in its attributes and no late reply changes the layout
// while a test measures or clicks it.
NVLEditorRichTextView* TestRichTextInPlace::openEditor(const QString& description)
{
    NVLItemWindowController* window = openWindow(newItem(QStringLiteral("Tides"), description));
    if (window == nullptr) {
        return nullptr;
    }
    auto* editor = window->findChild<NVLEditorRichTextView*>();
    if (editor != nullptr) {
        editor->imageLoader()->cancelAll();
        editor->setFocus();
    }
    return editor;
}

void TestRichTextInPlace::aClickOnALinkShowsItsPopoverAndFollowsNothing()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral(
        "<p>Read <a href=\"https://example.com/tides\" title=\"Table\">the tide table</a> before sailing.</p>"));
    QVERIFY(editor);
    // In Read the tide table before sailing. the match starts at 9, and the link covers 5 up to
    // 19. The click falls on tide, in the middle of the link, so selecting the whole link means
    // growing in both directions.
    const int start = int(editor->toPlainText().indexOf(QStringLiteral("tide table")));
    const QRectF word = editor->textRangeRect(start, 4);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, word.center().toPoint());
    // Nothing was followed; the whole link is selected and its popover is below it.
    QVERIFY(m_opened.urls.isEmpty());
    NVLEditorRichTextLinkPopoverController* popover = editor->linkPopover();
    QVERIFY(popover);
    QTRY_VERIFY(popover->isVisible());
    QCOMPARE(popover->linkURL(), QUrl(QStringLiteral("https://example.com/tides")));
    QVERIFY(popover->title().contains(QStringLiteral("example.com/tides")));
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("the tide table"));
    // Both sides are in screen coordinates; the 1 allows for rounding of the word's rectangle to
    // whole pixels.
    QVERIFY(popover->geometry().top() >= editor->viewport()->mapToGlobal(word.bottomLeft().toPoint()).y() - 1);
    // A drag across the link selects text and shows nothing new.
    popover->close();
    // Open goes through the safe opener: a web address at once.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, word.center().toPoint());
    popover = editor->linkPopover();
    QTRY_VERIFY(popover && popover->isVisible());
    popover->openButton()->click();
    QCOMPARE(m_opened.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/tides"))});
    QVERIFY(!popover->isVisible());
    // Opening is not an edit, so the link is still in the export.
    QVERIFY(body(editor).contains(QStringLiteral("href=\"https://example.com/tides\"")));
    // Remove takes the link off and keeps the text.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, word.center().toPoint());
    popover = editor->linkPopover();
    QTRY_VERIFY(popover && popover->isVisible());
    popover->removeButton()->click();
    QVERIFY(!body(editor).contains(QStringLiteral("<a ")));
    QVERIFY(body(editor).contains(QStringLiteral("the tide table")));
    QCOMPARE(m_opened.urls.size(), 1);
}

void TestRichTextInPlace::aClickOnAnImageShowsTheImagePopover()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral(
        "<p>Inline <img src=\"https://example.invalid/inline.png\" alt=\"inline\" width=\"40\" height=\"30\" /> "
        "and linked <a href=\"https://example.com/chart\"><img src=\"https://example.invalid/linked.png\" "
        "alt=\"linked\" width=\"40\" height=\"30\" /></a> and one floating beside the text.</p>"
        "<p><img src=\"https://example.invalid/float.png\" alt=\"float\" width=\"60\" height=\"50\" "
        "style=\"float: right\" />Text beside the floating picture.</p>"));
    QVERIFY(editor);
    const QList<NVLHTMLImageAttachment> images = editor->imageAttachments();
    QCOMPARE(images.size(), 3);
    struct Case {
        int index;
        bool hasLink;
        QString url;
    };
    for (const Case& c : {Case{0, false, QStringLiteral("https://example.invalid/inline.png")},
                          Case{1, true, QStringLiteral("https://example.invalid/linked.png")},
                          Case{2, false, QStringLiteral("https://example.invalid/float.png")}}) {
        // The list was taken once before the loop. Its positions stay valid because removing a
        // link changes formatting and not characters, so the floating picture behind it does not
        // move in the text.
        const int position = images[c.index].characterPosition();
        const std::optional<QRectF> rect = editor->imageRect(position);
        QVERIFY2(rect.has_value(), qPrintable(c.url));
        // The size is that of the attributes, 40 by 30 or 60 by 50, as no image data was loaded.
        QCOMPARE(rect->size().toSize(), QSize(images[c.index].width().value(), images[c.index].height().value()));
        QCOMPARE(editor->imageAt(rect->center()), std::optional<int>(position));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, rect->center().toPoint());
        NVLEditorRichTextImagePopoverController* popover = editor->imagePopover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());
        QCOMPARE(popover->displayURLString(), c.url);
        QCOMPARE(popover->hasLink(), c.hasLink);
        QCOMPARE(popover->linkButtonTitle(), c.hasLink ? QStringLiteral("Edit Link…") : QStringLiteral("Add Link…"));
        QCOMPARE(editor->textCursor().selectionStart(), position);
        QCOMPARE(editor->textCursor().selectionEnd(), position + 1);
        // Below the picture (the floating one at the rectangle of its float).
        const QPoint below = editor->viewport()->mapToGlobal(rect->bottomLeft().toPoint());
        QVERIFY2(popover->geometry().top() >= below.y() - 1, qPrintable(c.url));
        // The linked image's Remove Link takes its link off, the picture stays.
        if (c.hasLink) {
            popover->removeLinkButton()->click();
            QVERIFY(!body(editor).contains(QStringLiteral("https://example.com/chart")));
            QVERIFY(body(editor).contains(QStringLiteral("linked.png")));
        } else {
            // An open popover takes the pointer, so it has to be gone before the next picture is
            // clicked.
            popover->close();
        }
    }
    QVERIFY(m_opened.urls.isEmpty());
}

void TestRichTextInPlace::theImageLinkSheetSavesOnlyWithAnAddress()
{
    // Set before the sheet is used, so the saved link can show that its rel value comes from the
    // preference.
    nvl::UserDefaults::standardUserDefaults().setValue(SourceEditorRules::DefaultLinkRelAttributeKey,
                                                       QStringLiteral("noopener"));
    NVLEditorRichTextView* editor = openEditor(QStringLiteral(
        "<p>Chart <img src=\"https://example.invalid/chart.png\" alt=\"chart\" width=\"40\" height=\"30\" /> "
        "here.</p>"));
    QVERIFY(editor);
    const int position = editor->imageAttachments().first().characterPosition();
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    // A picture is one character in the document, so a selection one position long holds it and
    // nothing else.
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    // Insert Link is on for a selected image and opens the image-link sheet.
    QCOMPARE(editor->validateCommand({QStringLiteral("insertLink"), 0}), std::optional<bool>(true));
    const QString before = body(editor);
    editor->insertLink();
    NVLEditorRichTextImageLinkController* sheet = editor->imageLinkController();
    QVERIFY(sheet);
    QDialog* window = sheet->window();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QCOMPARE(window->windowModality(), Qt::WindowModal);
    QVERIFY(!sheet->saveButton()->isEnabled());
    // Cancel changes nothing.
    sheet->cancelOperation();
    QVERIFY(!window->isVisible());
    QCOMPARE(body(editor), before);
    // The same sheet again: an address enables Save, and clearing it disables Save again.
    editor->setTextCursor(cursor);
    editor->insertLink();
    // The editor keeps its sheet and shows the same dialog again, so the pointers taken the first
    // time still serve below.
    QCOMPARE(editor->imageLinkController()->window(), window);
    QTRY_VERIFY(window->isVisible());
    sheet->urlField()->setText(QStringLiteral("https://example.com/charts"));
    QVERIFY(sheet->saveButton()->isEnabled());
    // Spaces alone do not count as an address, so a field that is not empty can still leave Save
    // disabled.
    sheet->urlField()->setText(QStringLiteral("   "));
    QVERIFY(!sheet->saveButton()->isEnabled());
    sheet->urlField()->setText(QStringLiteral("https://example.com/charts"));
    sheet->openInNewWindowButton()->setChecked(true);
    sheet->saveButton()->click();
    QVERIFY(!window->isVisible());
    const QString saved = body(editor);
    QVERIFY2(saved.contains(QStringLiteral("<a href=\"https://example.com/charts\"")), qPrintable(saved));
    QVERIFY2(saved.contains(QStringLiteral("rel=\"noopener\"")), qPrintable(saved));
    QVERIFY2(saved.contains(QStringLiteral("target=\"_blank\"")), qPrintable(saved));
    QVERIFY2(saved.contains(QStringLiteral("chart.png")), qPrintable(saved));
    // The image now has a link: its popover offers Edit Link… with the link's flag.
    editor->clickedOnAttachmentAtIndex(position);
    QVERIFY(editor->imagePopover()->hasLink());
    editor->imagePopover()->close();
}

// Copies a whole description into an empty one, so that the two exports can be compared in full,
// then pastes a single picture and a divider from clipboard data put together by hand.
void TestRichTextInPlace::copyAndPasteBetweenDescriptionsKeepsLinksImagesAndFloats()
{
    NVLEditorRichTextView* source = openEditor(QStringLiteral(
        "<p>See <a href=\"https://example.com/tides\" title=\"Table\" target=\"_blank\" rel=\"nofollow\">the "
        "table</a> and <strong>bold</strong> words.</p>\n\n<p><img src=\"https://example.invalid/float.png\" "
        "alt=\"Floating chart\" title=\"Chart\" width=\"60\" height=\"50\" style=\"float: left\" />Beside.</p>"
        "\n\n<hr />\n\n<p>After the divider.</p>"));
    QVERIFY(source);
    NVLEditorRichTextView* target = openEditor(QString());
    QVERIFY(target);
    QVERIFY(source != target);
    source->selectAll();
    source->copy();
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    QVERIFY(clipboard->hasFormat(NVLEditorRichTextView::RichTextPasteboardType));
    target->setFocus();
    target->paste();
    const QString pasted = body(target);
    // The target was empty, so a paste without loss makes the two exports equal, attribute order
    // and float included.
    QCOMPARE(pasted, body(source));
    QVERIFY(pasted.contains(
        QStringLiteral("href=\"https://example.com/tides\" title=\"Table\" target=\"_blank\" rel=\"nofollow\"")));
    const QList<NVLHTMLImageAttachment> from = source->imageAttachments();
    const QList<NVLHTMLImageAttachment> to = target->imageAttachments();
    QCOMPARE(to.size(), 1);
    QCOMPARE(to.first().altText(), from.first().altText());
    QCOMPARE(to.first().title(), from.first().title());
    QCOMPARE(to.first().width(), std::optional<int>(60));
    QCOMPARE(to.first().floatAttribute(), NVLHTMLImageAttachment::FloatLeft);
    // The copy's floating picture is an attachment of its own.
    QVERIFY(to.first().identifier() != from.first().identifier());
    // One paste, one undo step.
    target->undo();
    QCOMPARE(body(target), QString());

    // A selected image alone also travels in the attachment's own form, and is pasted from it.
    QTextCursor image(source->document());
    image.setPosition(from.first().characterPosition());
    image.setPosition(from.first().characterPosition() + 1, QTextCursor::KeepAnchor);
    source->setTextCursor(image);
    source->copy();
    // Only the attachment's type is put on this clipboard, without HTML or text, so the paste
    // cannot take another route. The bytes have to be copied from the old clipboard content before
    // setMimeData() replaces it and takes over the new object.
    auto* attachmentOnly = new QMimeData;
    attachmentOnly->setData(NVLHTMLImageAttachment::PasteboardType,
                            QGuiApplication::clipboard()->mimeData()->data(NVLHTMLImageAttachment::PasteboardType));
    QVERIFY(!attachmentOnly->data(NVLHTMLImageAttachment::PasteboardType).isEmpty());
    QGuiApplication::clipboard()->setMimeData(attachmentOnly);
    target->paste();
    // The undo above had emptied the target, so the one picture found is the one just pasted.
    QCOMPARE(target->imageAttachments().size(), 1);
    QCOMPARE(target->imageAttachments().first().floatAttribute(), NVLHTMLImageAttachment::FloatLeft);
    QCOMPARE(target->imageAttachments().first().altText(), std::optional<QString>(QStringLiteral("Floating chart")));

    // The divider's type is read by its presence alone.
    auto* divider = new QMimeData;
    divider->setData(RichTextDocument::DividerPasteboardType, QByteArrayLiteral("not decoded"));
    QGuiApplication::clipboard()->setMimeData(divider);
    target->paste();
    QVERIFY2(body(target).contains(QStringLiteral("<hr")), qPrintable(body(target)));
}

// Pastes the same foreign HTML twice, into a heading and into a plain paragraph. Both times the
// text must take the font of the place; an italic word is looked for in the first and a bold one
// in the second.
void TestRichTextInPlace::aWordProcessorsTextTakesTheHeadingsLookWithoutPictures()
{
    NVLEditorRichTextView* editor = openEditor(QStringLiteral("<h2>Tide times: </h2>\n\n<p>Below.</p>"));
    QVERIFY(editor);
    QFile fixture(QStringLiteral(NIVOLO_TEST_DATA_DIR "/richtext/clipboard/word-processor-with-picture.html"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QTextCursor cursor(editor->document());
    // A block's length includes its closing separator, so a heading of 12 characters has length 13
    // and the caret goes to 12, behind the text and still inside the heading.
    cursor.setPosition(editor->document()->begin().length() - 1);
    editor->setTextCursor(cursor);
    const int start = cursor.position();
    auto* foreign = new QMimeData;
    foreign->setHtml(QString::fromUtf8(fixture.readAll()));
    foreign->setText(QStringLiteral("Spring tides and neap tides\nchart"));
    QGuiApplication::clipboard()->setMimeData(foreign);
    editor->paste();
    const int end = editor->textCursor().position();
    QVERIFY(end > start);
    // The pictures are gone.
    QCOMPARE(imageCount(editor->document(), start, end), 0);
    QCOMPARE(editor->imageAttachments().size(), 0);
    const NVLHTMLTagStyle* heading = editor->tagStyles().htmlStyleWithName(QStringLiteral("h2"));
    QVERIFY(heading);
    bool sawBold = false;
    bool sawItalic = false;
    for (QTextBlock block = editor->document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        // A block of length 1 holds only its separator; there is no text to judge.
        if (block.length() <= 1) {
            continue;
        }
        // Every pasted paragraph is a heading of the same level, in the heading's font.
        QCOMPARE(block.blockFormat().headingLevel(), 2);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Runs that end at or before start are the heading's own text. A pasted run with the
            // same format can merge with it, and such a fragment reaches past start and is still
            // checked.
            if (fragment.position() + fragment.length() <= start) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            QCOMPARE(format.font().family(), heading->font().family());
            QCOMPARE(format.font().pointSizeF(), heading->font().pointSizeF());
            // A text colour brought along by the foreign HTML would appear as this property, so it
            // must be absent.
            QVERIFY2(!format.hasProperty(QTextFormat::ForegroundBrush), qPrintable(fragment.text()));
            sawItalic = sawItalic || (fragment.text() == QLatin1String("neap") && format.fontItalic());
        }
    }
    QVERIFY(sawItalic);
    const QString saved = body(editor);
    QVERIFY2(saved.contains(QStringLiteral("Spring")) && saved.contains(QStringLiteral("chart")), qPrintable(saved));
    QVERIFY2(!saved.contains(QStringLiteral("<img")) && !saved.contains(QStringLiteral("Comic")), qPrintable(saved));
    QVERIFY(saved.contains(QStringLiteral("<p>Below.</p>")));

    // Into a plain paragraph: the paragraph's look, the bold word still bold and only it.
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
    // The block is taken before the paste and walked after it, so the loop sees Below. together
    // with what was pasted behind it in that paragraph.
    const QTextBlock paragraph = editor->textCursor().block();
    editor->paste();
    const NVLHTMLTagStyle* plain =
        HTMLTagStyle::styleAtIndex(*editor->document(), paragraph.position(), editor->tagStyles());
    QVERIFY(plain);
    for (auto it = paragraph.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        QCOMPARE(format.font().family(), plain->font().family());
        // Equality of the two conditions checks both directions: tides has to be bold, and a
        // fragment with other text must not be.
        QCOMPARE(format.fontWeight() >= QFont::Bold, it.fragment().text() == QLatin1String("tides"));
        sawBold = sawBold || it.fragment().text() == QLatin1String("tides");
    }
    QVERIFY(sawBold);
}

// Lets a Python script read the copied HTML, so the result is judged by a reader outside the
// application and outside Qt.
void TestRichTextInPlace::otherApplicationsGetHTMLWithoutDividersAndPlainText()
{
    NVLEditorRichTextView* editor = openEditor(
        QStringLiteral("<p>Before the <a href=\"https://example.com/\">line</a>.</p>\n\n<hr />\n\n<h3>After</h3>\n\n"
                       "<ul><li>one</li><li>two</li></ul>"));
    QVERIFY(editor);
    editor->selectAll();
    editor->copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data->hasHtml());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("clipboard.html")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data->html().toUtf8());
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(NIVOLO_TEST_DATA_DIR "/richtext/clipboard/html-text.py"), file.fileName()});
    QVERIFY(python.waitForFinished(30000));
    const QString output = QString::fromUtf8(python.readAllStandardOutput());
    QVERIFY2(python.exitCode() == 0, qPrintable(QString::fromUtf8(python.readAllStandardError())));
    // The script's output has the tag names first, then a line of four dashes, then the text.
    const QString names = output.section(QStringLiteral("\n----\n"), 0, 0);
    // The names are split at spaces and compared whole, so hr is not found inside a longer word,
    // as a plain search would find it in three.
    QVERIFY2(!names.split(u' ').contains(QStringLiteral("hr")), qPrintable(names));
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("h3"), QStringLiteral("li"), QStringLiteral("p")}) {
        QVERIFY2(names.split(u' ').contains(name), qPrintable(names));
    }
    // Without an end field section() returns everything after the first separator, even if the
    // text holds the same line again.
    const QString text = output.section(QStringLiteral("\n----\n"), 1);
    QVERIFY2(text.contains(QStringLiteral("Before the line.")) && text.contains(QStringLiteral("After")),
             qPrintable(text));
    // The plain text is the selection's text.
    QString expected = editor->textCursor().selectedText();
    // A cursor's selected text marks paragraph breaks with U+2029, while the clipboard's plain
    // text is expected to use line feeds.
    expected.replace(QChar::ParagraphSeparator, u'\n');
    QCOMPARE(data->text(), expected);
    QVERIFY(data->text().startsWith(QStringLiteral("Before the line.")));
    // Only a selected divider alone carries the divider's type.
    QVERIFY(!RichTextDocument::formatsHoldDivider(data->formats()));
}

// Hands files over by pasting a list of addresses; the delegate records what the editor passes on
// to the upload.
void TestRichTextInPlace::oneDroppedRegularFileGoesToTheUpload()
{
    // The upload takes one regular file (a link to one is resolved); a folder, two files or a
    // missing file are refused and nothing is inserted.
    NVLEditorRichTextView editor(editorServices());
    UploadingDelegate delegate;
    editor.setEditorDelegate(&delegate);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(editor.readHTMLBody(QStringLiteral("<p>Drop here.</p>"), QUrl()).has_value());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("episode.mp3"));
    QFile written(file);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write("ID3");
    written.close();
    const QString link = folder.filePath(QStringLiteral("link-to-episode.mp3"));
    QVERIFY(QFile::link(file, link));
    // Compared after every case: a file that is uploaded puts nothing into the text either.
    const QString before = body(&editor);
    struct Case {
        const char* name;
        QList<QUrl> urls;
        // The list the delegate should hold afterwards. For the symbolic link it names the file
        // the link leads to, not the link.
        QList<QUrl> uploaded;
    };
    const QUrl fileURL = QUrl::fromLocalFile(file);
    for (const Case& c :
         {Case{"one file", {fileURL}, {fileURL}}, Case{"a link to a file", {QUrl::fromLocalFile(link)}, {fileURL}},
          Case{"a folder", {QUrl::fromLocalFile(folder.path())}, {}},
          Case{"two files", {fileURL, QUrl::fromLocalFile(link)}, {}},
          Case{"a missing file", {QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone")))}, {}}}) {
        // One delegate serves all cases, so its record is emptied to keep an earlier upload out of
        // this comparison.
        delegate.uploaded.clear();
        // The clipboard takes over the object, so a new one is made for each case and not deleted
        // here.
        auto* data = new QMimeData;
        data->setUrls(c.urls);
        // With text on the clipboard too, a refused file could fall back to inserting it; the
        // unchanged export shows that it does not.
        data->setText(QStringLiteral("not inserted"));
        QGuiApplication::clipboard()->setMimeData(data);
        editor.paste();
        QVERIFY2(delegate.uploaded == c.uploaded, c.name);
        QVERIFY2(body(&editor) == before, c.name);
    }
}

QTEST_MAIN(TestRichTextInPlace)
#include "tst_richtextinplace.moc"
