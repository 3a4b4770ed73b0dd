#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLAppDelegate.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

// A description written in Rich Text: a link at a paragraph's end with text typed after it once
// the caret got there with End, and a picture floated from the image sheet; what readers find
// once it is published.
class RoadRichTextTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<RoadApplication> m_application;
    std::unique_ptr<QTemporaryDir> m_home;

    // Where Qt's layout puts the document's first picture: the side of the frame it floats in.
    static QTextFrameFormat::Position floatShown(const QTextDocument& document)
    {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isImageFormat()) {
                    const QTextObject* frame = document.object(format.objectIndex());
                    return frame ? frame->format().toFrameFormat().position() : QTextFrameFormat::InFlow;
                }
            }
        }
        return QTextFrameFormat::InFlow;
    }

    // Format ▸ Editing Mode ▸ Rich Text in the item window, its question answered Convert; the
    // description's rich editor, clicked into, or null.
    static QTextEdit* richTextEditor(QWidget* window)
    {
        if (!RoadFinder::chooseMenu(
                {QStringLiteral("Format"), QStringLiteral("Editing Mode"), QStringLiteral("Rich Text")}, window)) {
            return nullptr;
        }
        if (RoadFinder::waitForMessageBox(QStringLiteral("rich text"), window, 2000) &&
            !RoadFinder::answerMessageBox(QStringLiteral("Convert"), QStringLiteral("rich text"), window)) {
            return nullptr;
        }
        auto* editor = RoadFinder::find<QTextEdit>(QStringLiteral("Item Description"), window);
        return editor && RoadFinder::click(editor) ? editor : nullptr;
    }

private Q_SLOTS:
    // Each path starts as a new user's: no library, the first-run sheet.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        usePrivateFolders(*m_home);
        m_application = std::make_unique<RoadApplication>();
    }

    // | where                                  | typed / chosen                         | readers read | | first-run
    // sheet ▸ Standard tile        | title, link, description               | channel title, link, desc.    | | Item ▸
    // New Item                        | title                                  | item title                    | |
    // Format ▸ Editing Mode ▸ Rich Text      |                                        |                               |
    // | description, toolbar Insert Link       | "Tides: ", the sheet's URL and text    | the link | | description:
    // Home, End                 | " Bye."                                | after the link, not in it     | |
    // description: Return, Insert Image      | a picture's URL, alt text, Float Right | the picture, floated right    |
    // | description: Ctrl+End, Return, Edit ▸ Paste Link | "Tables: ", an address copied  | the link to it |
    // | Settings ▸ Feed: File Export, Publish  | site folder, web address, feed.xml     | the feed at the web address |
    void linkAndFloatedPicture()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("richtext"));
        QVERIFY(site.isValid());
        QImage picture(120, 80, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(site.folder + QStringLiteral("/harbour.png")));
        const QString pictureURL = site.url + QStringLiteral("/harbour.png");

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application->createStandardFeed(QStringLiteral("Harbour Log"),
                                               QStringLiteral("https://harbour.example.org/"),
                                               QStringLiteral("What the harbour saw.")));
        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Spring tides"));
        ROAD(window);
        auto* editor = richTextEditor(window);
        ROAD(editor);
        QTest::keyClicks(editor, QStringLiteral("Tides: "));
        ROAD(RoadApplication::insertLink(window, QStringLiteral("https://harbour.example.org/tides"),
                                         QStringLiteral("the table")));
        // The caret back at the link's end as a person puts it there.
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, QStringLiteral(" Bye."));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("The harbour at noon."));
        QTest::keyClick(editor, Qt::Key_Home);
        ROAD(RoadApplication::insertImage(window, pictureURL, QStringLiteral("The harbour"), QStringLiteral("Right")));
        // Shown floated right at once, as it is stored.
        QCOMPARE(floatShown(*editor->document()), QTextFrameFormat::FloatRight);
        // An address copied elsewhere, made a link at the text's end with Edit > Paste Link.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("Tables: "));
        QApplication::clipboard()->setText(QStringLiteral("https://harbour.example.org/tables"));
        ROAD(RoadFinder::chooseMenu({QStringLiteral("Edit"), QStringLiteral("Paste Link")}, window));
        ROAD(RoadApplication::saveToFeedAndClose(window));

        ROAD(m_application->publishToSiteFolder(library, site.folder, site.url));

        const QList<NVLFeedItem*> items = delegate->libraryController()->selectedFeed()->items();
        QCOMPARE(items.size(), 1);
        QJsonObject episode{{QStringLiteral("title"), QStringLiteral("Spring tides")},
                            {QStringLiteral("guid"), items.first()->guid()}};
        episode.insert(QStringLiteral("description_text"),
                       QStringLiteral("Tides: the table Bye. The harbour at noon. Tables: "
                                      "https://harbour.example.org/tables"));
        // The typed words after the link, the picture with its float.
        episode.insert(QStringLiteral("description_html_contains"),
                       QJsonArray{QStringLiteral("<a href=\"https://harbour.example.org/tides\">the table</a> Bye."),
                                  QStringLiteral("src=\"") + pictureURL + u'"', QStringLiteral("float: right"),
                                  QStringLiteral("Tables: <a href=\"https://harbour.example.org/tables\">"
                                                 "https://harbour.example.org/tables</a>")});
        QJsonObject expected{{QStringLiteral("item_count"), 1}, {QStringLiteral("items"), QJsonArray{episode}}};
        expected.insert(QStringLiteral("channel"), RoadChecker::channel(QStringLiteral("Harbour Log"),
                                                                        QStringLiteral("https://harbour.example.org/"),
                                                                        QStringLiteral("What the harbour saw.")));
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application->quit(*delegate));
    }

    // | where                                  | typed / chosen                         | readers read         |
    // | first-run sheet ▸ Standard tile        | title, link, description               | channel              |
    // | Settings ▸ Feed: File Export           | site folder, web address, feed.xml     |                      |
    // | Item ▸ New Item, Format ▸ Rich Text    | title, "Notes: "                       | item title           |
    // | Item ▸ Upload and Insert…, Upload File | "Talk Notes & <draft> #1.pdf", OK      | the link's text, its |
    // |                                        |                                        | brackets escaped once|
    // | toolbar Publish ▸ sheet ▸ Publish      |                                        | the feed             |
    void uploadedFileNameIsEscapedOnce()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("richtext-upload"));
        QVERIFY(site.isValid());
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const QString notes = files.filePath(QStringLiteral("Talk Notes & <draft> #1.pdf"));
        {
            QFile pdf(notes);
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-1.4\n%%EOF\n");
        }

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application->createStandardFeed(QStringLiteral("Harbour Talks"),
                                               QStringLiteral("https://harbour.example.org/"),
                                               QStringLiteral("Talks at the harbour.")));
        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));
        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Spring talk"));
        ROAD(window);
        auto* editor = richTextEditor(window);
        ROAD(editor);
        QTest::keyClicks(editor, QStringLiteral("Notes: "));
        {
            const auto dialog = RoadFinder::answerFileDialog(notes);
            ROAD(RoadFinder::chooseMenu({QStringLiteral("Item"), QStringLiteral("Upload and Insert…")}, window));
            ROAD(RoadFinder::waitForAnswer(dialog));
        }
        QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Upload File"));
        ROAD(sheet);
        ROAD(RoadFinder::click(QStringLiteral("OK"), sheet));
        QTRY_VERIFY_WITH_TIMEOUT(editor->toPlainText().contains(QStringLiteral("_1.pdf")), 20000);
        // Shown as the name reads.
        QVERIFY2(editor->toPlainText().contains(QStringLiteral("<draft>")), qPrintable(editor->toPlainText()));
        ROAD(RoadApplication::saveToFeedAndClose(window));
        ROAD(m_application->publishThroughTheSheet(library, 1));

        const QList<NVLFeedItem*> items = delegate->libraryController()->selectedFeed()->items();
        QCOMPARE(items.size(), 1);
        QJsonObject episode{{QStringLiteral("title"), QStringLiteral("Spring talk")},
                            {QStringLiteral("guid"), items.first()->guid()}};
        episode.insert(QStringLiteral("description_html_contains"),
                       QJsonArray{QStringLiteral("Talk_Notes__&lt;draft&gt;_1.pdf</a>")});
        QJsonObject expected{{QStringLiteral("item_count"), 1}, {QStringLiteral("items"), QJsonArray{episode}}};
        expected.insert(QStringLiteral("channel"), RoadChecker::channel(QStringLiteral("Harbour Talks"),
                                                                        QStringLiteral("https://harbour.example.org/"),
                                                                        QStringLiteral("Talks at the harbour.")));
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application->quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadRichTextTest>(argc, argv);
}

#include "tst_road_richtext.moc"
