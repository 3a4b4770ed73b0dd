/*
 * Tests how the item form switches between description and episode summary, and when typed text
 * reaches the model. openForm stores a feed and an item through a main context, saves them, and
 * builds the form on the same item fetched into a child context that has its own undo manager. The
 * test object acts as the form's delegate and counts its text change calls. The tests run the
 * form's commands, click its buttons or type, then compare which editor shows, what the item
 * stores and whether the form reports uncommitted changes.
 */
#include "../../model/LibraryTestFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorPodcastSummaryTextView.h"
#include "itemeditor/NVLItemDescriptionTextViewController.h"
#include "itemeditor/NVLItemEditTextSwitcherViewController.h"
#include "itemeditor/NVLItemEditViewController.h"
#include "itemeditor/NVLItemPodcastSummaryTextViewController.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UndoManager.h"
#include "text/NVLValueTransformers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLoggingCategory>
#include <QTest>

// The description and episode-summary switch and the summary editor in the item form, on real
// widgets over an item of a stored library in a window's child context.
class TestEpisodeSummary final : public QObject, public NVLItemEditViewControllerDelegate {
    Q_OBJECT

    TestEditorServices m_services;

public:
    // The count shows that the form tells its delegate about typing before anything is stored. It
    // is set back to 0 in init().
    void itemEditViewControllerTextDidChange(NVLItemEditViewController*) override { ++m_textChanges; }
    void itemEditViewControllerSuspendAutosave(NVLItemEditViewController*, bool) override {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void withoutPodcastsOnlyTheDescriptionShows();
    void episodeSummaryCommandTurnsTheRowOn();
    void switchingCommitsTheShownText();
    void typingArmsTheAutosaveAndCommitStoresIt();
    void summaryChangedElsewhereReloads();
    void insertDescriptionCommands();

private:
    void openForm(bool podcast, bool summaryRow);

    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_main;
    std::unique_ptr<nvl::ManagedObjectContext> m_child;
    std::unique_ptr<nvl::UndoManager> m_undo;
    nvl::ManualClock m_clock;
    TestEditorServices m_editorServices;
    WidgetTestServices m_alerts;
    EnclosureProbeNotifier m_probes;
    std::unique_ptr<NVLItemEditViewController> m_form;
    // Belongs to m_child and is valid as long as that context is; openForm fetches it anew.
    NVLFeedItem* m_item = nullptr;
    int m_textChanges = 0;
};

void TestEpisodeSummary::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // error() is asked for only when the setup failed, since there is no error to read after a
    // success.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    NVLValueTransformers::registerValueTransformers({});
    // Both sets of defaults are registered once, before the first form is built.
    nvl::UserDefaults::standardUserDefaults().registerDefaults(ItemWindowDefaults::windowPreferences());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(ItemDescriptionDefaults::defaultPreferences());
}

void TestEpisodeSummary::init()
{
    // A new store for each test, so no feed or item carries over from the one before.
    m_store = m_library.newStore().value();
    m_main = LibraryTestFixture::newMainContext(m_store);
    m_textChanges = 0;
}

// The two flags are independent: podcast turns the feed's extension on, summaryRow sets the view
// setting for the summary. Passing false and true checks that the view setting alone does not
// bring up the summary.
void TestEpisodeSummary::openForm(bool podcast, bool summaryRow)
{
    NVLFeed* feed = m_main->insertNewObject<NVLFeed>(NVLFeed::entityName());
    NVLFeedItem* stored = feed->addNewItemAsDraft(false);
    stored->setTitle(QStringLiteral("Episode"));
    // Text with a link in it, which insertDescriptionCommands needs to tell its two commands
    // apart.
    stored->setDescriptionText(QStringLiteral("<p>Notes at <a href=\"http://www.example.com/ep1\">the site</a>.</p>"));
    feed->settings()->setItemEditingMode(1);
    feed->settings()->setUsePodcastsExtension(podcast);
    stored->updateForFeedExtensions();
    // Required with the podcast extension off as well, because the summary setting is written in
    // both cases.
    QVERIFY(feed->itemViewSettings()->podcastAttributes());
    feed->itemViewSettings()->podcastAttributes()->setSummary(summaryRow);
    // The item has to be saved in the main context before the child context looks it up by its
    // object ID.
    QVERIFY(m_main->save());
    m_child = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    m_child->setParentContext(m_main.get());
    m_undo = std::make_unique<nvl::UndoManager>();
    // Steps are not gathered by event here, so a test can read canUndo() directly after a commit
    // without running the event loop.
    m_undo->setGroupsByEvent(false);
    m_child->setUndoManager(m_undo.get());
    m_item = static_cast<NVLFeedItem*>(m_child->existingObjectWithID(stored->objectID()).value());
    // The item needs podcast attributes only when the extension is on, so this check passes by
    // itself when podcast is false.
    QVERIFY(!podcast || m_item->podcastAttributes());
    m_form = std::make_unique<NVLItemEditViewController>(m_child.get(), m_item, m_clock,
                                                         m_editorServices.services(m_clock, m_alerts), m_probes);
    m_form->setDelegate(this);
    m_form->resize(800, 600);
    m_form->show();
    // The tests go on to check visibility and send mouse and key events, so the form has to be on
    // screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

void TestEpisodeSummary::cleanup()
{
    // Users go before what they use: the form works on the child context, the child holds plain
    // pointers to the undo manager and to its parent context, and the main context was made on the
    // store.
    m_form.reset();
    m_child.reset();
    m_undo.reset();
    m_main.reset();
    m_store.reset();
}

void TestEpisodeSummary::withoutPodcastsOnlyTheDescriptionShows()
{
    // The view setting asks for the summary but the extension is off. The extension wins, so the
    // switch stays hidden.
    openForm(false, true);
    NVLItemEditTextSwitcherViewController* switcher = m_form->textSwitcher();
    QVERIFY(switcher->isHidden());
    QVERIFY(m_form->descriptionController()->isVisible());
    QVERIFY(m_form->summaryController()->isHidden());
    QCOMPARE(m_form->validateCommand({NVLItemEditTextSwitcherViewController::ShowEpisodeSummaryCommand, 0}), false);
    // The description is already the one text on show, so the command that would switch to it is
    // disabled too.
    QCOMPARE(m_form->validateCommand({NVLItemEditTextSwitcherViewController::ShowDescriptionCommand, 0}), false);
    QVERIFY(m_form->canChangeEditingFormat());
}

void TestEpisodeSummary::episodeSummaryCommandTurnsTheRowOn()
{
    openForm(true, false);
    QVERIFY(m_form->textSwitcher()->isHidden());
    QVERIFY(m_form->descriptionController()->isVisible());
    // The summary command is enabled although its row is off, because performing it turns the row
    // on. The description command is disabled, as that text is showing already.
    QCOMPARE(m_form->validateCommand({NVLItemEditTextSwitcherViewController::ShowEpisodeSummaryCommand, 0}), true);
    QCOMPARE(m_form->validateCommand({NVLItemEditTextSwitcherViewController::ShowDescriptionCommand, 0}), false);
    m_form->performCommand({NVLItemEditTextSwitcherViewController::ShowEpisodeSummaryCommand, 0});
    // The command changes the feed's view setting and not just this form, so the choice lies in
    // the model.
    QVERIFY(m_item->feed()->itemViewSettings()->podcastAttributes()->summary());
    QVERIFY(m_form->textSwitcher()->isVisible());
    QVERIFY(m_form->summaryController()->isVisible());
    QVERIFY(m_form->descriptionController()->isHidden());
    // The editing format belongs to the description; while the summary shows, it cannot be
    // changed.
    QVERIFY(!m_form->canChangeEditingFormat());
    // A widget has the focus only in an active window. Where the platform gives the application no
    // focus window, the check is let through.
    QVERIFY(m_form->summaryController()->textView()->hasFocus() || !QApplication::focusWindow());
    // The switch's own button goes back to the description.
    QTest::mouseClick(m_form->textSwitcher()->descriptionButton(), Qt::LeftButton);
    QVERIFY(m_form->descriptionController()->isVisible());
    QVERIFY(m_form->summaryController()->isHidden());
}

void TestEpisodeSummary::switchingCommitsTheShownText()
{
    openForm(true, true);
    NVLEditorHTMLTextView* description = m_form->descriptionController()->textView();
    description->setFocus();
    // Puts the cursor behind the existing text, so "More" is added at the end and does not replace
    // or split anything.
    description->moveCursor(QTextCursor::End);
    QTest::keyClicks(description, QStringLiteral("More"));
    QVERIFY(m_form->hasUncommittedChanges());
    QTest::mouseClick(m_form->textSwitcher()->summaryButton(), Qt::LeftButton);
    // The button click alone has stored the text, with no commitEditing() call by the test.
    // contains() is used because the stored description is HTML, with markup around the words.
    QVERIFY(m_item->descriptionText().contains(QLatin1String("More")));
    QVERIFY(!m_form->hasUncommittedChanges());
    QVERIFY(m_form->summaryController()->isVisible());
}

void TestEpisodeSummary::typingArmsTheAutosaveAndCommitStoresIt()
{
    openForm(true, true);
    m_form->performCommand({NVLItemEditTextSwitcherViewController::ShowEpisodeSummaryCommand, 0});
    // Drops any step left by switching the summary on, so canUndo() after the commit speaks for
    // the typed text alone.
    m_undo->removeAllActions();
    NVLEditorPodcastSummaryTextView* summary = m_form->summaryController()->textView();
    summary->setFocus();
    QTest::keyClicks(summary, QStringLiteral("Tides"));
    // Typed, not yet written: the window hears of it (and arms its autosave) and the form reports it.
    QVERIFY(m_textChanges > 0);
    QVERIFY(m_form->hasUncommittedChanges());
    // No summary is stored as a null string, and typing leaves it that way until a commit.
    QVERIFY(m_item->podcastAttributes()->summary().isNull());
    QVERIFY(m_form->commitEditing());
    QCOMPARE(m_item->podcastAttributes()->summary(), QStringLiteral("Tides"));
    QVERIFY(m_undo->canUndo());
    // An autosave writes without an undo step.
    QTest::keyClicks(summary, QStringLiteral(" out"));
    // Removes the step of the first commit. A step found after the autosave could then come only
    // from the autosave itself.
    m_undo->removeAllActions();
    m_form->commitEditingForAutosave();
    QCOMPARE(m_item->podcastAttributes()->summary(), QStringLiteral("Tides out"));
    QVERIFY(!m_undo->canUndo());
    // Cleared text is no summary.
    summary->selectAll();
    QTest::keyClick(summary, Qt::Key_Delete);
    QVERIFY(m_form->commitEditing());
    // isNull() is stricter than isEmpty(): an emptied editor has to store the same null value as
    // an item that never had a summary.
    QVERIFY(m_item->podcastAttributes()->summary().isNull());
}

void TestEpisodeSummary::summaryChangedElsewhereReloads()
{
    openForm(true, true);
    m_form->performCommand({NVLItemEditTextSwitcherViewController::ShowEpisodeSummaryCommand, 0});
    NVLEditorPodcastSummaryTextView* summary = m_form->summaryController()->textView();
    m_item->podcastAttributes()->setSummary(QStringLiteral("From elsewhere"));
    // The editor follows the model within the setter call, as no event loop pass comes in between,
    // and the reload does not count as an uncommitted edit.
    QCOMPARE(summary->toPlainText(), QStringLiteral("From elsewhere"));
    QVERIFY(!m_form->hasUncommittedChanges());
    // Reverting to an empty stored summary empties the editor, even over typed text.
    QTest::keyClicks(summary, QStringLiteral("typed "));
    m_item->podcastAttributes()->setSummary(QString());
    // The editor holds typed text while the model holds nothing. Discarding has to drop the typed
    // text and load the empty value, not skip it because there is nothing to show.
    m_form->discardEditing();
    QCOMPARE(summary->toPlainText(), QString());
}

void TestEpisodeSummary::insertDescriptionCommands()
{
    openForm(true, true);
    NVLItemPodcastSummaryTextViewController* controller = m_form->summaryController();
    controller->insertDescriptionInSummary();
    // The tags are dropped and the link keeps its text alone. trimmed() ignores white space around
    // the inserted text.
    QCOMPARE(m_item->podcastAttributes()->summary().trimmed(), QStringLiteral("Notes at the site."));
    controller->insertDescriptionInSummaryWithLinks();
    // The address now follows the link text in brackets, without its scheme. The comparison covers
    // the whole summary, so the second command replaced the text of the first and did not add to
    // it.
    QCOMPARE(m_item->podcastAttributes()->summary().trimmed(),
             QStringLiteral("Notes at the site (www.example.com/ep1)."));
    // Both commands write to the model directly, so nothing is left in the editor waiting for a
    // commit.
    QVERIFY(!m_form->hasUncommittedChanges());
}

QTEST_MAIN(TestEpisodeSummary)
#include "tst_episodesummary.moc"
