// The Settings tab's extension, weblog, ping service and WebSub hub panes on real widgets,
// offscreen: the switches ask through real alerts and put themselves back on Cancel, the Sparkle
// group follows its switch; the tables are as tall as their rows, add and remove rows with undo,
// and offer presets; the weblog form follows the posting switch and the selected feed.
#include "../ScreenshotFile.h"
#include "../WidgetTestServices.h"
#include "../model/LibraryTestFixture.h"

#include "feedsettings/framework/NVLFeedSectionHeaderViewController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/settings/NVLFeedExtensionsSettingsViewController.h"
#include "feedsettings/settings/NVLFeedPublishingEndpointPanes.h"
#include "feedsettings/settings/NVLFeedPublishingWeblogViewController.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "feedsettings/settings/NVLWeblogViewController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLWebSubHub.h"
#include "model/weblog/NVLWeblog.h"
#include "platform/foundation/UndoManager.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLTableView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

using nvl::feedsettings::FeedExtension;

namespace {

// Looks an alert up by object name and gives null while none is showing. The tests poll it with
// QTRY_VERIFY, so an alert that opens a few event loop turns after the click is still found.
QMessageBox* visibleAlert(const QString& name)
{
    // The second list also holds the top-level widgets, so a box can be met twice; that does no
    // harm, as the first match is returned.
    for (QWidget* widget : QApplication::topLevelWidgets() + QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Clicks the alert's button of that title.
void answer(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title) {
            // The name goes before the click: a box still closing can then not be taken by
            // visibleAlert() for the next alert of the same name. The click may also end the box,
            // so nothing touches it afterwards.
            box->setObjectName(QString());
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    // QFAIL records the failure and returns from this helper alone; the test that called it runs
    // on to its next line.
    QFAIL(qPrintable(QStringLiteral("No button ") + title));
}

// Clicks near the left edge instead of the centre. A layout may stretch a check box well past its
// text, and a click outside indicator and text does not toggle it: at 300 px wide with 90 px of
// content, the centre at 150 would miss while x = 4 hits.
void click(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

} // namespace

// Runs each test on a freshly opened store with two saved feeds and an empty undo stack. The tests
// build their own settings tab, drive it by mouse, keys or its models, and then compare the
// widgets with the model objects behind them.
class FeedSettingsPanesTest final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    // Set anew by init() before each test and not cleared by cleanup(), so they are valid just
    // while the store is open. The first feed starts with Media RSS on; the second is left as
    // inserted, which lets a test tell the two apart after switching.
    NVLFeed* m_first = nullptr;
    NVLFeed* m_second = nullptr;

    // Inserts into the current context without saving; init() saves both feeds together.
    NVLFeed* newFeed(const QString& title)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->channel()->setTitle(title);
        return feed;
    }

    // The cast is unchecked: the caller has to name the pane type that this section really holds,
    // since a wrong one gives undefined behaviour, not null.
    template <class Pane>
    Pane* pane(NVLFeedSectionViewController* section)
    {
        return static_cast<Pane*>(section->detailViewController());
    }

    // Asks the section again on each call, so a test can compare the result with an earlier
    // pointer to prove that the pane was kept across a change of feed.
    NVLFeedExtensionsSettingsViewController* extensions(NVLSettingsController& tab)
    {
        return static_cast<NVLFeedExtensionsSettingsViewController*>(tab.extensionsSection()->detailViewController());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fixture.setUp());
        // A static registration, done once for the whole run and before any pane is built.
        NVLValueTransformers::registerValueTransformers({});
    }

    void init()
    {
        QVERIFY(openStore(m_fixture));
        // Attaches the undo manager whose undo() and redo() the tests call, so that changes made
        // through the panes are recorded there.
        m_context->setUndoManager(m_undoManager.get());
        m_first = newFeed(QStringLiteral("First"));
        m_second = newFeed(QStringLiteral("Second"));
        // The flag comes first, then the update that brings the feed's objects in line with it:
        // the switch test expects mediaAttributes() to exist from the start.
        m_first->settings()->setUseMediaExtension(true);
        m_first->updateForFeedExtensions();
        m_context->processPendingChanges();
        QVERIFY(m_context->save());
        // Empties the stack after the set-up has been processed and saved. Otherwise an undo() in
        // a test could reach back into the making of the feeds.
        m_undoManager->removeAllActions();
    }

    // The tabs are locals of the test functions, so they are gone before the store closes, even
    // when a failed check returns early.
    void cleanup() { closeStore(); }

    // Starts from Media RSS on and Sparkle off. Switching off goes through a question, switching
    // Sparkle on does not, and both directions are checked in the widgets as well as in the model.
    void extensionSwitchesAskAndFollowTheModel()
    {
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedExtensionsSettingsViewController* pane = extensions(tab);
        QCheckBox* media = pane->button(FeedExtension::MediaRSS);
        QCheckBox* sparkle = pane->button(FeedExtension::Sparkle);
        QVERIFY(media->isChecked());
        QVERIFY(!tab.generalHeader()->isHidden());
        saveScreenshot(tab, QStringLiteral("settings-tab-general"));

        // Off asks; Cancel puts the switch back and changes nothing.
        click(media);
        QMessageBox* box = nullptr;
        // The assignment sits inside the macro so that the lookup is repeated until it yields a
        // box; the extra parentheses mark it as an assignment, not a comparison.
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("disableExtensionAlert"))));
        QCOMPARE(box->text(), QStringLiteral("Are you use you want to disable Media RSS?"));
        QCOMPARE(box->informativeText(), QStringLiteral("All Media RSS information will be removed from the feed."));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Disable"));
        saveScreenshot(*box, QStringLiteral("disable-extension-alert"));
        answer(box, QStringLiteral("Cancel"));
        QTRY_VERIFY(media->isChecked());
        // The flag and the object are both checked: restoring the tick alone would not show that
        // Cancel left the feed's data untouched.
        QVERIFY(m_first->settings()->useMediaExtension());
        QVERIFY(m_first->mediaAttributes());
        // Disable: the objects go, as one undo step; undo brings the switch back.
        click(media);
        // Can find just the second alert, as answer() took the name from the first.
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("disableExtensionAlert"))));
        answer(box, QStringLiteral("Disable"));
        QTRY_VERIFY(!media->isChecked());
        QVERIFY(!m_first->mediaAttributes());
        // A single undo() has to restore both the flag and the media object. Were they two steps,
        // one of the two checks below would fail.
        m_undoManager->undo();
        m_context->processPendingChanges();
        QTRY_VERIFY(media->isChecked());
        QVERIFY(m_first->mediaAttributes());

        // On takes effect at once, and shows the appcast group.
        QVERIFY(tab.sparkleHeader()->isHidden());
        // No QTRY after this click: enabling Sparkle asks nothing, so flag, tick and the appcast
        // group must be in place when the click returns.
        click(sparkle);
        QVERIFY(m_first->settings()->useSparkleExtension());
        QVERIFY(sparkle->isChecked());
        QVERIFY(!tab.sparkleHeader()->isHidden());
        QVERIFY(!tab.sparkleSection()->view()->isHidden());

        // A change made elsewhere shows at once; another feed shows its own switches.
        m_first->settings()->setUseDublinCoreExtension(true);
        QTRY_VERIFY(pane->button(FeedExtension::DublinCore)->isChecked());
        tab.setSelectedFeed(m_second);
        // The pane is reused, so the button pointers fetched for the first feed stay valid and now
        // show the second feed's state. That feed has neither Media RSS nor Dublin Core on, so
        // both must read unticked.
        QCOMPARE(extensions(tab), pane);
        QVERIFY(!media->isChecked());
        QVERIFY(!pane->button(FeedExtension::DublinCore)->isChecked());
    }

    // Follows a chain of two alerts: the offer of Podlove, then its confirmation with two image
    // switches, whose state has to reach the feed's image settings.
    void spotifyOffersPodloveWithItsAccessory()
    {
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_second);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        NVLFeedExtensionsSettingsViewController* pane = extensions(tab);
        NVLImagePublishingSettings* images = m_second->publishingSettings()->imageSettings();
        // Both settings are forced to false first, so finding them true at the end proves that the
        // accessory's switches were carried over.
        images->setUploadChapterImages(false);
        images->setMakeChapterImagesUniqueToEnclosure(false);
        click(pane->button(FeedExtension::Spotify));
        // Spotify is on before the question shows.
        QVERIFY(m_second->settings()->useSpotifyExtension());
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("offerPodloveAlert"))));
        answer(box, QStringLiteral("Enable"));
        // Both alerts have a button titled Enable; the object names keep the test from answering
        // the wrong one.
        QTRY_VERIFY((box = visibleAlert(QStringLiteral("enablePodloveAlert"))));
        auto* accessory = box->findChild<NVLEnablePodloveAccessoryView*>();
        QVERIFY(accessory);
        QVERIFY(!accessory->uploadChapterImages());
        // Clicked near the left edge for the same reason as in click().
        QTest::mouseClick(accessory->uploadChapterImagesSwitch(), Qt::LeftButton, {},
                          QPoint(4, accessory->uploadChapterImagesSwitch()->height() / 2));
        QTest::mouseClick(accessory->makeImageFilenamesUniqueSwitch(), Qt::LeftButton, {},
                          QPoint(4, accessory->makeImageFilenamesUniqueSwitch()->height() / 2));
        saveScreenshot(*box, QStringLiteral("enable-podlove-alert"));
        answer(box, QStringLiteral("Enable"));
        // Waits for the pane to show Podlove before reading the model, since the alert's answer
        // may be handled after the click returns.
        QTRY_VERIFY(pane->button(FeedExtension::Podlove)->isChecked());
        QVERIFY(m_second->settings()->usePodloveExtension());
        QVERIFY(images->uploadChapterImages());
        QVERIFY(images->makeChapterImagesUniqueToEnclosure());
        QVERIFY(pane->button(FeedExtension::Spotify)->isChecked());
    }

    void endpointTablesAreAsTallAsTheirRows()
    {
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto* pings = pane<NVLFeedPublishingPingServicesViewController>(tab.pingsSection());
        // Checks the model's consistency at each change for the rest of the test and reports
        // breaches as test failures. Adding, removing, undoing and changing feed must therefore
        // all send the right model signals. Declared after the tab, it is destroyed before it.
        QAbstractItemModelTester tester(pings->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        NVLTableView* table = pings->tableView();
        // The expected heights are built from these two. With a header of 24 and a row of 30, the
        // empty table must be 24 + 2 + 30 + 1 = 57 tall; with one real row of 30 it is 24 + 2 + 30
        // = 56, the extra 1 belonging to the empty case.
        const int header = table->horizontalHeader()->sizeHint().height();
        const int row = table->verticalHeader()->defaultSectionSize();
        // Empty: room for one row; nothing to remove.
        QCOMPARE(table->height(), header + 2 + row + 1);
        QVERIFY(!pings->removeControl()->isEnabled());

        // A preset: listed once, its menu item then disabled; removing the row enables it again.
        QMenu* menu = pings->presetsMenu();
        // Two presets are needed: the first is added, the second shows that other items stay
        // enabled.
        QVERIFY(menu->actions().size() >= 2);
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Ping-O-Matic"));
        menu->actions().first()->trigger();
        QCOMPARE(m_first->publishingSettings()->pingServices().size(), 1);
        // Kept so that isDeleted() can be asked after the row is removed; the list no longer holds
        // the object by then.
        NVLPingService* service = m_first->publishingSettings()->pingServices().first();
        QCOMPARE(service->url(), QUrl(QStringLiteral("http://rpc.pingomatic.com/")));
        QCOMPARE(service->method(), QStringLiteral("weblogUpdates.ping"));
        // The menu is not popped up in this test, so its items are brought up to date by hand
        // before their state is read.
        pings->validatePresetsMenu();
        QVERIFY(!menu->actions().first()->isEnabled());
        QVERIFY(menu->actions().at(1)->isEnabled());
        QCOMPARE(table->height(), header + 2 + table->rowHeight(0));
        QVERIFY(pings->removeControl()->isEnabled());
        tab.scrollArea()->ensureWidgetVisible(tab.webSubHubsSection()->view(), 0, 0);
        saveScreenshot(tab, QStringLiteral("settings-tab-ping-services"));
        // The test makes no selection of its own here: adding the preset has to leave Remove ready
        // to act on the new row.
        QTest::mouseClick(pings->removeControl(), Qt::LeftButton);
        QVERIFY(m_first->publishingSettings()->pingServices().isEmpty());
        QVERIFY(service->isDeleted());
        pings->validatePresetsMenu();
        QVERIFY(menu->actions().first()->isEnabled());
        // The restored preset stays as row 0 for what follows, which is why the next endpoint is
        // expected at row 1.
        m_undoManager->undo();
        m_context->processPendingChanges();
        QCOMPARE(pings->model()->rowCount(), 1);

        // A plain row is selected alone and its address edited; gopher: is refused, https taken.
        pings->addEndpoint();
        QCOMPARE(pings->model()->rowCount(), 2);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(table->selectionModel()->selectedRows().first().row(), 1);
        // Adding a row must open its address for editing and give the editor the focus. The cast
        // fails if the focus stayed on the table.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("gopher://example.com/"));
        // commitData is a protected slot of the item view, so it is called by name. It hands the
        // typed text to the model as the end of editing would, without depending on a key or a
        // focus change.
        QVERIFY(QMetaObject::invokeMethod(table, "commitData", Q_ARG(QWidget*, editor)));
        QVERIFY(!pings->errorLabel()->isHidden());
        QVERIFY(m_first->publishingSettings()->pingServices().at(1)->url().isEmpty());
        // Goes straight to the model with the edit role: column 0 holds the address, column 1 the
        // method.
        QVERIFY(pings->model()->setData(pings->model()->index(1, 0), QStringLiteral("https://ping.example.com/RPC2"),
                                        Qt::EditRole));
        QCOMPARE(m_first->publishingSettings()->pingServices().at(1)->url(),
                 QUrl(QStringLiteral("https://ping.example.com/RPC2")));
        // An empty method becomes the standard one.
        QVERIFY(pings->model()->setData(pings->model()->index(1, 1), QString(), Qt::EditRole));
        QCOMPARE(m_first->publishingSettings()->pingServices().at(1)->method(), NVLPingService::DefaultMethod);

        // Another feed: the same pane and table, that feed's rows.
        tab.setSelectedFeed(m_second);
        // The tester is still attached, so swapping the rows from two to none and back must also
        // be announced properly by the model.
        QCOMPARE(pane<NVLFeedPublishingPingServicesViewController>(tab.pingsSection()), pings);
        QCOMPARE(pings->model()->rowCount(), 0);
        tab.setSelectedFeed(m_first);
        QCOMPARE(pings->model()->rowCount(), 2);
    }

    void deleteRemovesTheSelectedHubsAndUndoBringsThemBack()
    {
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto* hubs = pane<NVLFeedPublishingWebSubViewController>(tab.webSubHubsSection());
        QAbstractItemModelTester tester(hubs->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Rows are appended through the model, so no editor opens and no typing is needed.
        for (const char* address : {"https://one.example/", "https://two.example/", "https://three.example/"}) {
            hubs->model()->appendEndpoint(QUrl(QString::fromLatin1(address)), {}, QStringLiteral("Add Hub"));
        }
        m_context->processPendingChanges();
        // Drops the three additions from the stack, leaving the deletion as the step that undo()
        // takes back.
        m_undoManager->removeAllActions();
        // A copy of the list, so the removed hubs can still be reached after the feed's own list
        // has shrunk.
        QList<NVLWebSubHub*> before = m_first->publishingSettings()->webSubHubs();
        QCOMPARE(before.size(), 3);
        NVLTableView* table = hubs->tableView();
        // Delete with nothing selected is the table's own key.
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(m_first->publishingSettings()->webSubHubs().size(), 3);
        // Two separate selections with Select, which adds to the selection, give rows 0 and 2 with
        // a gap. Deleting row 0 first would move the old row 2 to 1, so a removal that ignored the
        // shift would take the wrong hub; the one left must be the former row 1.
        table->selectionModel()->select(hubs->model()->index(0, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->selectionModel()->select(hubs->model()->index(2, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(m_first->publishingSettings()->webSubHubs(), QList<NVLWebSubHub*>{before.at(1)});
        QVERIFY(before.at(0)->isDeleted());
        QVERIFY(before.at(2)->isDeleted());
        QCOMPARE(hubs->model()->rowCount(), 1);
        QCOMPARE(table->height(), table->horizontalHeader()->sizeHint().height() + 2 + table->rowHeight(0));
        // One undo() has to bring back both hubs, and the redo() below has to remove both again,
        // so the deletion must be a single step.
        m_undoManager->undo();
        m_context->processPendingChanges();
        QCOMPARE(hubs->model()->rowCount(), 3);
        QCOMPARE(m_first->publishingSettings()->webSubHubs().size(), 3);
        m_undoManager->redo();
        m_context->processPendingChanges();
        QCOMPARE(hubs->model()->rowCount(), 1);
    }

    void weblogFormFollowsThePostingSwitchAndTheFeed()
    {
        // The weblogs get different names, and posting is on for the second feed alone. Form
        // visibility and name field then both tell which feed is shown.
        m_first->publishingSettings()->weblog()->setName(QStringLiteral("First Blog"));
        m_second->publishingSettings()->weblog()->setName(QStringLiteral("Second Blog"));
        m_second->publishingSettings()->setPostToWeblog(true);
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(1000, 760);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto* blog = pane<NVLFeedPublishingWeblogViewController>(tab.weblogSection());
        NVLWeblogViewController* form = blog->weblogController();
        // The field is fetched while the form is still hidden, so the form has to exist before
        // posting is switched on.
        auto* name = form->findChild<QLineEdit*>(QStringLiteral("name"));
        // Posting off: only the switch.
        QVERIFY(form->isHidden());
        click(blog->postSwitch());
        QVERIFY(m_first->publishingSettings()->postToWeblog());
        QVERIFY(!form->isHidden());
        QCOMPARE(form->weblog(), m_first->publishingSettings()->weblog());
        QCOMPARE(name->text(), QStringLiteral("First Blog"));
        QCOMPARE(form->passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(form->detectButton()->text(), QStringLiteral("Auto-Detect"));
        // A password typed goes to the weblog, never into the store.
        form->passwordField()->setFocus();
        QTest::keyClicks(form->passwordField(), QStringLiteral("s3cret"));
        // Leaving the field ends the editing, which is what passes the password to the weblog.
        QTest::keyClick(form->passwordField(), Qt::Key_Tab);
        QCOMPARE(m_first->publishingSettings()->weblog()->password(), QStringLiteral("s3cret"));
        // Either outcome is accepted: the field may be emptied once the password is taken, or go
        // on holding it.
        QVERIFY(form->passwordField()->text().isEmpty() || form->passwordField()->text() == QStringLiteral("s3cret"));
        // The labels line up with the other panes'.
        QCOMPARE(form->leadingAlignmentView()->parentWidget(), form);
        tab.scrollArea()->ensureWidgetVisible(tab.weblogSection()->view(), 0, 0);
        saveScreenshot(tab, QStringLiteral("settings-tab-blog"));

        // Another feed: the same form, that feed's weblog; an unsaved name went to the first.
        name->setFocus();
        // Selects the old name so that typing replaces it; otherwise the text would be added to
        // "First Blog".
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Renamed"));
        // The name field still has the focus and no Tab was sent, so changing feed must itself
        // commit the text, and to the old weblog. Lost text fails the check for "Renamed"; text
        // written to the new weblog fails the one for "Second Blog".
        tab.setSelectedFeed(m_second);
        QCOMPARE(blog->weblogController(), form);
        QCOMPARE(m_first->publishingSettings()->weblog()->name(), QStringLiteral("Renamed"));
        QCOMPARE(form->weblog(), m_second->publishingSettings()->weblog());
        QCOMPARE(name->text(), QStringLiteral("Second Blog"));
        QVERIFY(!form->isHidden());
        // Changed in the model, not by the switch, and checked without waiting: the form has to
        // follow at once.
        m_second->publishingSettings()->setPostToWeblog(false);
        QVERIFY(form->isHidden());
    }

    void everyGroupShows()
    {
        // The flags are set before the tab exists, so this covers building the groups already
        // shown, where the switch test reveals one by clicking.
        m_first->settings()->setUseSparkleExtension(true);
        m_first->settings()->setUsePodcastIndexExtension(true);
        m_first->updateForFeedExtensions();
        m_first->publishingSettings()->setPostToWeblog(true);
        NVLSettingsController tab(nullptr, widgetTestServices());
        tab.resize(1280, 800);
        tab.setSelectedFeed(m_first);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // The whole stack in one picture: the scroll area's content at its full height.
        QWidget* content = tab.scrollArea()->widget();
        // Keeps the viewport's width, so the layout is the one on screen, but takes the full
        // preferred height, so the picture includes what scrolling would hide.
        content->resize(tab.scrollArea()->viewport()->width(), content->sizeHint().height());
        saveScreenshot(*content, QStringLiteral("settings-tab-all-groups"));
        // One label column from the extensions to the blog.
        const int column = extensions(tab)->labelColumnLayout()->columnMinimumWidth(0);
        // An unset column has a minimum width of 0; without this check two panes that were never
        // aligned would pass as 0 == 0.
        QVERIFY(column > 0);
        QCOMPARE(pane<NVLFeedPublishingWeblogViewController>(tab.weblogSection())
                     ->labelColumnLayout()
                     ->columnMinimumWidth(0),
                 column);
    }
};

// Supplies main() with a QApplication. Nothing has to be prepared before it here, unlike in a test
// that must change the environment first.
QTEST_MAIN(FeedSettingsPanesTest)
#include "tst_feedsettingspanes.moc"
