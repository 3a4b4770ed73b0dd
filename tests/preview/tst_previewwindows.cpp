// The preview pane where the application shows it: beside the items list of the library window
// (selected with the list's keys) and in an item window, in the real web engine, offscreen.
#include "WebEngineTestSetup.h"
#include "app/ApplicationLauncher.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "appcore/LibraryWindowCommands.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "preview/NVLPreviewController.h"
#include "preview/NVLPreviewWebView.h"
#include "preview/NVLStandardPreviewController.h"
#include "preview/PreviewWebEngine.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLoggingCategory>
#include <QWebEngineScript>
#include <QtTest>

using LibraryWindowCommands::Command;

namespace {

// Turns the asynchronous script call into a plain return value: the event loop runs until the
// callback has set done. A page without a body gives an empty string.
QString pageText(NVLPreviewWebView* view)
{
    QString text;
    bool done = false;
    // The script runs in the application's own world, apart from the page's scripts, but reads the
    // same document.
    view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
                                    text = value.toString();
                                    done = true;
                                });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return text;
}

// The pane's HTML preview once its page shows the text.
bool showsPage(NVLPreviewController* pane, const QString& text)
{
    // The order of the conditions matters. A missing child is caught before its web view is
    // touched, and the text is asked for only after loading has ended. The whole condition is
    // tried again until it holds or ten seconds have passed.
    return QTest::qWaitFor(
        [&] {
            NVLStandardPreviewController* child = pane->standardController();
            return child && pane->currentController() == child && !child->webView()->isLoading() &&
                   pageText(child->webView()).contains(text);
        },
        10000);
}

} // namespace

// One launched application serves both tests. initTestCase puts a feed into its library, the tests
// show that feed's items in the library window and in an item window, and cleanupTestCase quits
// the application.
class TestPreviewWindows final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        m_delegate = m_launcher.launch();
        QVERIFY(m_delegate);
        NVLLibraryController* window = m_delegate->libraryController();
        // A fixed size gives the picture saved later the same dimensions on each run.
        window->setGeometry(0, 0, 1280, 800);
        NVLLibrary* library = window->library();
        QFile file(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const nvl::Result<NVLFeed*> feed =
            NVLFeedXMLReader::feedWithData(file.readAll(), library->managedObjectContext());
        // The result is checked before it is dereferenced below, since QVERIFY leaves the function
        // on failure.
        QVERIFY(feed);
        QVERIFY(library->rootFolder()->insertChild(*feed, 0));
        QVERIFY(m_launcher.currentManager().saveLibrary());
        m_feed = *feed;
    }

    void cleanupTestCase()
    {
        // Qt Test calls this slot even when initTestCase has failed, so the delegate may still be
        // null.
        if (m_delegate) {
            QVERIFY(m_launcher.quit(*m_delegate));
        }
    }

    // The list's keys move the selection; the pane beside it follows with each item's page.
    void itemsTabShowsTheSelectedItem()
    {
        NVLLibraryController* window = m_delegate->libraryController();
        // The feed is chosen first, then the items view; the pane must have that feed before an
        // item is selected.
        window->sidebarDidChangeSelectedFeed(m_feed);
        window->action(Command::ShowItemsView)->trigger();
        NVLItemsController* items = window->itemsController();
        auto* pane = window->findChild<NVLPreviewController*>(QStringLiteral("itemsPreview"));
        QVERIFY(pane);
        QCOMPARE(pane->feed(), m_feed);
        items->selectItems(m_feed->items().mid(0, 1));
        QVERIFY(showsPage(pane, QStringLiteral("High water at seven.")));
        items->listView()->setFocus();
        QTest::keyClick(items->listView(), Qt::Key_Down);
        // Down has to move the selection, not extend it. One selected item also makes first()
        // below valid.
        QCOMPARE(items->selectedItems().size(), qsizetype(1));
        // The expected text is the item's own description, so that description must be free of
        // markup to match the page's visible text.
        QVERIFY(showsPage(pane, items->selectedItems().first()->descriptionText()));
        QTest::keyClick(items->listView(), Qt::Key_Up);
        QVERIFY(showsPage(pane, QStringLiteral("High water at seven.")));
        const QImage picture =
            stablePicture(window, [&] { return !pane->standardController()->webView()->isLoading(); });
        QVERIFY(!picture.isNull());
        QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // Saving an image does not create folders, so the folder itself is made first.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QVERIFY(picture.save(folder.filePath(QStringLiteral("library-window-items-preview.png"))));
    }

    // The item window's Show Preview puts the same preview of its item in the form's place.
    void itemWindowShowsItsItem()
    {
        NVLFeedItem* item = m_feed->items().first();
        m_delegate->itemWindowManager()->openWindowForItem(item);
        NVLItemWindowController* opened = m_delegate->itemWindowManager()->windowControllerForItem(item, false);
        QVERIFY(opened);
        opened->setPreviewVisible(true);
        auto* pane = opened->findChild<NVLPreviewController*>(QStringLiteral("itemPreview"));
        QVERIFY(pane);
        QVERIFY(showsPage(pane, QStringLiteral("High water at seven.")));
        opened->setPreviewVisible(false);
        opened->close();
    }

private:
    ApplicationLauncher m_launcher{20000};
    // Declared after the launcher, so it is destroyed before it.
    std::unique_ptr<NVLAppDelegate> m_delegate;
    NVLFeed* m_feed = nullptr;
};

// The order is fixed: Qt reads the platform and scaling variables while the application object is
// built, and Qt WebEngine accepts custom URL schemes only before that. The temporary home is
// declared first so that its folder is removed after the application object has gone.
int main(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    usePrivateFolders(home);
    useWebEngineTestSettings(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("TZ", "UTC");
    PreviewWebEngine::registerSchemes();
    QApplication application(argc, argv);
    // A fixed style and font keep the saved picture from following the desktop's settings.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    TestPreviewWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_previewwindows.moc"
