// Upload and Insert on real widgets, offscreen, against a library in a temporary container whose
// feed publishes into a local site folder: the HTML upload sheet proposes where the file goes, the
// progress sheet puts it there, and the description gets a link or an image to its address.
#include "../publishing/PublishingTestFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editorscore/NVLHTMLTag.h"
#include "feedsettings/publishing/NVLHTMLUploadWindowController.h"
#include "feedsettings/publishing/NVLUploadFileProgressWindowController.h"
#include "itemeditor/DescriptionUploads.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"
#include "text/NVLValueTransformers.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <atomic>

// Drives a file from a DescriptionUploads call through the upload sheet and the progress sheet to
// the callback that inserts a tag in an item's description. The tests cover an image, a PDF that
// is cancelled and then renamed, a cancelled upload on a shared queue, and a name full of markup
// characters in four editing modes. init() builds a new library and window around each test and
// data row, and cleanup() takes them down again. Server folders are set on the feed first and the
// library is saved before the upload starts. Sheets and uploads finish through the event loop, so
// the tests poll for their results.
class TestDescriptionUpload final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

    // Replaced for each test and data row, so feeds, saved settings and uploaded files never carry
    // over.
    std::unique_ptr<PublishingTestFixture> m_fixture;
    // Owned here without a parent. It also owns the description controller, which each test
    // installs as the central widget.
    QMainWindow* m_window = nullptr;

    // A feed whose File Export server puts its files into the site folder's "files".
    NVLFeed* feedPublishingIntoFilesFolder()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        // A failure comes back as null because QVERIFY returns without a value and cannot be used
        // in a function that returns a pointer. Callers check the result before they use it.
        if (!QDir(m_fixture->siteFolder).mkpath(QStringLiteral("files"))) {
            return nullptr;
        }
        // Sets the folder on the feed's general publishing settings; the image test sets it on
        // imageSettings() instead. The change is only in memory until the caller runs
        // saveLibrary().
        feed->publishingSettings()->setFileExportServerPathURL(
            QUrl::fromLocalFile(QDir(m_fixture->siteFolder).filePath(QStringLiteral("files"))));
        return feed;
    }

private Q_SLOTS:
    // Qt Test runs this once, ahead of the first init(), so the transformers are registered before
    // any editor or sheet is built.
    void initTestCase() { NVLValueTransformers::registerValueTransformers({}); }

    // Qt Test runs this before every test function and again before every row of
    // linkTextIsEscaped(). The window has to be exposed before the tests attach sheets to it and
    // send it mouse and key events.
    void init()
    {
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        m_window = new QMainWindow;
        m_window->resize(900, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // The window goes before the fixture, because its description controller was built on an
        // item that belongs to the fixture's library.
        delete m_window;
        // If the next init() stops before it creates a window, the delete above then gets null,
        // which is harmless, and not a stale pointer.
        m_window = nullptr;
        m_fixture->tearDown();
        m_fixture.reset();
        // The recent tags live in the standard user defaults, outside the fixture, so resetting
        // the fixture does not remove them. Left in place, they would upset the count of recent
        // image tags.
        NVLHTMLTag::clearRecentImageTags(nvl::UserDefaults::standardUserDefaults());
        NVLHTMLTag::clearRecentLinkTags(nvl::UserDefaults::standardUserDefaults());
    }

    void uploadsAndInsertsAnImage()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        // A File Export server's folders are chosen inside its site folder.
        QVERIFY(QDir(m_fixture->siteFolder).mkpath(QStringLiteral("images")));
        // The folder is set on the image settings only; the general File Export folder is not set
        // by this test. The "images" path the sheet proposes later therefore shows which settings
        // it used for a picture.
        feed->publishingSettings()->imageSettings()->setFileExportServerPathURL(
            QUrl::fromLocalFile(QDir(m_fixture->siteFolder).filePath(QStringLiteral("images"))));
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        // The upload reads the server from the store.
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        QImage picture(12, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer must be open for writing before save() can encode into it; the bytes land in
        // png, which becomes the file's content.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "png");
        const QString file = m_fixture->writeFile(QStringLiteral("local/Harbour Map.png"), png);

        DescriptionUploads uploads(
            {m_fixture->libraryManager.get(), m_fixture->log.get(), &m_services.services().queue});
        QVERIFY(uploads.canUploadFile(feed));
        // With no context at all the answer must be no, even for a feed that has a server.
        QVERIFY(!DescriptionUploads({}).canUploadFile(feed));
        // The library manager and the log without the queue are still not enough to allow an
        // upload.
        QVERIFY(!DescriptionUploads({m_fixture->libraryManager.get(), m_fixture->log.get()}).canUploadFile(feed));
        // A folder is refused before any sheet.
        QVERIFY(!uploads.uploadFile(m_window, QUrl::fromLocalFile(m_fixture->siteFolder), feed, {}));
        QVERIFY(uploads.uploadSheet() == nullptr);

        auto* description = new NVLItemDescriptionTextViewController(m_services.services(), item, m_window);
        m_window->setCentralWidget(description);
        QList<UploadTag::Upload> inserted;
        QVERIFY(uploads.uploadFile(description->textView(), QUrl::fromLocalFile(file), feed,
                                   [&](const UploadTag::Upload& upload) {
                                       // Recorded before the check below, because a failing
                                       // QVERIFY returns only from this lambda. The wait further
                                       // down then still ends, and the failure is reported.
                                       inserted.append(upload);
                                       QVERIFY(description->insertTagForFileUpload(upload).has_value());
                                   }));
        NVLHTMLUploadWindowController* sheet = uploads.uploadSheet();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // A picture goes into the images folder, on the feed's server here.
        QCOMPARE(sheet->serverKind(), quint64(0));
        QCOMPARE(sheet->serverPathField()->text(), QStringLiteral("images"));
        // Id 2 is the server kind whose folder the next test finds in the image settings. For this
        // picture that choice must be disabled.
        QVERIFY(!sheet->serverChoice()->button(2)->isEnabled());
        // Read from the sheet and not spelled out, since the proposed server name may differ from
        // "Harbour Map.png". The address, file and tag checks below all build on this value.
        const QString name = sheet->serverFilenameField()->text();
        QVERIFY(!name.isEmpty());
        QCOMPARE(sheet->previewLabel()->text(), QStringLiteral("https://example.com/images/") + name);
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        // Ends on success or on an error message, so a failed upload is reported by the next check
        // with its text and not as a bare timeout after ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(inserted.size() == 1 || (uploads.progressSheet() != nullptr &&
                                                          !uploads.progressSheet()->lastErrorMessage().isEmpty()),
                                 10000);
        // An empty message here means the wait ended through the first half of its condition, so
        // inserted holds one entry and first() below is valid.
        QCOMPARE(uploads.progressSheet()->lastErrorMessage(), QString());
        QCOMPARE(inserted.first().publishedURL.toString(), QStringLiteral("https://example.com/images/") + name);
        QVERIFY(QFile::exists(QDir(m_fixture->siteFolder).filePath(QStringLiteral("images/") + name)));
        // The src uses the name on the server, while the alt text comes from the local file:
        // "Harbour Map.png" without its extension and with its space kept.
        QCOMPARE(description->textView()->toPlainText(),
                 QStringLiteral("<img src=\"https://example.com/images/%1\" alt=\"Harbour Map\"/>").arg(name));
        QCOMPARE(NVLHTMLTag::recentImageTags(nvl::UserDefaults::standardUserDefaults()).size(), 1);
    }

    void otherFilesBecomeLinksAndCancelInsertsNothing()
    {
        NVLFeed* feed = feedPublishingIntoFilesFolder();
        QVERIFY(feed);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        const QString file = m_fixture->writeFile(QStringLiteral("local/talk.pdf"), "%PDF-1.4\n%%EOF\n");
        DescriptionUploads uploads(
            {m_fixture->libraryManager.get(), m_fixture->log.get(), &m_services.services().queue});
        auto* description = new NVLItemDescriptionTextViewController(m_services.services(), item, m_window);
        m_window->setCentralWidget(description);
        int insertions = 0;
        // Shared by both uploads in this test, so the count shows that the cancelled one added
        // nothing and the second added exactly one.
        const auto insert = [&](const UploadTag::Upload& upload) {
            ++insertions;
            QVERIFY(description->insertTagForFileUpload(upload).has_value());
        };
        QVERIFY(uploads.uploadFile(description->textView(), QUrl::fromLocalFile(file), feed, insert));
        NVLHTMLUploadWindowController* sheet = uploads.uploadSheet();
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->serverPathField()->text(), QStringLiteral("files"));
        // Another server brings its own folder; the same one again changes nothing.
        QVERIFY(QDir(m_fixture->siteFolder).mkpath(QStringLiteral("pictures")));
        // Set while the sheet is already open and without saving the library, yet the switch to
        // kind 2 below must show "pictures".
        feed->publishingSettings()->imageSettings()->setFileExportServerPathURL(
            QUrl::fromLocalFile(QDir(m_fixture->siteFolder).filePath(QStringLiteral("pictures"))));
        sheet->setServerKind(2);
        QCOMPARE(sheet->serverPathField()->text(), QStringLiteral("pictures"));
        sheet->setServerKind(0);
        QCOMPARE(sheet->serverPathField()->text(), QStringLiteral("files"));
        sheet->setServerKind(0);
        QCOMPARE(sheet->serverPathField()->text(), QStringLiteral("files"));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
        // Gives a late callback time to arrive; checked at once, a count of zero would prove
        // little.
        QTest::qWait(50);
        QCOMPARE(insertions, 0);

        // The same sheet again: the name can change before OK.
        QVERIFY(uploads.uploadFile(description->textView(), QUrl::fromLocalFile(file), feed, insert));
        QTRY_VERIFY(sheet->isVisible());
        // The sheet pointer from the first upload is still in use, so this also relies on the
        // sheet being reused and not rebuilt.
        sheet->serverFilenameField()->setText(QStringLiteral("harbour-talk.pdf"));
        QCOMPARE(sheet->previewServerURL().toString(), QStringLiteral("https://example.com/files/harbour-talk.pdf"));
        // Calls the upload directly instead of clicking OK as the other tests do.
        sheet->uploadFile();
        QTRY_VERIFY_WITH_TIMEOUT(insertions == 1, 10000);
        // The link text follows the edited name, not talk.pdf. Comparing the whole text also shows
        // that the cancelled round left nothing behind.
        QCOMPARE(description->textView()->toPlainText(),
                 QStringLiteral("<a href=\"https://example.com/files/harbour-talk.pdf\">harbour-talk.pdf</a>"));
        QVERIFY(QFile::exists(QDir(m_fixture->siteFolder).filePath(QStringLiteral("files/harbour-talk.pdf"))));
    }

    // The progress sheet's upload runs on the window's queue beside other panes' work: Cancel ends
    // the upload and leaves the rest queued.
    void cancelEndsOnlyTheSheetsUpload()
    {
        NVLFeed* feed = feedPublishingIntoFilesFolder();
        QVERIFY(feed);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        const QString file = m_fixture->writeFile(QStringLiteral("local/talk.pdf"), "%PDF-1.4\n%%EOF\n");
        nvl::OperationQueue& queue = m_services.services().queue;
        DescriptionUploads uploads({m_fixture->libraryManager.get(), m_fixture->log.get(), &queue});
        auto* description = new NVLItemDescriptionTextViewController(m_services.services(), item, m_window);
        m_window->setCentralWidget(description);
        int insertions = 0;
        // Held until Cancel was pressed, so that both are waiting on the queue.
        queue.setSuspended(true);
        // Atomic because the queue may run the block on another thread while the test reads the
        // flag from this one.
        std::atomic<bool> otherRan = false;
        const auto other = nvl::BlockOperation::create([&otherRan] { otherRan = true; });
        queue.addOperation(other);
        QVERIFY(uploads.uploadFile(description->textView(), QUrl::fromLocalFile(file), feed,
                                   [&](const UploadTag::Upload&) { ++insertions; }));
        NVLHTMLUploadWindowController* sheet = uploads.uploadSheet();
        QTRY_VERIFY(sheet->isVisible());
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        // progressSheet() can still be null just after the click, so the pointer is tested before
        // its visibility.
        QTRY_VERIFY(uploads.progressSheet() != nullptr && uploads.progressSheet()->isVisible());
        NVLUploadFileProgressWindowController* progress = uploads.progressSheet();
        // Holding a shared pointer keeps the operation alive after the sheet closes, so
        // isCancelled() can still be asked below.
        const std::shared_ptr<NVLFileUploadOperation> upload = progress->operation();
        QVERIFY(upload);
        // Both operations must sit on the same queue, otherwise the other one surviving Cancel
        // would show nothing.
        QCOMPARE(progress->operationQueue(), &queue);
        auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("cancel"));
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTRY_VERIFY(!progress->isVisible());
        QVERIFY(upload->isCancelled());
        QVERIFY(!other->isCancelled());
        // Only now may anything run. The block has to finish, while the cancelled upload must
        // leave the queue without publishing.
        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(otherRan);
        // Waiting on the queue does not process this thread's events, so a queued completion could
        // only reach the callback during this pause.
        QTest::qWait(50);
        QCOMPARE(insertions, 0);
        QVERIFY(!QFile::exists(QDir(m_fixture->siteFolder).filePath(QStringLiteral("files/talk.pdf"))));
    }

    // The file's name is the link's text in every editing mode: the source editors take it as
    // markup, Rich Text as text; either way the stored description escapes it once.
    void linkTextIsEscaped_data()
    {
        // The numbers go straight to setItemEditingMode(), and the test body treats 3, Rich Text,
        // as the special case.
        QTest::addColumn<int>("mode");
        QTest::newRow("automatic line breaks") << 0;
        QTest::newRow("HTML") << 1;
        QTest::newRow("Markdown") << 2;
        QTest::newRow("Rich Text") << 3;
    }

    void linkTextIsEscaped()
    {
        QFETCH(int, mode);
        NVLFeed* feed = feedPublishingIntoFilesFolder();
        QVERIFY(feed);
        // Set before the item and the description controller are created, so both start out in the
        // row's mode.
        feed->settings()->setItemEditingMode(mode);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        // The name mixes spaces, an ampersand, angle brackets and a hash, so that cleaning the
        // name for the server and escaping it for HTML can be told apart.
        const QString file =
            m_fixture->writeFile(QStringLiteral("local/Talk Notes & <draft> #1.pdf"), "%PDF-1.4\n%%EOF\n");
        DescriptionUploads uploads(
            {m_fixture->libraryManager.get(), m_fixture->log.get(), &m_services.services().queue});
        auto* description = new NVLItemDescriptionTextViewController(m_services.services(), item, m_window);
        m_window->setCentralWidget(description);
        int insertions = 0;
        QVERIFY(uploads.uploadFile(description->editor(), QUrl::fromLocalFile(file), feed,
                                   [&](const UploadTag::Upload& upload) {
                                       ++insertions;
                                       QVERIFY(description->insertTagForFileUpload(upload).has_value());
                                   }));
        NVLHTMLUploadWindowController* sheet = uploads.uploadSheet();
        QTRY_VERIFY(sheet->isVisible());
        // The proposed name keeps its angle brackets.
        QVERIFY(sheet->serverFilenameField()->text().contains(QStringLiteral("<draft>")));
        QTest::mouseClick(sheet->okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(insertions == 1, 10000);
        // The source editors show markup, so the escaped form must be visible in their text. Rich
        // Text is checked only through the stored description.
        if (mode != 3) {
            const QString text = description->textView()->toPlainText();
            QVERIFY2(text.contains(QStringLiteral("&lt;draft&gt;")) && !text.contains(QStringLiteral("<draft>")),
                     qPrintable(text));
        }
        // Writes the editor's content to the item; descriptionText() is read only after this has
        // succeeded.
        QVERIFY(description->commitEditing());
        const QString stored = item->descriptionText();
        // Escaped once, the end of the name reads "&lt;draft&gt;_1.pdf", the space and hash having
        // become one underscore. A second escaping would turn "&lt;" into "&amp;lt;", which the
        // ban on "&amp;" catches; the name's own ampersand must not appear either.
        QVERIFY2(stored.contains(QStringLiteral("&lt;draft&gt;_1.pdf")) && !stored.contains(QStringLiteral("&amp;")) &&
                     !stored.contains(QStringLiteral("<draft>")),
                 qPrintable(stored));
    }
};

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestDescriptionUpload)
#include "tst_descriptionupload.moc"
