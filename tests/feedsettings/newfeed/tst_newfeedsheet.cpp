// The new-feed sheet, the first-run sheet and the download and reload sheets on the real library
// window, offscreen: keys and clicks on the real widgets, the library before and after, and the
// sheets' pictures for a reviewer (build/<preset>/screenshots/, 1280×800, Fusion, DejaVu fonts).

#include "../../app/ApplicationLauncher.h"

#include "app/NVLLibraryController.h"
#include "app/NVLSidebarController.h"
#include "cloud/NVLCloudOperation.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "feedsettings/newfeed/NVLChooseNewFeedKindViewController.h"
#include "feedsettings/newfeed/NVLDownloadFeedPanel.h"
#include "feedsettings/newfeed/NVLFirstRunNewFeedController.h"
#include "feedsettings/newfeed/NVLNewFeedWindowController.h"
#include "feedsettings/newfeed/NVLNewSparkleFeedViewController.h"
#include "feedsettings/newfeed/NVLNewStandardFeedOverviewController.h"
#include "feedsettings/newfeed/NVLNewStandardFeedViewController.h"
#include "feedsettings/newfeed/NVLReloadFeedPanel.h"
#include "feedsettings/settings/NVLFeedSparkleSettingsViewController.h"
#include "feedsettingscore/NewFeedKinds.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLCollectionView.h"
#include "widgets/NVLFieldErrorButton.h"
#include "widgets/NVLToolbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>

using LibraryWindowCommands::Command;

namespace {

// Tells whether a picture came out as one colour, the sign of a sheet that never painted. It
// compares every seventh pixel in both directions with the top left one and stops at the first
// difference, so a 1280×800 picture costs at most 183 × 115 looks. A detail that falls wholly
// between the sampled points is missed. The picture must not be empty, since pixel (0, 0) is read
// first.
bool isFlat(const QImage& picture)
{
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7) {
            if (picture.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// A sheet as it shows on its window (or on the sheet below it): centred below the toolbar, what is
// behind dimmed a little.
QImage sheetOnPicture(QImage picture, QWidget* sheet, int top)
{
    // Pending layout and paint events are handled first, so the grab shows the sheet as it stands
    // after the latest click or key.
    QCoreApplication::processEvents();
    const QImage front = sheet->grab().toImage();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    // Centred across, at a given height: a sheet 480 wide on a picture 1280 wide starts at x =
    // 400.
    const QPoint origin((picture.width() - front.width()) / 2, top);
    // The shadow is made of eight faint rectangles, drawn from the largest to the smallest. They
    // overlap, so it grows darker towards the sheet. At step 8 the rectangle reaches 8 pixels to
    // each side, 4 above and 16 below, which makes the shadow fall downwards.
    for (int step = 8; step > 0; --step) {
        painter.fillRect(QRect(origin, front.size()).adjusted(-step, -step / 2, step, step * 2), QColor(0, 0, 0, 6));
    }
    // Drawn after the shadow, whose rectangles also cover the area of the sheet itself.
    painter.drawImage(origin, front);
    painter.setPen(QColor(0, 0, 0, 70));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size.
    // Moving only the top left corner out by one therefore puts the line just outside the sheet on
    // all four sides.
    painter.drawRect(QRect(origin, front.size()).adjusted(-1, -1, 0, 0));
    // The painter has to let go of the image before the image is returned.
    painter.end();
    return picture;
}

// Takes the window's picture as the background for a sheet. The result can go into
// sheetOnPicture() again, which is how the alert is drawn on top of the sheet in standardFeed().
QImage sheetOnWindow(QWidget* window, QWidget* sheet, int top)
{
    QCoreApplication::processEvents();
    return sheetOnPicture(window->grab().toImage().convertToFormat(QImage::Format_ARGB32), sheet, top);
}

// The tests compare this count before and after a cancelled sheet to show that no feed was left
// behind.
qsizetype feedCount(NVLLibrary* library)
{
    return library->rootFolder()->allFeeds().size();
}

} // namespace

// Drives the real library window: each test launches the application through m_launcher, opens a
// sheet, works it with keys and clicks, and quits again. The tests depend on their order, because
// the library keeps its feeds from one launch to the next. The first two need it empty, the second
// leaves one feed in it, and the later ones build on the feeds already there. The sheets answer
// through the event loop, so results are mostly waited for and not read at once.
class NewFeedSheetTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher{20000};
    // Set in initTestCase(), before any test saves a picture.
    QDir m_screenshots;

    // A failed check here returns only from save(). The failure is recorded against the running
    // test, but the caller carries on with its next line.
    void save(const QImage& picture, const QString& name)
    {
        QVERIFY2(!isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_screenshots.filePath(name + QStringLiteral(".png"))));
    }

    // QRect::bottom() is the last row inside the rectangle, so one is added: a toolbar at y = 0
    // with a height of 40 has its bottom at 39, and the sheet starts at 40.
    static int sheetTop(NVLLibraryController* window) { return window->toolbar()->geometry().bottom() + 1; }

    // Looks for a sheet among the window's children until one is visible. A timeout is not
    // reported here: the pointer is what the last look found, null if there was no sheet, so
    // callers check it before they use it.
    static NVLNewFeedWindowController* waitForSheet(NVLLibraryController* window)
    {
        NVLNewFeedWindowController* sheet = nullptr;
        (void)QTest::qWaitFor([&] {
            sheet = window->findChild<NVLNewFeedWindowController*>();
            return sheet && sheet->isVisible();
        });
        return sheet;
    }

    // Finds a visible message box by its object name among all top-level widgets, while events
    // keep running. The pointer is set only for a box that shows, so it stays null after a
    // timeout.
    static QMessageBox* waitForAlert(const QString& name)
    {
        QMessageBox* box = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                    candidate && candidate->objectName() == name && candidate->isVisible()) {
                    box = candidate;
                }
            }
            return box != nullptr;
        });
        return box;
    }

    // Chooses a kind in the sheet the way a person does: the tile, then Return.
    static NVLNewStandardFeedViewController* chooseKind(NVLNewFeedWindowController* sheet, const QString& kind)
    {
        NVLChooseNewFeedKindViewController* chooser = sheet->chooser();
        chooser->selectKind(kind);
        // keyClick() delivers the key before it returns, and the editor is read on the next line,
        // so the sheet has to make its editor while it handles Return, not later.
        QTest::keyClick(chooser->collectionView(), Qt::Key_Return);
        // The appcast editor passes this cast too, as appcastFeed() shows by casting the result
        // further. With any other editor, or none, the pointer is null, the wait below runs to its
        // timeout and the caller gets null.
        auto* editor = qobject_cast<NVLNewStandardFeedViewController*>(sheet->editor());
        // The cross-fade has ended once the editor sits in the window's layout.
        (void)QTest::qWaitFor([sheet, editor] { return editor && sheet->layout()->indexOf(editor) >= 0; });
        return editor;
    }

    // Types at the cursor without clearing the field, so a caller that wants to replace a text
    // selects or clears it first.
    static void type(QWidget* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The folder comes from a macro that the build has to define. mkpath(".") then creates the
        // folder itself, with its parents, and succeeds if it is already there.
        m_screenshots.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        QVERIFY(m_screenshots.mkpath(QStringLiteral(".")));
    }

    // In the first run, Escape or Cancel in a feed's editor goes back to the kinds, the half-made
    // feed dropped; the application keeps running.
    void firstRunEditorCancelGoesBackToTheKinds_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("Cancel") << false;
    }

    void firstRunEditorCancelGoesBackToTheKinds()
    {
        QFETCH(bool, escape);
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        // The guard quits the application on every way out, including the early return of a failed
        // QVERIFY, so a failure here does not leave it running into the next test.
        const auto quitting = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        // Before any test gives the library a feed: the first run.
        QVERIFY(window->library()->rootFolder()->orderedChildren().isEmpty());
        NVLNewFeedWindowController* sheet = waitForSheet(window);
        QVERIFY(sheet && sheet->isFirstRun());
        // Stays -1 for as long as the sheet has not finished. Code 0 could not serve as the start
        // value, because it is the code for Quit in the first run.
        int code = -1;
        connect(sheet, &QDialog::finished, this, [&code](int result) { code = result; });
        NVLNewStandardFeedViewController* editor = chooseKind(sheet, NewFeedKinds::StandardRSS);
        QVERIFY(editor);
        // Turns null when the editor is deleted, which is how the test sees that the editor is
        // gone and not merely hidden.
        QPointer<NVLNewStandardFeedViewController> guard(editor);
        type(editor->overviewController()->titleField(), QStringLiteral("Half made"));
        if (escape) {
            // The key goes to the title field, which type() gave the focus, so this also shows
            // that a text field in the editor does not swallow Escape.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        }
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QTRY_COMPARE(sheet->currentViewController(), static_cast<QWidget*>(sheet->chooser()));
        QTRY_VERIFY(!guard);
        // No result was sent: going back to the kinds must not end the sheet, since a 0 would be
        // read as Quit.
        QCOMPARE(code, -1);
        QVERIFY(sheet->isVisible() && window->isVisible());
        QVERIFY(!sheet->feed());
        QVERIFY(window->library()->rootFolder()->orderedChildren().isEmpty());
        // The kinds work again: a new editor, a new feed.
        NVLNewStandardFeedViewController* again = chooseKind(sheet, NewFeedKinds::StandardRSS);
        QVERIFY(again && sheet->feed());
        // An empty title shows that this is a fresh feed and not the one with "Half made" typed
        // into it.
        QCOMPARE(sheet->feed()->channel()->title(), QString());
    }

    // An empty library opens with the first-run sheet; a save from elsewhere that gives the library
    // a feed ends it with 1005, also while an editor shows, and the half-made feed never arrives.
    void firstRunSheetEndsWhenTheLibraryGainsFeeds()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(1280, 800);
        QVERIFY(window->library()->rootFolder()->orderedChildren().isEmpty());
        NVLNewFeedWindowController* sheet = waitForSheet(window);
        QVERIFY(sheet);
        QVERIFY(sheet->isFirstRun());
        // In the first run the chooser is a subclass with the import, download and cloud progress
        // controls, so the cast fails if the sheet opened in its normal mode.
        auto* firstRun = qobject_cast<NVLFirstRunNewFeedController*>(sheet->chooser());
        QVERIFY(firstRun);
        QVERIFY(firstRun->actionButton(QStringLiteral("importFileButton"))->isEnabled());
        QVERIFY(firstRun->actionButton(QStringLiteral("downloadFeedButton"))->isEnabled());
        // Without an older library in its default place, only the chosen folder's import is offered.
        QPushButton* legacy = firstRun->actionButton(QStringLiteral("importLegacyLibraryButton"));
        QVERIFY(legacy->isEnabled());
        QVERIFY(legacy->menu());
        // The first entry is the library in its default place, disabled with its reason as the
        // tooltip; the second lets the user choose a folder and is always possible here.
        const QList<QAction*> legacyItems = legacy->menu()->actions();
        QCOMPARE(legacyItems.size(), 2);
        QVERIFY(!legacyItems.at(0)->isEnabled());
        QVERIFY(!legacyItems.at(0)->toolTip().isEmpty());
        QVERIFY(legacyItems.at(1)->isEnabled());
        QVERIFY(!firstRun->cloudProgress()->isVisible());
        QVERIFY(!firstRun->chooseButton()->isEnabled());
        // Home selects the first tile, as the walk of the real window does.
        QTest::keyClick(firstRun->collectionView(), Qt::Key_Home);
        QCOMPARE(firstRun->selectedKind(), NewFeedKinds::StandardRSS);
        QTest::keyClick(firstRun->collectionView(), Qt::Key_End);
        QCOMPARE(firstRun->selectedKind(), NewFeedKinds::SparkleAppcast);
        // The selection is cleared so that the picture below shows the sheet as it opens, with no
        // tile chosen.
        firstRun->collectionView()->clearSelection();
        // Escape does not quit from the first run: Quit says what it does.
        QTest::keyClick(firstRun->collectionView(), Qt::Key_Escape);
        QVERIFY(sheet->isVisible());
        save(sheetOnWindow(window, sheet, sheetTop(window)), QStringLiteral("new-feed-sheet-first-run"));

        // A library download of the cloud shows its progress, reported from the job's own thread,
        // in our words for the service, until the job ends.
        {
            // The operation gets a child context of the library's and an empty set of databases.
            // The test never queues the operation; it only uses its progress object.
            nvl::ManagedObjectContext scratch(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
            scratch.setParentContext(window->library()->managedObjectContext());
            auto fetch = std::make_shared<NVLFetchRecordChangesOperation>(nvl::cloud::CloudDatabases{}, &scratch,
                                                                          nvl::cloud::DatabaseScope::Private);
            firstRun->updateForCloudOperation(fetch);
            QVERIFY(firstRun->cloudProgress()->isVisible());
            nvl::OperationQueue job;
            // The block holds its own shared pointer to the operation. It reports the text and one
            // of four units done, as a running fetch would.
            job.addOperationWithBlock([fetch] {
                fetch->progress().setLocalizedDescription(QStringLiteral("Fetching changes from iCloud…"));
                fetch->progress().setTotalUnitCount(4);
                fetch->progress().setCompletedUnitCount(1);
            });
            // After this all three reports have been made, but the sheet may show them only once
            // the event loop runs, hence the QTRY checks that follow.
            job.waitUntilAllOperationsAreFinished();
            QTRY_COMPARE(firstRun->progressLabel()->text(), QStringLiteral("Fetching changes from Cloud Sync…"));
            // One unit of four is a quarter, which is 250 on a bar counted in thousandths.
            QTRY_COMPARE(firstRun->cloudProgress()->value(), 250);
            // Posted by hand with the operation as its sender, in place of the end of a real
            // download. Both the bar and its label have to disappear.
            nvl::NotificationCenter::defaultCenter().post(NVLCloudOperation::DidEndNotification, fetch.get());
            QTRY_VERIFY(!firstRun->cloudProgress()->isVisible());
            QVERIFY(!firstRun->progressLabel()->isVisible());
        }

        NVLNewStandardFeedViewController* editor = chooseKind(sheet, NewFeedKinds::StandardRSS);
        QVERIFY(editor);
        type(editor->overviewController()->titleField(), QStringLiteral("Half Made"));
        int code = -1;
        connect(sheet, &QDialog::finished, this, [&code](int result) { code = result; });

        // Another context of the library saves a feed into it.
        nvl::ManagedObjectContext* main = window->library()->managedObjectContext();
        // Changes made here stay in this child context until save() passes them to the main one.
        // To the sheet, the feed then seems to come from elsewhere.
        nvl::ManagedObjectContext other(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        other.setParentContext(main);
        // Objects belong to one context, so the library is looked up by its ID here. The new feed
        // goes into this context's copy of the root folder.
        auto* library = dynamic_cast<NVLLibrary*>(other.objectWithID(window->library()->objectID()));
        QVERIFY(library);
        auto* feed = other.insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(QStringLiteral("From the Cloud"));
        QVERIFY(library->rootFolder()->insertChild(feed, 0));
        QVERIFY(other.save());
        // The arriving feed ends the sheet by itself, although an editor with typed text is open.
        // The window reads 1005 as nothing to do.
        QTRY_COMPARE(code, 1005);
        QTRY_VERIFY(!window->findChild<NVLNewFeedWindowController*>());
        // Exactly one child: the feed saved above, with no trace of the feed from the editor.
        QCOMPARE(window->library()->rootFolder()->orderedChildren().size(), qsizetype(1));
        for (NVLFeed* kept : window->library()->rootFolder()->allFeeds()) {
            QVERIFY(kept->name() != QStringLiteral("Half Made"));
        }
        QVERIFY(m_launcher.quit(*delegate));
    }

    // New Feed: the chooser, the standard editor, the refused create and live validation after
    // it, cancel leaving the library as it was, then a create landing after the selected feed.
    void standardFeed()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(1280, 800);
        NVLLibrary* library = window->library();
        // A folder with two feeds; the first selected.
        auto* folder = library->managedObjectContext()->insertNewObject<NVLFolder>(NVLFolder::entityName());
        folder->setName(QStringLiteral("Harbour Town"));
        // Index 1 puts the folder after the feed that the first-run test left in the root.
        QVERIFY(library->rootFolder()->insertChild(folder, 1));
        QList<NVLFeed*> inFolder;
        for (const QString& name : {QStringLiteral("Ferry Updates"), QStringLiteral("Lighthouse Society")}) {
            auto* feed = library->managedObjectContext()->insertNewObject<NVLFeed>(NVLFeed::entityName());
            feed->channel()->setTitle(name);
            QVERIFY(folder->insertChild(feed, folder->orderedChildren().size()));
            inFolder.append(feed);
        }
        // Saved before the sheet opens, so that hasChanges() after the cancel can only point to
        // something the sheet left behind.
        QVERIFY(delegate->libraryController() && m_launcher.currentManager().saveLibrary());
        window->sidebarController()->reloadOutline();
        window->sidebarDidChangeSelectedFeed(inFolder.first());
        QCOMPARE(window->selectedFeed(), inFolder.first());
        const qsizetype before = feedCount(library);

        // Cancel, after a refused create, leaves the library unchanged.
        window->action(Command::NewFeed)->trigger();
        NVLNewFeedWindowController* sheet = waitForSheet(window);
        QVERIFY(sheet);
        QVERIFY(!sheet->isFirstRun());
        NVLChooseNewFeedKindViewController* chooser = sheet->chooser();
        QVERIFY(!chooser->chooseButton()->isEnabled());
        // Return and a double click with no tile selected make nothing.
        QTest::keyClick(chooser->collectionView(), Qt::Key_Return);
        QVERIFY(!sheet->feed());
        chooser->selectKind(NewFeedKinds::StandardRSS);
        QVERIFY(chooser->chooseButton()->isEnabled());
        save(sheetOnWindow(window, sheet, sheetTop(window)), QStringLiteral("new-feed-sheet-chooser"));
        // Kept to compare with the frame after the change of view, when the sheet has the size of
        // the editor.
        const QRect chooserFrame = sheet->geometry();
        NVLNewStandardFeedViewController* editor = chooseKind(sheet, NewFeedKinds::StandardRSS);
        QVERIFY(editor);
        // The window kept its top edge and its horizontal centre.
        QCOMPARE(sheet->geometry().top(), chooserFrame.top());
        // One pixel of tolerance, because the centre is a whole number and gets rounded when the
        // width changes between odd and even.
        QVERIFY(qAbs(sheet->geometry().center().x() - chooserFrame.center().x()) <= 1);
        QCOMPARE(sheet->feed()->settings()->feedType(), qint64(0));
        QCOMPARE(QApplication::focusWidget(), editor->initialFirstResponder());
        NVLNewStandardFeedOverviewController* overview = editor->overviewController();
        // Typing validates nothing before the first refused create.
        type(overview->linkField(), QStringLiteral("not a link"));
        // False means that live validation is still off. The same call returns true after the
        // refused create.
        QVERIFY(!editor->performLiveValidation());
        // isHidden() asks for the button's own state. isVisible() would also be false if a parent
        // were not showing, and would prove less.
        QVERIFY(overview->errorButton(QStringLiteral("title"))->isHidden());
        overview->linkField()->clear();
        overview->linkField()->setFocus();
        // One letter and a Backspace leave the field empty by way of real typing, not only through
        // a call to clear(), and still no error may show.
        QTest::keyClicks(overview->linkField(), QStringLiteral("x"));
        QTest::keyClick(overview->linkField(), Qt::Key_Backspace);
        save(sheetOnWindow(window, sheet, sheetTop(window)), QStringLiteral("new-feed-sheet-standard"));

        // Title, link and description are all empty, so the create is refused. The click has to
        // return while the alert is open for the next lines to run, so the alert must not block in
        // a loop of its own.
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("createButton")), Qt::LeftButton);
        QMessageBox* alert = waitForAlert(QStringLiteral("missingInformationAlert"));
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("The feed cannot be created, because some information is missing."));
        QVERIFY(sheet->isVisible());
        QVERIFY(editor->performLiveValidation());
        QVERIFY(!overview->errorButton(QStringLiteral("title"))->isHidden());
        // Two layers: the sheet is drawn on the window first, then the alert on that picture,
        // which dims both.
        save(sheetOnPicture(sheetOnWindow(window, sheet, sheetTop(window)), alert, sheetTop(window)),
             QStringLiteral("new-feed-missing-information-alert"));
        // Closing the alert leaves the sheet and its editor open, with live validation on from
        // here.
        alert->accept();
        // From now on the error buttons follow the typing.
        type(overview->titleField(), QStringLiteral("Harbour Notes"));
        QVERIFY(overview->errorButton(QStringLiteral("title"))->isHidden());
        // A link that is no absolute web address is refused as it is typed, as an enclosure's URL is.
        type(overview->linkField(), QStringLiteral("htp//my site"));
        QTRY_VERIFY(!overview->errorButton(QStringLiteral("link"))->isHidden());
        // The error is kept on the channel under the field's key, and the button only reflects it.
        QCOMPARE(sheet->feed()->channel()->errors().value(QStringLiteral("link")).toString(),
                 QStringLiteral("Link must be an absolute HTTP or HTTPS URL."));
        // type() would add to the refused text, so the whole text is selected and the typing
        // replaces it.
        overview->linkField()->selectAll();
        QTest::keyClicks(overview->linkField(), QStringLiteral("https://example.com/harbour/"));
        QTRY_VERIFY(overview->errorButton(QStringLiteral("link"))->isHidden());
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("cancelButton")), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(feedCount(library), before);
        // The feed lived in the sheet's own context, so a cancel must leave the library's context
        // without anything to save.
        QVERIFY(!library->managedObjectContext()->hasChanges());

        // A create that succeeds puts the feed right after the selected one in its folder.
        window->action(Command::NewFeed)->trigger();
        // The window's own pointer is waited for first, because waitForSheet() takes the first
        // sheet it finds among the window's children, and the cancelled one may still be there.
        QTRY_VERIFY(window->newFeedSheet() && window->newFeedSheet()->isVisible());
        sheet = waitForSheet(window);
        QVERIFY(sheet);
        editor = chooseKind(sheet, NewFeedKinds::StandardRSS);
        QVERIFY(editor);
        overview = editor->overviewController();
        type(overview->titleField(), QStringLiteral("Tide Tables"));
        type(overview->linkField(), QStringLiteral("https://example.com/tides/"));
        type(overview->descriptionField(), QStringLiteral("High and low water, every day."));
        int code = -1;
        connect(sheet, &QDialog::finished, this, [&code](int result) { code = result; });
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("createButton")), Qt::LeftButton);
        // Code 1 is the one the window reads as InsertCreatedFeed.
        QTRY_COMPARE(code, 1);
        NVLFeed* created = sheet->createdFeed();
        QVERIFY(created);
        // The created feed belongs to the library's context and no longer to the one the sheet
        // edited in.
        QCOMPARE(created->managedObjectContext(), library->managedObjectContext());
        QCOMPARE(created->channel()->title(), QStringLiteral("Tide Tables"));
        QCOMPARE(created->channel()->link(), QUrl(QStringLiteral("https://example.com/tides/")));
        QCOMPARE(created->settings()->itemEditingMode(), qint64(3));
        // The selected feed, Ferry Updates, is at 0, so the new one goes to 1 and Lighthouse
        // Society moves to 2.
        QCOMPARE(folder->orderedChildren().value(1), created);
        QCOMPARE(window->selectedFeed(), created);
        QVERIFY(!created->objectID().isNull());
        QVERIFY(m_launcher.quit(*delegate));
    }

    // The appcast kind: feed type 2 with its settings, created the same way.
    void appcastFeed()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(1280, 800);
        // Without a selection the insertion point is the top of the root folder, which the last
        // check of this test relies on.
        window->sidebarDidChangeSelectedFeed(nullptr);
        window->action(Command::NewFeed)->trigger();
        NVLNewFeedWindowController* sheet = waitForSheet(window);
        QVERIFY(sheet);
        NVLNewStandardFeedViewController* editor = chooseKind(sheet, NewFeedKinds::SparkleAppcast);
        QVERIFY(editor);
        QCOMPARE(editor->objectName(), QStringLiteral("newSparkleFeedView"));
        QCOMPARE(sheet->feed()->settings()->feedType(), qint64(2));
        QVERIFY(sheet->feed()->settings()->sparkleSettings());
        // The Settings tab's appcast pane edits the new feed, in the sheet's scratch context.
        auto* sparkle = qobject_cast<NVLNewSparkleFeedViewController*>(editor);
        QVERIFY(sparkle && sparkle->sparkleSettingsController());
        QCOMPARE(sparkle->sparkleSettingsController()->feed(), sheet->feed());
        QVERIFY(sparkle->sparkleSettingsController()->isVisibleTo(sheet));
        // Choosing another format validates nothing before the first create: no error shows.
        QComboBox* generation = sparkle->sparkleSettingsController()->generationPopUp();
        generation->setFocus();
        // Goes one entry down, or up if the last entry is the current one, so the key really
        // changes the choice whatever the default is.
        QTest::keyClick(generation, generation->currentIndex() + 1 < generation->count() ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(sheet->feed()->errors().isEmpty());
        for (const QWidget* button : sheet->findChildren<NVLFieldErrorButton*>()) {
            QVERIFY(!button->isVisible());
        }
        // Holds the value expected after the click, the opposite of the present one: if signatures
        // are on now, dsa is false. The test therefore does not depend on the default.
        const bool dsa = !sheet->feed()->settings()->sparkleSettings()->automaticallyGenerateDSASignatures();
        sparkle->sparkleSettingsController()->dsaSwitch()->click();
        QCOMPARE(sheet->feed()->settings()->sparkleSettings()->automaticallyGenerateDSASignatures(), dsa);
        NVLNewStandardFeedOverviewController* overview = editor->overviewController();
        type(overview->titleField(), QStringLiteral("Tidewatch Releases"));
        type(overview->linkField(), QStringLiteral("https://example.com/tidewatch/"));
        type(overview->descriptionField(), QStringLiteral("New versions of Tidewatch."));
        save(sheetOnWindow(window, sheet, sheetTop(window)), QStringLiteral("new-feed-sheet-appcast"));
        int code = -1;
        connect(sheet, &QDialog::finished, this, [&code](int result) { code = result; });
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("createButton")), Qt::LeftButton);
        QTRY_COMPARE(code, 1);
        NVLFeed* created = sheet->createdFeed();
        QVERIFY(created);
        QVERIFY(created->settings()->useSparkleExtension());
        // The setting changed in the sheet has to survive the move into the library.
        QCOMPARE(created->settings()->sparkleSettings()->automaticallyGenerateDSASignatures(), dsa);
        // Nothing selected: the top of the library.
        QCOMPARE(window->library()->rootFolder()->orderedChildren().value(0), created);
        QVERIFY(m_launcher.quit(*delegate));
    }

    // The download sheet takes the clipboard's web address; the reload sheet the feed's source.
    void downloadAndReloadSheets()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->resize(1280, 800);
        // Made with new and never deleted here, because the clipboard takes ownership of it in
        // setMimeData().
        auto* mimeData = new QMimeData;
        mimeData->setText(QStringLiteral("www.example.com/harbour/feed.xml"));
        QApplication::clipboard()->setMimeData(mimeData);
        window->action(Command::DownloadFeed)->trigger();
        QTRY_VERIFY(window->downloadFeedPanel() && window->downloadFeedPanel()->isVisible());
        NVLDownloadFeedPanel* download = window->downloadFeedPanel();
        // The text had no scheme. The panel shows the address after the prefill rule has put http:
        // in front.
        QCOMPARE(download->urlField()->text(), QStringLiteral("http://www.example.com/harbour/feed.xml"));
        save(sheetOnWindow(window, download, sheetTop(window)), QStringLiteral("download-feed-sheet"));
        QTest::keyClick(download->urlField(), Qt::Key_Escape);
        // The window forgets the download panel when it closes, while the reload panel below is
        // only hidden and its pointer stays valid.
        QTRY_VERIFY(!window->downloadFeedPanel());
        QVERIFY(!window->findChild<NVLNewFeedWindowController*>());

        // Any feed will do, so the loop simply keeps the last one. This test makes none itself and
        // relies on those that the earlier tests left in the library.
        NVLFeed* feed = nullptr;
        for (NVLFeed* candidate : window->library()->rootFolder()->allFeeds()) {
            feed = candidate;
        }
        QVERIFY(feed);
        // The source address is set before the feed is selected, so the reload commands and the
        // sheet's field have it to work with.
        feed->settings()->setSourceURL(QUrl(QStringLiteral("https://example.com/tidewatch/appcast.xml")));
        window->sidebarDidChangeSelectedFeed(feed);
        QVERIFY(window->action(Command::ReloadFeed)->isEnabled());
        QVERIFY(window->action(Command::ReloadFeedFromFile)->isEnabled());
        window->action(Command::ReloadFeed)->trigger();
        NVLReloadFeedPanel* reload = window->reloadFeedPanel();
        QTRY_VERIFY(reload->isVisible());
        QCOMPARE(reload->urlField()->text(), QStringLiteral("https://example.com/tidewatch/appcast.xml"));
        save(sheetOnWindow(window, reload, sheetTop(window)), QStringLiteral("reload-feed-sheet"));
        QTest::keyClick(reload->urlField(), Qt::Key_Escape);
        QTRY_VERIFY(!reload->isVisible());
        QVERIFY(m_launcher.quit(*delegate));
    }
};

// Written by hand in place of QTEST_MAIN, because the environment has to be set before the
// application object exists: Qt reads the platform and the scaling variables when it is
// constructed.
int main(int argc, char* argv[])
{
    // Declared before the application, so the temporary home is removed only after the application
    // object has been destroyed.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    usePrivateFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // With a scale of one and high-DPI scaling off, a window of 1280×800 gives a picture of
    // exactly that many pixels on any machine.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    // A fixed time zone keeps dates shown in the window from depending on the machine.
    qputenv("TZ", "UTC");
    QApplication application(argc, argv);
    // Style and font are fixed so that the pictures look alike on different desktops.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    NewFeedSheetTest test;
    // qExec() returns the number of failed tests, so zero tells the test runner that all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_newfeedsheet.moc"
