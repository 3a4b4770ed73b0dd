/*
 * Drives the running application with mouse, key and wheel events, then compares what the widgets
 * show with what the model objects hold. Qt Test calls init before a test function, and before
 * each data row of one that has rows, and cleanup after it; m_window and m_feed are valid only
 * between the two. The tests reach a tab by its keyboard shortcut, open optional sections through
 * the Editor menu, scroll the control into sight and only then click or type, since events go to
 * positions on the screen. Some starting states are set straight on the model and saved before the
 * tab is used. Layout, pop-ups and saves finish in the event loop, so many checks poll with QTRY
 * macros.
 */
#include "ApplicationLauncher.h"

#include "app/NVLLibraryController.h"
#include "appcore/LibraryWindowCommands.h"
#include "feedsettings/content/NVLFeedChannelDetailPanes.h"
#include "feedsettings/content/NVLFeedController.h"
#include "feedsettings/content/NVLFeedListPanes.h"
#include "feedsettings/framework/NVLFeedSectionViewController.h"
#include "feedsettings/podcast/NVLPodcastIndexPanes.h"
#include "feedsettings/publishing/NVLFeedPublishingPanes.h"
#include "feedsettings/publishing/NVLPublishSetupController.h"
#include "feedsettings/servers/NVLServerDetailsViewController.h"
#include "feedsettings/servers/NVLServerViewController.h"
#include "feedsettings/settings/NVLFeedPublishingEndpointPanes.h"
#include "feedsettings/settings/NVLSettingsController.h"
#include "feedsettingscore/FeedSectionRules.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLTableView.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

using LibraryWindowCommands::Command;
using nvl::feedsettings::FeedSectionCommand;

namespace {

// A person's pace: the library's save, half a second after an edit, lands while they type.
constexpr int KeyDelay = 60;

// A table of the Feed or the Settings tab, as the person reaches it.
struct Table {
    // Both pointers stay null when table() gives up early, so a test checks them before use. The
    // table and its button belong to the pane, not to this struct.
    NVLTableView* view = nullptr;
    QToolButton* add = nullptr;
    // The stored value of a column's key in a row.
    std::function<QString(int row, const QString& key)> stored;
};

} // namespace

// The Feed and Settings tabs in the running application, typed into and scrolled as a person does:
// what is typed into a table's cells is what is stored, although the library saves while the
// person types, and a wheel turned over a pop-up while scrolling the tab changes no setting.
class TestSettingsEditing final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void typedCellsKeepEveryKeyAcrossASave_data();
    void typedCellsKeepEveryKeyAcrossASave();
    void wheelOverAnUnfocusedPopUpScrollsTheTab_data();
    void wheelOverAnUnfocusedPopUpScrollsTheTab();
    void cloudProtocolShowsNoneUntilOneIsChosen();
    void assetFolderFollowsTheFeedsUntilOneIsTyped();
    void optionsSheetGrowsForItsWarning();
    void secretFieldFollowsThePublishSetup_data();
    void secretFieldFollowsThePublishSetup();

private:
    // Searched for at each call instead of being kept, because the window is a new one after each
    // init.
    NVLFeedController* feedTab() const { return m_window->findChild<NVLFeedController*>(); }
    NVLSettingsController* settingsTab() const { return m_window->findChild<NVLSettingsController*>(); }

    // Opens the menu bar's Editor menu and clicks the item of the command.
    void chooseEditorMenuItem(QAction* item)
    {
        // The QVERIFY and QTRY macros return from the function they stand in, so this helper has
        // to return void. A failure here is recorded, but the calling code still goes on with its
        // next line.
        QMenuBar* bar = m_window->menuBar();
        // The Editor menu comes with the Feed tab.
        QTRY_VERIFY(m_window->editorMenuAction()->isVisible() &&
                    !bar->actionGeometry(m_window->editorMenuAction()).isEmpty());
        // The bar and the menu are clicked at the middle of the action's geometry, in the
        // coordinates of the widget that draws it, because a QAction has no widget of its own to
        // click.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(m_window->editorMenuAction()).center());
        QMenu* menu = m_window->editorMenuAction()->menu();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        // An open menu takes the mouse and the keys for itself, so the next step must not start
        // before it has closed.
        QTRY_VERIFY(!menu->isVisible());
    }

    // Shows the tab with its keyboard shortcut, then the table, with its section where it has to
    // be shown first.
    Table table(const QString& name)
    {
        // A function that returns a value can't use QVERIFY, so a failed save is reported by
        // returning this still empty Table, which the caller's check of view and add turns into a
        // failure.
        Table found;
        if (name == u"funding") {
            // A podcast of the Podcast Index, whose entries are validated with the feed at each save.
            m_feed->settings()->setUsePodcastsExtension(true);
            // Both flags are set before updateForFeedExtensions is called, so that it sees the two
            // together, and the save comes before the tab is asked for the funding pane.
            m_feed->settings()->setUsePodcastIndexExtension(true);
            m_feed->updateForFeedExtensions();
            if (!m_launcher.currentManager().saveLibrary()) {
                return found;
            }
        }
        if (name == u"categories" || name == u"stylesheets" || name == u"funding") {
            QTest::keyClick(m_window, Qt::Key_1, Qt::ControlModifier);
            // The initializer calls all three pane getters whichever name was asked for. A name
            // missing from the hash would give a null pane, so a table added to the condition
            // above needs an entry here as well.
            const QHash<QString, std::pair<NVLFeedObjectTableViewController*, FeedSectionCommand>> panes{
                {u"categories"_qs, {feedTab()->categoriesPane(), FeedSectionCommand::ToggleFeedCategories}},
                {u"stylesheets"_qs, {feedTab()->stylesheetsPane(), FeedSectionCommand::ToggleStylesheets}},
                {u"funding"_qs, {feedTab()->podcastIndexFundingPane(), FeedSectionCommand::TogglePodcastIndexFunding}}};
            NVLFeedObjectTableViewController* pane = panes.value(name).first;
            chooseEditorMenuItem(feedTab()->action(panes.value(name).second));
            // The object is looked up in the model at each call, so the same Table reads the value
            // before and after a save. It goes past the cell's text to the object's own value. The
            // pane is captured as a plain pointer and has to outlive the Table.
            found = {pane->tableView(), pane->addButton(), [pane](int row, const QString& key) {
                         return pane->model()->objectAt(row)->value(key).toString();
                     }};
            feedTab()->scrollArea()->ensureWidgetVisible(pane, 0, 0);
        } else {
            QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
            // Any name but "pings" that gets this far takes the hubs section, so a misspelt name
            // in a data row would test the hubs instead of failing.
            NVLFeedSectionViewController* section =
                name == u"pings" ? settingsTab()->pingsSection() : settingsTab()->webSubHubsSection();
            // The cast is unchecked: it holds only as long as both sections have an endpoints
            // controller as their detail view.
            auto* pane = static_cast<NVLFeedPublishingEndpointsViewController*>(section->detailViewController());
            found = {pane->tableView(), pane->addControl(), [pane](int row, const QString& key) {
                         return pane->model()->objectAtRow(row)->value(key).toString();
                     }};
            settingsTab()->scrollArea()->ensureWidgetVisible(pane, 0, 0);
        }
        // Lets pending layout and scrolling take effect before the caller works out where to
        // click.
        QCoreApplication::processEvents();
        return found;
    }

    // A notch of the wheel at the widget's middle, delivered to the window as the pointer's turn
    // is: to whatever is under that point.
    static void turnWheel(QWidget* over, int notches)
    {
        // The position is given twice, in window and in screen coordinates. Sending to the
        // window's handle leaves Qt to find the widget under the point and to pass an ignored
        // event on to its parents; an event sent straight to the pop-up would skip that search.
        QWidget* window = over->window();
        const QPoint middle = over->rect().center();
        // Qt counts wheel angles in eighths of a degree, and 120 is one notch of a common mouse.
        // Positive notches turn away from the person: a scroll bar's value goes down, and a
        // focused pop-up goes to the previous choice.
        QWheelEvent wheel(QPointF(over->mapTo(window, middle)), QPointF(over->mapToGlobal(middle)), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->windowHandle(), &wheel);
        QCoreApplication::processEvents();
    }

    // Declared before the delegate, so that it is destroyed after it.
    ApplicationLauncher m_launcher;
    std::unique_ptr<NVLAppDelegate> m_delegate;
    NVLLibraryController* m_window = nullptr;
    NVLFeed* m_feed = nullptr;
};

void TestSettingsEditing::init()
{
    m_delegate = m_launcher.launch();
    QVERIFY(m_delegate);
    m_window = m_delegate->libraryController();
    m_window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
    // Relies on the import leaving the new feed selected.
    m_feed = m_window->selectedFeed();
    QVERIFY(m_feed);
    QVERIFY(m_launcher.currentManager().saveLibrary());
    // The first launch offers a new feed; this person has just imported one.
    if (auto* sheet = m_window->findChild<QDialog*>(u"newFeedSheet"_qs); sheet && sheet->isVisible()) {
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->isVisible());
    }
    // Shortcuts and QApplication::focusWidget() work only with an active window, and the tests use
    // both from their first lines.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
}

void TestSettingsEditing::cleanup()
{
    // Cleanup also runs when init has failed, so there may be no delegate to quit. Otherwise the
    // application quits while the delegate is still alive, and the pointers into it are cleared
    // last.
    if (m_delegate) {
        QVERIFY(m_launcher.quit(*m_delegate));
    }
    m_delegate.reset();
    m_window = nullptr;
    m_feed = nullptr;
}

void TestSettingsEditing::typedCellsKeepEveryKeyAcrossASave_data()
{
    // Entry n of "typed" goes into column n and is read back under entry n of "keys", so the two
    // lists must have the same length and follow the order of the table's columns.
    QTest::addColumn<QString>("table");
    // What is typed into the new row's cells, one after the other with Tab between them.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("keys");

    // The last text of a row must take longer to type than the half second before the save. The
    // shortest here has 20 characters, which at 60 ms a key is at least 1200 ms; a text of 8 or
    // fewer could be finished in 480 ms and fail the test.
    QTest::newRow("categories") << u"categories"_qs << QStringList{u"Tides"_qs, u"urn:tides:domain:abc"_qs}
                                << QStringList{u"name"_qs, u"domain"_qs};
    QTest::newRow("stylesheets") << u"stylesheets"_qs << QStringList{u"https://harbour.example/styles/feed.xsl"_qs}
                                 << QStringList{u"href"_qs};
    QTest::newRow("ping services") << u"pings"_qs
                                   << QStringList{u"http://rpc.harbour.example/RPC2"_qs,
                                                  u"weblogUpdates.extendedPing"_qs}
                                   << QStringList{u"url"_qs, u"method"_qs};
    QTest::newRow("podcast funding") << u"funding"_qs
                                     << QStringList{u"Harbour Hour Patrons"_qs,
                                                    u"https://patrons.harbour.example/join"_qs}
                                     << QStringList{u"name"_qs, u"url"_qs};
    QTest::newRow("websub hubs") << u"hubs"_qs << QStringList{u"https://hub.harbour.example/websub"_qs}
                                 << QStringList{u"url"_qs};
}

void TestSettingsEditing::typedCellsKeepEveryKeyAcrossASave()
{
    QFETCH(QString, table);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, keys);
    // The fetched variable hides the member function of the same name, hence the explicit this.
    const Table shown = this->table(table);
    QVERIFY(shown.view && shown.add);
    QVERIFY(shown.view->isVisible());
    int saves = 0;
    // The connection lives as long as this object. Declared after the counter, it is destroyed
    // first, so no late save can write to a counter that is gone.
    const QObject counting;
    connect(m_launcher.currentManager().mainContext(), &nvl::ManagedObjectContext::didSave, &counting,
            [&saves] { ++saves; });

    // Adding a row puts its first cell into editing; Tab goes on to the next one.
    QTest::mouseClick(shown.add, Qt::LeftButton, {}, QPoint(4, shown.add->height() / 2));
    // The imported feed has no entry of this kind, so the added row is the only one: a count of 1
    // gives row 0. Had the click added nothing, the count of 0 would give -1 and the next check
    // would fail.
    const int row = shown.view->model()->rowCount() - 1;
    QCOMPARE(row, 0);
    for (qsizetype cell = 0; cell < typed.size(); ++cell) {
        // Fetched anew for each cell, since Tab closes one editor and opens another. If focus is
        // anywhere but in a line edit, the cast gives null and the message names the cell.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(editor, qPrintable(u"No editor for cell %1"_qs.arg(cell)));
        QCOMPARE(shown.view->currentIndex().column(), int(cell));
        const int savesBefore = saves;
        // The delay between keys runs the event loop, which is what lets the save's timer fire in
        // the middle of the text. Typed without a delay, the text would be complete before any
        // save.
        QTest::keyClicks(editor, typed.at(cell), Qt::NoModifier, KeyDelay);
        if (cell == typed.size() - 1) {
            // The last cell is typed for longer than the save takes to come.
            QVERIFY2(saves > savesBefore, "The library did not save while the cell was typed into");
            // Return commits the last cell without going on to another, where Tab would move away
            // from it.
            QTest::keyClick(editor, Qt::Key_Return);
        } else {
            QTest::keyClick(editor, Qt::Key_Tab);
        }
    }
    // The editor has closed.
    QTRY_VERIFY(!shown.view->indexWidget(shown.view->currentIndex()));
    // Compared only now, with all cells entered, so that a save or a later cell that put back an
    // earlier one is noticed too.
    for (qsizetype cell = 0; cell < keys.size(); ++cell) {
        QCOMPARE(shown.stored(row, keys.at(cell)), typed.at(cell));
    }
    // And so it stays once saved.
    QVERIFY(m_launcher.currentManager().saveLibrary());
    for (qsizetype cell = 0; cell < keys.size(); ++cell) {
        QCOMPARE(shown.stored(row, keys.at(cell)), typed.at(cell));
    }
}

void TestSettingsEditing::wheelOverAnUnfocusedPopUpScrollsTheTab_data()
{
    // "settings" selects the Settings tab; any other value selects the Feed tab.
    QTest::addColumn<QString>("tab");
    QTest::newRow("publishing protocol in the Settings tab") << u"settings"_qs;
    QTest::newRow("cloud protocol in the Feed tab") << u"feed"_qs;
}

void TestSettingsEditing::wheelOverAnUnfocusedPopUpScrollsTheTab()
{
    QFETCH(QString, tab);
    NVLServer* server = m_feed->publishingSettings()->server();
    QVERIFY(server);
    // Gives the pop-up of the Settings tab a known choice to start from. The Feed tab's row runs
    // this as well but reads the cloud's protocol instead.
    server->setProtocol(NVLServer::FileExportProtocol);
    QVERIFY(m_launcher.currentManager().saveLibrary());
    // A window short enough for the tab to scroll.
    m_window->resize(1100, 520);
    QComboBox* popUp = nullptr;
    QScrollArea* scroll = nullptr;
    // Reads the stored setting as text, so that the server's numeric protocol and the cloud's
    // textual one go through the same comparisons below.
    std::function<QString()> setting;
    if (tab == u"settings") {
        QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
        scroll = settingsTab()->scrollArea();
        popUp = settingsTab()->findChild<QComboBox*>(u"protocol"_qs);
        setting = [server] { return QString::number(server->protocol()); };
    } else {
        QTest::keyClick(m_window, Qt::Key_1, Qt::ControlModifier);
        // Sections enough for the tab to scroll, the cloud's last.
        for (const FeedSectionCommand command :
             {FeedSectionCommand::ToggleFeedAdditionalInfo, FeedSectionCommand::ToggleSkipHoursDays,
              FeedSectionCommand::ToggleFeedCloud}) {
            chooseEditorMenuItem(feedTab()->action(command));
        }
        // Showing the cloud section must have given the channel a cloud; the lambda below uses it
        // without a check.
        QVERIFY(m_feed->channel()->cloud());
        scroll = feedTab()->scrollArea();
        popUp = feedTab()->cloudPane()->protocolPopUp();
        setting = [this] { return m_feed->channel()->cloud()->protocol(); };
    }
    QVERIFY(popUp && scroll);
    QVERIFY(popUp->isVisible());
    QCoreApplication::processEvents();
    // Towards a neighbouring choice, with room to scroll that way and the pop-up in sight.
    const int notches = popUp->currentIndex() > 0 ? 1 : -1;
    QScrollBar* bar = scroll->verticalScrollBar();
    // The scroll range follows the resize and the opened sections only after layout, so it is
    // waited for.
    QTRY_VERIFY2(bar->maximum() > 0,
                 qPrintable(u"The tab does not scroll at %1 by %2"_qs.arg(m_window->width()).arg(m_window->height())));
    // Aims to put the pop-up's top halfway down the viewport: at 900 in the content, with a
    // viewport 400 high, the bar should stand at 700.
    const int top = popUp->mapTo(scroll->widget(), QPoint(0, 0)).y() - scroll->viewport()->height() / 2;
    // Kept one step off both ends, so that a turn in either direction can move the bar. With a
    // range of 0 to 500, the 700 above becomes 499.
    bar->setValue(std::clamp(top, bar->minimum() + 1, bar->maximum() - 1));
    // Mapped after the scrolling, to make sure that the point where the wheel turns is inside the
    // viewport and not clipped away.
    const QRect inSight(popUp->mapTo(scroll->viewport(), QPoint(0, 0)), popUp->size());
    QVERIFY(scroll->viewport()->rect().contains(inSight.center()));
    QVERIFY(!popUp->hasFocus());
    const QString before = setting();
    const int index = popUp->currentIndex();
    const int scrolled = bar->value();

    turnWheel(popUp, notches);
    // Without focus the turn must leave the choice, the stored setting and the focus alone, and
    // still move the tab. How far the tab moves is left open, since that depends on the scroll
    // bar's step.
    QCOMPARE(popUp->currentIndex(), index);
    QCOMPARE(setting(), before);
    QVERIFY(!popUp->hasFocus());
    QVERIFY(bar->value() != scrolled);

    // Clicked into (its list opens and Escape closes it), the pop-up takes the wheel.
    QTest::mouseClick(popUp, Qt::LeftButton);
    QTRY_VERIFY(popUp->view()->isVisible());
    QTest::keyClick(popUp->view(), Qt::Key_Escape);
    QTRY_VERIFY(!popUp->view()->isVisible());
    // Closing the list with Escape chooses nothing but leaves the focus on the pop-up, which is
    // the one difference between this turn and the first.
    QVERIFY(popUp->hasFocus());
    // Read again, because the first turn has moved the bar.
    const int scrolledNow = bar->value();
    turnWheel(popUp, notches);
    // A turn up lowers the index: from 2 with one notch up it becomes 1, and from 0 with one notch
    // down (-1) it also becomes 1. The tab stays where it is because the pop-up has used the
    // event.
    QCOMPARE(popUp->currentIndex(), index - notches);
    QVERIFY(setting() != before);
    QCOMPARE(bar->value(), scrolledNow);
}

void TestSettingsEditing::cloudProtocolShowsNoneUntilOneIsChosen()
{
    QTest::keyClick(m_window, Qt::Key_1, Qt::ControlModifier);
    chooseEditorMenuItem(feedTab()->action(FeedSectionCommand::ToggleFeedCloud));
    NVLFeedCloud* cloud = m_feed->channel()->cloud();
    QVERIFY(cloud);
    // A new cloud has no protocol, and the pop-up has to show that as blank instead of presenting
    // its first protocol as if it were chosen.
    QCOMPARE(cloud->protocol(), QString());
    QComboBox* popUp = feedTab()->cloudPane()->protocolPopUp();
    feedTab()->scrollArea()->ensureWidgetVisible(popUp);
    QTRY_VERIFY(popUp->isVisible());
    QCOMPARE(popUp->currentText(), QString());

    // The first protocol, picked from the open list, is stored.
    QTest::mouseClick(popUp, Qt::LeftButton);
    QTRY_VERIFY(popUp->view()->isVisible());
    // XML-RPC is expected in row 1, so one press of Down from row 0 reaches it. A change in the
    // order of the list shows up here, before the keys are pressed.
    QCOMPARE(popUp->model()->index(1, 0).data().toString(), u"XML-RPC"_qs);
    QTest::keyClick(popUp->view(), Qt::Key_Down);
    QTest::keyClick(popUp->view(), Qt::Key_Return);
    QTRY_VERIFY(!popUp->view()->isVisible());
    QCOMPARE(popUp->currentText(), u"XML-RPC"_qs);
    // The stored value is the lower-case "xml-rpc", not the label that the pop-up shows.
    QCOMPARE(cloud->protocol(), u"xml-rpc"_qs);
}

// The enclosures' folder follows the feed's while none is typed, shown as the placeholder: typing
// into it starts from an empty field and keeps to what was typed; emptied, it follows again.
void TestSettingsEditing::assetFolderFollowsTheFeedsUntilOneIsTyped()
{
    NVLEnclosurePublishingSettings* enclosures = m_feed->publishingSettings()->enclosureSettings();
    // The test rests on the enclosures using the feed's server, so this is checked before anything
    // is typed.
    QVERIFY(enclosures && enclosures->useFeedServer());
    QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
    QLineEdit* feedFolder = static_cast<NVLFeedPublishingDestinationViewController*>(
                                settingsTab()->feedPublishingSection()->detailViewController())
                                ->pathField();
    QLineEdit* enclosureFolder = static_cast<NVLFeedPublishingDestinationViewController*>(
                                     settingsTab()->enclosurePublishingSection()->detailViewController())
                                     ->pathField();
    // Into what the field shows, or over it when replacing.
    const auto typeInto = [this](QLineEdit* field, const QString& text, bool replacing = true) {
        // A check that fails in here leaves only the lambda; the test goes on to its next line.
        settingsTab()->scrollArea()->ensureWidgetVisible(field);
        QTRY_VERIFY(field->isVisible());
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY(field->hasFocus());
        // The click leaves the cursor wherever it landed in the text. Ctrl+A selects everything,
        // so that typing replaces it; End moves the cursor behind the existing text, so that
        // typing adds to it.
        QTest::keyClick(field, replacing ? Qt::Key_A : Qt::Key_End, replacing ? Qt::ControlModifier : Qt::NoModifier);
        if (text.isEmpty()) {
            // Typing an empty text would press no key and leave the selection in place, so
            // Backspace deletes it.
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, text, Qt::NoModifier, KeyDelay);
        }
        // Leaving the field finishes the edit, and the comparisons after the call read the model
        // without waiting.
        QTest::keyClick(field, Qt::Key_Tab);
    };

    typeInto(feedFolder, u"podcast"_qs);
    QCOMPARE(m_feed->publishingSettings()->serverPath(), u"podcast"_qs);
    // With nothing typed, the enclosures' settings answer with the feed's folder, while the field
    // itself stays empty and shows that folder only as its placeholder.
    QCOMPARE(enclosures->serverPath(), u"podcast"_qs);
    QCOMPARE(enclosureFolder->text(), QString());
    QCOMPARE(enclosureFolder->placeholderText(), u"podcast"_qs);

    // Typed at the end instead of over a selection, to prove that the field really is empty. Had
    // "podcast" been text and not a placeholder, the result would be "podcastpodcast/media".
    typeInto(enclosureFolder, u"podcast/media"_qs, false);
    QCOMPARE(enclosureFolder->text(), u"podcast/media"_qs);
    QCOMPARE(enclosures->serverPath(), u"podcast/media"_qs);
    // The feed's folder changes again, and the enclosures must now keep their own, in the field,
    // in the model and after a save.
    typeInto(feedFolder, u"show"_qs);
    QCOMPARE(m_feed->publishingSettings()->serverPath(), u"show"_qs);
    QCOMPARE(enclosureFolder->text(), u"podcast/media"_qs);
    QCOMPARE(enclosures->serverPath(), u"podcast/media"_qs);
    QVERIFY(m_launcher.currentManager().saveLibrary());
    QCOMPARE(enclosures->serverPath(), u"podcast/media"_qs);

    typeInto(enclosureFolder, QString());
    QCOMPARE(enclosureFolder->text(), QString());
    // Emptying the field brings back the feed's present folder, "show", and not the "podcast" it
    // had when the enclosures last followed it.
    QCOMPARE(enclosures->serverPath(), u"show"_qs);
    QCOMPARE(enclosureFolder->placeholderText(), u"show"_qs);
}

// Unticking the certificate check shows its warning whole: the sheet grows to hold it.
void TestSettingsEditing::optionsSheetGrowsForItsWarning()
{
    QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
    NVLServerViewController* server = static_cast<NVLFeedPublishingDestinationViewController*>(
                                          settingsTab()->feedPublishingSection()->detailViewController())
                                          ->serverViewController();
    auto* options = server->findChild<QPushButton*>(u"serverOptions"_qs);
    QVERIFY(options);
    settingsTab()->scrollArea()->ensureWidgetVisible(options);
    QTRY_VERIFY(options->isVisible());
    QTest::mouseClick(options, Qt::LeftButton);
    QDialog* sheet = nullptr;
    // The search is repeated at each poll, since the sheet may not exist yet right after the
    // click.
    QTRY_VERIFY((sheet = m_window->findChild<QDialog*>(u"ftpServerOptionsSheet"_qs)) && sheet->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(sheet));
    auto* verify = sheet->findChild<QCheckBox*>(u"verifyPeerCertificate"_qs);
    auto* warning = sheet->findChild<QLabel*>(u"verificationWarning"_qs);
    // The warning has to start hidden with the box ticked; otherwise its appearance after the
    // click would prove nothing.
    QVERIFY(verify && warning && verify->isChecked() && warning->isHidden());
    // Clicks at the left end, on the tick box itself: with a height of 20 the point is (10, 10).
    // The middle of a check box stretched wider than its label can lie outside the part that
    // reacts to clicks.
    QTest::mouseClick(verify, Qt::LeftButton, {}, QPoint(verify->height() / 2, verify->height() / 2));
    QTRY_VERIFY(warning->isVisible());
    // Whole means three things: the label is as high as its wrapped text needs at its present
    // width, it lies inside the sheet, and it doesn't overlap the buttons. At a width where the
    // text needs 48, a label 32 high would be cut off. Both rectangles are mapped to the sheet so
    // that they can be compared.
    const auto whole = [&] {
        QCoreApplication::processEvents();
        const QRect shown(warning->mapTo(sheet, QPoint()), warning->size());
        auto* buttons = sheet->findChild<QDialogButtonBox*>();
        const QRect below(buttons->mapTo(sheet, QPoint()), buttons->size());
        return warning->height() >= warning->heightForWidth(warning->width()) && sheet->rect().contains(shown) &&
               !shown.intersects(below);
    };
    // Polled, because the sheet takes its new size only after layout has run.
    QTRY_VERIFY2(whole(), qPrintable(u"%1 < %2 in a sheet of %3"_qs.arg(warning->height())
                                         .arg(warning->heightForWidth(warning->width()))
                                         .arg(sheet->height())));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!sheet->isVisible());
}

// A secret saved through Feed ▸ Publish Setup… shows in the Settings tab at once as the one the
// keyring keeps, as after choosing the feed again: with the access key typed in the sheet too, or
// set before.
void TestSettingsEditing::secretFieldFollowsThePublishSetup_data()
{
    QTest::addColumn<bool>("accountTypedInTheSheet");
    QTest::newRow("access key typed in the sheet") << true;
    QTest::newRow("access key set before") << false;
}

void TestSettingsEditing::secretFieldFollowsThePublishSetup()
{
    QFETCH(bool, accountTypedInTheSheet);
    // Keeps the test's secret in memory, out of the keyring of whoever runs it. It is set before
    // the server's fields are looked at, so the Settings tab and the sheet use the same backend.
    nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
    // Runs on every way out of the function, including the early return of a failed check. The
    // guard needs a name: an unnamed one would be destroyed, and so run, at the end of its own
    // statement.
    const auto backend = qScopeGuard([] { nvl::Keychain::setCurrentBackend(nullptr); });
    m_feed->publishingSettings()->server()->setProtocol(NVLServer::AmazonS3Protocol);
    if (!accountTypedInTheSheet) {
        m_feed->publishingSettings()->server()->setUserName(u"AKIAHARBOUR"_qs);
    }
    QVERIFY(m_launcher.currentManager().saveLibrary());
    QTest::keyClick(m_window, Qt::Key_3, Qt::ControlModifier);
    NVLServerViewController* server = static_cast<NVLFeedPublishingDestinationViewController*>(
                                          settingsTab()->feedPublishingSection()->detailViewController())
                                          ->serverViewController();
    QTRY_VERIFY(server->detailsController()->findChild<QLineEdit*>(u"password"_qs));
    // No secret is kept yet, so the placeholder is empty. This is the state that the check at the
    // end must find changed.
    QVERIFY(server->detailsController()->findChild<QLineEdit*>(u"password"_qs)->placeholderText().isEmpty());

    m_window->action(Command::ShowPublishSetup)->trigger();
    NVLPublishSetupController* setup = m_window->publishSetupSheet();
    QTRY_VERIFY(setup && setup->isVisible());
    // The sheet has a server controller of its own, apart from the tab's held in "server". Fields
    // in both go by the same object names, so the search has to start from the right controller.
    NVLServerViewController* sheetServer = setup->findChild<NVLServerViewController*>();
    QVERIFY(sheetServer);
    // Types into what is there without clearing it, so it suits only fields that start out empty.
    const auto typeInto = [&](const QString& name, const QString& text) {
        auto* field = sheetServer->detailsController()->findChild<QLineEdit*>(name);
        QVERIFY2(field, qPrintable(name));
        setup->findChild<QScrollArea*>()->ensureWidgetVisible(field);
        QTRY_VERIFY(field->isVisible());
        QTest::mouseClick(field, Qt::LeftButton);
        QTRY_VERIFY2(field->hasFocus(), qPrintable(name));
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    };
    typeInto(u"amazonS3Settings.bucket"_qs, u"harbour-notes"_qs);
    if (accountTypedInTheSheet) {
        typeInto(u"userName"_qs, u"AKIAHARBOUR"_qs);
    }
    typeInto(u"password"_qs, u"harbour-secret"_qs);
    QTest::mouseClick(setup->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!setup->isVisible());
    // Back in the library window.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // The account is the same in both rows, whether it was typed in the sheet or set before it
    // opened, so the checks from here on need no branch.
    QCOMPARE(m_feed->publishingSettings()->server()->userName(), u"AKIAHARBOUR"_qs);

    QLineEdit* secret = nullptr;
    // The field is searched for again at each poll instead of being kept from before the sheet, so
    // that one rebuilt in the meantime is found as well.
    QTRY_VERIFY((secret = server->detailsController()->findChild<QLineEdit*>(u"password"_qs)) &&
                secret->placeholderText() == u"Empty: the one kept in the keyring"_qs);
    // The secret itself never appears as the field's text; only the placeholder tells that one is
    // kept.
    QVERIFY(secret->text().isEmpty());
}

int main(int argc, char* argv[])
{
    return runInPrivateFolders<TestSettingsEditing>(argc, argv);
}

#include "tst_settingsediting.moc"
