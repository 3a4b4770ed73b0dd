/*
 * Drives the podcast and appcast value rows of an item window with widget input and compares three
 * things after an action: what the control shows, what the model stores and what the undo manager
 * holds. openWindow turns on one feed extension, switches its rows on in the feed's view settings,
 * lets the caller fill the new item and opens the window, so stored values are in place when the
 * rows load. The tests then fetch a row with findChild and read the model through the window's own
 * item. The window, feed and library belong to the shared base class, and cleanup closes the
 * window before the library goes.
 */
#include "../../ScreenshotFile.h"
#include "ItemRowWindowTest.h"

#include "itemeditor/NVLItemPodcastFieldRows.h"
#include "itemeditor/NVLItemSparkleFieldRows.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/extensions/NVLSparkleItemViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"
#include "widgets/NVLTokenField.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QSpinBox>

// The podcast and appcast rows of the item form in a real item window: every edit is one step of
// the window's undo manager, undo moves the control back through the model, and a stored value no
// pop-up item stands for is shown as the first item and left alone.
class TestItemValueRows final : public QObject, protected ItemRowWindowTest {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls initTestCase once for the class, and init and cleanup around each test slot
    // below, so the tests do not depend on the order they run in.
    void initTestCase();
    void init();
    void cleanup();

    void podcastPopUpsAndCheckBox();
    void unknownStoredValuesAreNotRewritten();
    void seasonAndEpisodeNumbers();
    void durationSplitsAndNormalises();
    void appcastInstallationVersionAndInterval();
    void informationalUpdateFollowsTypeAndGeneration();
    void rowsPictures();

private:
    // A window on a new item of a podcast (or appcast) feed showing the rows.
    NVLItemWindowController* openWindow(bool appcast, const std::function<void(NVLFeedItem*)>& prepare = {});
    // Performs an edit and checks it registered exactly one undo step.
    void expectOneStep(const std::function<void()>& edit);
};

void TestItemValueRows::initTestCase()
{
    // Both calls are made once per process, before a window exists; the library itself is made
    // anew for each test in init().
    setUpTestCase();
    NVLValueTransformers::registerValueTransformers({});
}

void TestItemValueRows::init()
{
    setUpLibrary();
}

void TestItemValueRows::cleanup()
{
    // The window goes first because its item belongs to the library that is torn down next. QtTest
    // also runs cleanup after a test that stopped at a failed check.
    closeItemWindow();
    tearDownLibrary();
}

// Sets up the feed first and the item second, then hands back what openItemWindow returns. Callers
// wrap the call in QVERIFY, so a null window ends the test before m_window is used.
NVLItemWindowController* TestItemValueRows::openWindow(bool appcast, const std::function<void(NVLFeedItem*)>& prepare)
{
    if (appcast) {
        m_feed->settings()->setUseSparkleExtension(true);
    } else {
        m_feed->settings()->setUsePodcastsExtension(true);
    }
    // Has to follow the switch above and come before the view settings are filled: the extension's
    // attribute objects are used below without a null check.
    m_feed->updateForFeedExtensions();
    NVLItemViewSettings* view = m_feed->itemViewSettings();
    if (appcast) {
        // Version 2 is the starting point for the appcast tests.
        // informationalUpdateFollowsTypeAndGeneration raises it to 3 to make a further pop-up
        // entry appear.
        m_feed->settings()->sparkleSettings()->setFrameworkVersion(2);
        auto* sparkle = view->sparkleAttributes();
        sparkle->setInstallationType(true);
        sparkle->setVersion(true);
        sparkle->setCriticalUpdate(true);
        sparkle->setPhasedRolloutInterval(true);
        sparkle->setInformationalUpdate(true);
    } else {
        auto* podcast = view->podcastAttributes();
        podcast->setAdvisory(true);
        podcast->setEpisodeType(true);
        podcast->setDuration(true);
    }
    // Both values are captured by copy, so the callback does not depend on this function's
    // arguments. The caller's prepare runs last: it finds the enclosure URL set and the extensions
    // updated, which the appcast tests rely on when they write to enclosure()->sparkleEnclosure()
    // straight away, and it can override anything set here.
    return openItemWindow([appcast, prepare](NVLFeedItem* item) {
        if (appcast) {
            item->enclosure()->setUrl(QUrl(QStringLiteral("http://example.org/Tidewatch.zip")));
            item->updateForFeedExtensions();
        }
        // The default argument is an empty std::function, and calling one of those throws
        // std::bad_function_call.
        if (prepare) {
            prepare(item);
        }
    });
}

// Starts from an empty undo stack, runs the edit, and takes it back with a single undo, after
// which nothing may be left to undo. On return the edit is undone, so callers compare with the
// values from before it. A failed QVERIFY in here returns from this helper alone; the test is
// marked as failed but the calling function carries on.
void TestItemValueRows::expectOneStep(const std::function<void()>& edit)
{
    nvl::UndoManager* manager = undo();
    manager->removeAllActions();
    edit();
    // Work the edit has posted to the event loop runs here, so a step registered late is still
    // counted by the checks that follow.
    QCoreApplication::processEvents();
    QVERIFY(manager->canUndo());
    manager->undo();
    // Nothing more to undo: the edit was one step.
    QVERIFY(!manager->canUndo());
    // Going forward and back once more runs the redo path as well, and ends with the old value in
    // place for the caller's comparisons.
    manager->redo();
    manager->undo();
}

void TestItemValueRows::podcastPopUpsAndCheckBox()
{
    QVERIFY(openWindow(false));
    auto* row = m_window->findChild<NVLItemPodcastAdvisoryViewController*>();
    QVERIFY(row);
    QVERIFY(row->isVisible());
    NVLPodcastItemAttributes* podcast = m_window->item()->podcastAttributes();
    QCOMPARE(row->advisoryPopUp()->currentIndex(), 0);

    // Changing the index is enough to write the model, with no further confirmation. Index 1
    // stands for "explicit", while index 0 is stored as an empty advisory, as the undo below
    // shows.
    row->advisoryPopUp()->setCurrentIndex(1);
    QCOMPARE(podcast->advisory(), QStringLiteral("explicit"));
    QVERIFY(undo()->canUndo());
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QVERIFY(podcast->advisory().isEmpty());
    QCOMPARE(row->advisoryPopUp()->currentIndex(), 0);
    undo()->redo();
    QCOMPARE(row->advisoryPopUp()->currentIndex(), 1);

    // The redo above put the advisory step back on the undo stack. Without clearing it, canUndo()
    // would still be true after the single undo of the check box click.
    undo()->removeAllActions();
    QTest::mouseClick(row->blockCheckBox(), Qt::LeftButton);
    QVERIFY(podcast->block());
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QVERIFY(!podcast->block());
    QVERIFY(!row->blockCheckBox()->isChecked());

    // An episode without a type shows "Full" and keeps no type until one is chosen.
    auto* type = m_window->findChild<NVLItemPodcastEpisodeTypeViewController*>();
    QVERIFY(type);
    // The type is cleared on the model itself, and the stack is emptied afterwards. From here a
    // step could come only from the row writing the "Full" it displays, which is what the next
    // checks rule out.
    podcast->setEpisodeType(QString());
    undo()->removeAllActions();
    QCOMPARE(type->typePopUp()->currentText(), QStringLiteral("Full"));
    QVERIFY(podcast->episodeType().isEmpty());
    QVERIFY(!undo()->canUndo());
    type->typePopUp()->setCurrentIndex(2);
    QCOMPARE(podcast->episodeType(), QStringLiteral("bonus"));
    // Index 0 was on show before, but with no type stored. Chosen after "bonus" it is a real
    // change and stores "full". The stack now holds two steps, none to bonus and bonus to full, so
    // the first undo lands on index 2 and the second on an empty type, shown as index 0 again.
    type->typePopUp()->setCurrentIndex(0);
    QCOMPARE(podcast->episodeType(), QStringLiteral("full"));
    undo()->undo();
    QCOMPARE(type->typePopUp()->currentIndex(), 2);
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QVERIFY(podcast->episodeType().isEmpty());
    QCOMPARE(type->typePopUp()->currentIndex(), 0);
}

void TestItemValueRows::unknownStoredValuesAreNotRewritten()
{
    // Neither "yes" nor "teaser" has a pop-up entry. They are stored before the window opens, so
    // the rows meet them while loading, the moment at which falling back to the first entry could
    // write it to the model.
    QVERIFY(openWindow(false, [](NVLFeedItem* item) {
        item->podcastAttributes()->setAdvisory(QStringLiteral("yes"));
        item->podcastAttributes()->setEpisodeType(QStringLiteral("teaser"));
    }));
    auto* advisory = m_window->findChild<NVLItemPodcastAdvisoryViewController*>();
    auto* type = m_window->findChild<NVLItemPodcastEpisodeTypeViewController*>();
    QCOMPARE(advisory->advisoryPopUp()->currentText(), QStringLiteral("None"));
    QCOMPARE(type->typePopUp()->currentText(), QStringLiteral("Full"));
    QCOMPARE(m_window->item()->podcastAttributes()->advisory(), QStringLiteral("yes"));
    QCOMPARE(m_window->item()->podcastAttributes()->episodeType(), QStringLiteral("teaser"));
    QVERIFY(!undo()->canUndo());
    // Looks at the context as well as the undo stack, since a write made without registering undo
    // would show up only here.
    QVERIFY(!m_window->item()->managedObjectContext()->hasChanges());
    // Choosing the item shown stores it.
    advisory->advisoryPopUp()->setCurrentIndex(2);
    // QComboBox signals a change only when the index differs, and the pop-up already stood at 0
    // for the unknown value. The detour through 2 makes this a real choice, which replaces "yes"
    // with the empty advisory that "None" stands for.
    advisory->advisoryPopUp()->setCurrentIndex(0);
    QVERIFY(m_window->item()->podcastAttributes()->advisory().isEmpty());
}

void TestItemValueRows::seasonAndEpisodeNumbers()
{
    QVERIFY(openWindow(false, [](NVLFeedItem* item) { item->podcastAttributes()->setSeason(2); }));
    auto* row = m_window->findChild<NVLItemPodcastEpisodeTypeViewController*>();
    NVLPodcastItemAttributes* podcast = m_window->item()->podcastAttributes();
    QCOMPARE(row->seasonField()->value(), 2);
    // The test sets no episode number itself. It reads what the new item has and works relative to
    // that, so the edit to episode + 5 below is a change whatever the starting number is.
    const qint64 episode = podcast->episode();
    QCOMPARE(row->episodeField()->value(), int(episode));

    // Typed and confirmed: one step; undo shows the previous number in the field.
    row->seasonField()->setFocus();
    row->seasonField()->selectAll();
    QTest::keyClicks(row->seasonField(), QStringLiteral("14"));
    // The digits are in the field but not in the model yet. Return stores 14 in one go, so there
    // is no step for the 1 typed on the way and one undo leads back to 2.
    QCOMPARE(podcast->season(), qint64(2));
    QTest::keyClick(row->seasonField(), Qt::Key_Return);
    QCOMPARE(podcast->season(), qint64(14));
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QCOMPARE(podcast->season(), qint64(2));
    QCOMPARE(row->seasonField()->value(), 2);

    expectOneStep([&] { row->episodeField()->setValue(int(episode) + 5); });
    // expectOneStep ends with the edit undone, so model and field are both back at the number read
    // at the start.
    QCOMPARE(podcast->episode(), episode);
    QCOMPARE(row->episodeField()->value(), int(episode));
    // The same number again registers nothing.
    row->episodeField()->setValue(int(episode));
    QVERIFY(!undo()->canUndo());
}

void TestItemValueRows::durationSplitsAndNormalises()
{
    QVERIFY(openWindow(false, [](NVLFeedItem* item) { item->podcastAttributes()->setDuration(3725); }));
    auto* row = m_window->findChild<NVLItemPodcastDurationViewController*>();
    QVERIFY(row);
    NVLPodcastItemAttributes* podcast = m_window->item()->podcastAttributes();
    // Reads the three fields afresh on each call, so the same expression serves before an edit,
    // after it and after its undo.
    const auto shown = [row] {
        return QStringList{row->hoursField()->text(), row->minutesField()->text(), row->secondsField()->text()};
    };
    // 3725 is 1 × 3600 + 2 × 60 + 5. Minutes and seconds are padded to two digits, hours are not.
    QCOMPARE(shown(), (QStringList{u"1"_qs, u"02"_qs, u"05"_qs}));

    // 60 seconds typed become one more minute.
    row->secondsField()->setFocus();
    row->secondsField()->selectAll();
    QTest::keyClicks(row->secondsField(), QStringLiteral("60"));
    QTest::keyClick(row->secondsField(), Qt::Key_Return);
    // 1:02 with 60 seconds is 3600 + 120 + 60 = 3780, which the fields then show as 1:03:00. The
    // carry reaches the minutes field although just the seconds were typed.
    QCOMPARE(podcast->duration(), qint64(3780));
    QCOMPARE(shown(), (QStringList{u"1"_qs, u"03"_qs, u"00"_qs}));
    // The duration is stored as one number, so a single undo restores the minutes and the seconds
    // together.
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QCOMPARE(podcast->duration(), qint64(3725));
    QCOMPARE(shown(), (QStringList{u"1"_qs, u"02"_qs, u"05"_qs}));

    // A cleared field is 0 for its part.
    row->minutesField()->setFocus();
    row->minutesField()->selectAll();
    QTest::keyClick(row->minutesField(), Qt::Key_Delete);
    QTest::keyClick(row->minutesField(), Qt::Key_Return);
    // The undo above left 3725. With the minutes emptied, 3600 + 0 + 5 = 3605 remains, and the
    // field fills itself with "00" instead of staying blank.
    QCOMPARE(podcast->duration(), qint64(3605));
    QCOMPARE(shown(), (QStringList{u"1"_qs, u"00"_qs, u"05"_qs}));

    // Zero in every field stores 0; an unchanged part registers nothing.
    row->setHours(0);
    row->setMinutes(0);
    row->setSeconds(0);
    // The setters replace their own part of the total and keep the others: starting from 1:00:05,
    // clearing the hours leaves 5 and clearing the seconds leaves 0. The result is stored as the
    // number 0.
    QCOMPARE(podcast->duration(), qint64(0));
    undo()->removeAllActions();
    row->setSeconds(0);
    QVERIFY(!undo()->canUndo());

    // A part typed but not confirmed is written when the item is committed (saved).
    row->hoursField()->setFocus();
    row->hoursField()->selectAll();
    QTest::keyClicks(row->hoursField(), QStringLiteral("2"));
    // No Return is pressed here; commitEditing() has to pick up the pending text by itself.
    // Minutes and seconds are still 0 from the step before, so 2 hours give 7200.
    QVERIFY(row->commitEditing());
    QCOMPARE(podcast->duration(), qint64(7200));
}

void TestItemValueRows::appcastInstallationVersionAndInterval()
{
    // The callback writes to two objects: installation type and rollout interval sit on the item's
    // Sparkle attributes, the version on the Sparkle part of its enclosure.
    QVERIFY(openWindow(true, [](NVLFeedItem* item) {
        item->sparkleAttributes()->setInstallationType(QStringLiteral("application"));
        item->sparkleAttributes()->setPhasedRolloutInterval(86400);
        item->enclosure()->sparkleEnclosure()->setVersion(QStringLiteral("41"));
    }));
    NVLSparkleItemAttributes* sparkle = m_window->item()->sparkleAttributes();
    auto* installation = m_window->findChild<NVLItemSparkleInstallationTypeViewController*>();
    QVERIFY(installation && installation->isVisible());
    // The pop-up indexes match the stored strings in this order: 1 is "application" and 2 is
    // "package".
    QCOMPARE(installation->installationTypePopUp()->currentIndex(), 1);
    installation->installationTypePopUp()->setCurrentIndex(2);
    QCOMPARE(sparkle->installationType(), QStringLiteral("package"));
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QCOMPARE(sparkle->installationType(), QStringLiteral("application"));
    QCOMPARE(installation->installationTypePopUp()->currentIndex(), 1);

    auto* version = m_window->findChild<NVLItemSparkleVersionViewController*>();
    QVERIFY(version && version->isVisible());
    // One row edits both objects: its version field writes to this enclosure, while its critical
    // update check box writes to the item's attributes checked further down.
    NVLSparkleItemEnclosure* enclosure = m_window->item()->enclosure()->sparkleEnclosure();
    QCOMPARE(version->versionField()->text(), QStringLiteral("41"));
    version->versionField()->setFocus();
    version->versionField()->selectAll();
    QTest::keyClicks(version->versionField(), QStringLiteral("42"));
    QTest::keyClick(version->versionField(), Qt::Key_Return);
    QCOMPARE(enclosure->version(), QStringLiteral("42"));
    // Replacing "41" with "42" took two key presses, but the text was stored once, on Return, so
    // one undo brings back the old version.
    undo()->undo();
    QVERIFY(!undo()->canUndo());
    QCOMPARE(version->versionField()->text(), QStringLiteral("41"));

    expectOneStep([&] { QTest::mouseClick(version->criticalUpdateCheckBox(), Qt::LeftButton); });
    QVERIFY(!sparkle->criticalUpdate());
    QVERIFY(!version->criticalUpdateCheckBox()->isChecked());

    // Completions only while the form completes.
    nvl::UserDefaults::standardUserDefaults().setValue(ItemWindowDefaults::AutocompletesKey, false);
    // With the preference off, the row has to return an empty list whatever the field holds.
    QVERIFY(version->completionsForTextField(version->versionField()).isEmpty());
    // The standard defaults are shared by the whole process, so the override is removed again and
    // does not reach the tests that run later.
    nvl::UserDefaults::standardUserDefaults().remove(ItemWindowDefaults::AutocompletesKey);

    auto* interval = m_window->findChild<NVLItemSparklePhasedRolloutIntervalViewController*>();
    QVERIFY(interval && interval->isVisible());
    QCOMPARE(interval->intervalField()->value(), 86400);
    undo()->removeAllActions();
    // Setting the number already stored must leave the freshly emptied stack empty. The change to
    // 3600 that follows shows that a different number does register.
    interval->intervalField()->setValue(86400);
    QVERIFY(!undo()->canUndo());
    expectOneStep([&] { interval->intervalField()->setValue(3600); });
    QCOMPARE(sparkle->phasedRolloutInterval(), qint64(86400));
    QCOMPARE(interval->intervalField()->value(), 86400);
}

void TestItemValueRows::informationalUpdateFollowsTypeAndGeneration()
{
    QVERIFY(openWindow(true));
    auto* row = m_window->findChild<NVLItemSparkleInformationalUpdateViewController*>();
    QVERIFY(row && row->isVisible());
    NVLSparkleItemAttributes* sparkle = m_window->item()->sparkleAttributes();
    // QComboBox hands out its list as a QAbstractItemView. Asking whether a row is hidden needs
    // the QListView type, hence the cast and the null check.
    auto* list = qobject_cast<QListView*>(row->typePopUp()->view());
    QVERIFY(list);
    // Generation 2 offers no type for versions below a limit; raising the generation offers it.
    QVERIFY(!row->showBelowVersionOption());
    // The entry at index 3 is hidden in the list, not removed, so the indexes of the other entries
    // stay the same for both generations.
    QVERIFY(list->isRowHidden(3));
    // Changed on the model while the window is open, with no event loop pass before the next
    // checks: the row has to follow the feed's setting at once.
    m_window->item()->feed()->settings()->sparkleSettings()->setFrameworkVersion(3);
    QVERIFY(row->showBelowVersionOption());
    QVERIFY(!list->isRowHidden(3));
    // No type that needs a version has been chosen yet, so both version fields start out hidden.
    QVERIFY(!row->versionsField()->isVisible());
    QVERIFY(!row->belowVersionField()->isVisible());

    m_window->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus checks below need an active window first.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    undo()->removeAllActions();
    row->typePopUp()->setCurrentIndex(2);
    // QComboBox emits activated for a choice made by the user, not for setCurrentIndex. Sending it
    // by hand completes the picture of a user picking the entry, after which the field that
    // belongs to it is visible and has the focus.
    Q_EMIT row->typePopUp()->activated(2);
    // The stored type number is the same as the pop-up index here.
    QCOMPARE(sparkle->informationalUpdate(), qint64(2));
    QVERIFY(row->versionsField()->isVisible());
    QCOMPARE(QApplication::focusWidget(), row->versionsField()->lineEdit());

    // Two tokens are stored joined by ","; undo takes back the second.
    QTest::keyClicks(row->versionsField()->lineEdit(), QStringLiteral("1.0"));
    QVERIFY(row->versionsField()->commitText());
    // Each token is an event of its own, and so an undo step of its own.
    QCoreApplication::processEvents();
    QTest::keyClicks(row->versionsField()->lineEdit(), QStringLiteral("1.1"));
    QVERIFY(row->versionsField()->commitText());
    QCOMPARE(sparkle->informationalUpdateVersions(), QStringLiteral("1.0,1.1"));
    undo()->undo();
    // The first token survives because it was added in an earlier event. Model string and token
    // field are both checked, as undo has to move the two together.
    QCOMPARE(sparkle->informationalUpdateVersions(), QStringLiteral("1.0"));
    QCOMPARE(row->versionsField()->tokens(), QStringList{u"1.0"_qs});

    row->typePopUp()->setCurrentIndex(3);
    Q_EMIT row->typePopUp()->activated(3);
    // Types 2 and 3 use different fields, so changing from one to the other hides the token field,
    // shows the single field and moves the focus there.
    QVERIFY(!row->versionsField()->isVisible());
    QVERIFY(row->belowVersionField()->isVisible());
    QCOMPARE(QApplication::focusWidget(), row->belowVersionField());

    // Undo of the type change moves the pop-up back; the first two types show no field.
    undo()->undo();
    QCOMPARE(row->typePopUp()->currentIndex(), 2);
    row->typePopUp()->setCurrentIndex(1);
    Q_EMIT row->typePopUp()->activated(1);
    QVERIFY(!row->versionsField()->isVisible());
    QVERIFY(!row->belowVersionField()->isVisible());
}

// Compares no values: it opens one window per extension with its rows filled and saves a picture
// of each. Apart from the windows opening, the result is for looking at.
void TestItemValueRows::rowsPictures()
{
    QVERIFY(openWindow(false, [](NVLFeedItem* item) {
        item->podcastAttributes()->setDuration(3725);
        item->podcastAttributes()->setAdvisory(QStringLiteral("explicit"));
        item->podcastAttributes()->setSeason(2);
    }));
    m_window->resize(1280, 800);
    saveScreenshot(*m_window, QStringLiteral("item-window-podcast-rows"));
    // Repeats cleanup() and init() by hand between the two pictures. openWindow switches an
    // extension on but none off, so without a new library the appcast feed would still have the
    // podcast extension. The regular cleanup() then takes care of the second window.
    m_window->close();
    closeItemWindow();
    tearDownLibrary();
    setUpLibrary();
    QVERIFY(openWindow(true, [](NVLFeedItem* item) {
        item->sparkleAttributes()->setInstallationType(QStringLiteral("package"));
        item->sparkleAttributes()->setPhasedRolloutInterval(86400);
        // Type 2 is the one that shows the token field, so the two versions set below are visible
        // in the picture.
        item->sparkleAttributes()->setInformationalUpdate(2);
        item->sparkleAttributes()->setInformationalUpdateVersions(QStringLiteral("1.0,1.1"));
        item->enclosure()->sparkleEnclosure()->setVersion(QStringLiteral("42"));
    }));
    m_window->resize(1280, 800);
    saveScreenshot(*m_window, QStringLiteral("item-window-appcast-rows"));
}

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc has to be included here,
// after the class definition.
QTEST_MAIN(TestItemValueRows)
#include "tst_itemvaluerows.moc"
