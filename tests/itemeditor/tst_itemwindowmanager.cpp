/*
 * Tests the item window manager with Qt Test, against a library that is set up before each test
 * function and torn down after it. A typical test saves items into the feed, opens windows through
 * a manager of its own, and then checks the window count, the controllers and the alerts recorded
 * in m_interaction. Answers to alerts are put into m_interaction before the step that raises them.
 * Completion handlers write into a local list or optional, which shows whether an answer came
 * within the call or after the event loop ran, and how often.
 */
#include "ItemWindowTestBase.h"

#include "itemeditor/NVLItemWindowManager.h"
#include "itemeditorcore/ItemDescriptionDefaults.h"
#include "itemeditorcore/ItemWindowDefaults.h"
#include "library/LibraryAccess.h"
#include "model/LibraryLocations.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTest>

// The registry of item windows: one window per item, closing and saving them all, and the window
// of an item that is deleted.
class TestItemWindowManager final : public QObject, protected ItemWindowTestBase {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, while init() and cleanup() run around each
    // test function and each data row.
    void initTestCase();
    void init();
    void cleanup();

    void openingTwiceGivesOneWindow();
    void closeAllCancelledByTheSecondWindowAnswersOnce();
    void closeAllWithoutWindowsAnswersAtOnce();
    void saveAllStopsAtTheFirstFailureOnALaterTurn();
    void saveAllWithoutWindowsAnswersOnTheNextTurn();
    void deletedItemClosesItsWindowAndForgetsItsFrame();
    // Qt Test pairs this with defaultSize() by the _data suffix, so the two must be renamed
    // together.
    void defaultSize_data();
    void defaultSize();
    void savedFrameIsUsedOnlyOnAScreen();
    void defaultsJoinTheWindowsOwn();

private:
    // The caller owns the manager, so it is destroyed when the test function returns, before
    // cleanup() tears the library down.
    std::unique_ptr<NVLItemWindowManager> newManager();
    NVLFeedItem* newItem(const QString& title);
};

void TestItemWindowManager::initTestCase()
{
    setUpTestCase();
}

void TestItemWindowManager::init()
{
    setUpLibrary();
}

void TestItemWindowManager::cleanup()
{
    tearDownLibrary();
}

std::unique_ptr<NVLItemWindowManager> TestItemWindowManager::newManager()
{
    return std::make_unique<NVLItemWindowManager>(windowServices(), editorServices());
}

NVLFeedItem* TestItemWindowManager::newItem(const QString& title)
{
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->setTitle(title);
    // Saving after the title is set leaves the item without pending changes, so a later setTitle()
    // in a test counts as an unsaved edit. A failed save gives null.
    if (!m_context->save()) {
        return nullptr;
    }
    return item;
}

void TestItemWindowManager::openingTwiceGivesOneWindow()
{
    auto manager = newManager();
    NVLFeedItem* item = newItem(QStringLiteral("Tides"));
    manager->openWindowForItem(item, true);
    // With false this only looks up the controller that openWindowForItem() made;
    // savedFrameIsUsedOnlyOnAScreen() passes true to get one without opening first.
    NVLItemWindowController* first = manager->windowControllerForItem(item, false);
    QVERIFY(first);
    QVERIFY(first->deleteItemOnClose());
    manager->openWindowForItem(item);
    QCOMPARE(manager->numberOfWindows(), 1);
    QCOMPARE(manager->windowControllerForItem(item, false), first);
    // The plain open sets the flag anew.
    QVERIFY(!first->deleteItemOnClose());
    QVERIFY(manager->isWindowOpenForItem(item));
    QVERIFY(!manager->isWindowOpenForItem(newItem(QStringLiteral("Ferry"))));
}

void TestItemWindowManager::closeAllCancelledByTheSecondWindowAnswersOnce()
{
    auto manager = newManager();
    QList<NVLItemWindowController*> windows;
    for (const char* title : {"Tides", "Ferry", "Lighthouse"}) {
        NVLFeedItem* item = newItem(QString::fromUtf8(title));
        manager->openWindowForItem(item);
        windows.append(manager->windowControllerForItem(item, false));
    }
    // Only the second window has an unsaved edit, so it alone asks before closing.
    windows.at(1)->item()->setTitle(QStringLiteral("Ferry, changed"));
    // Answer 1 keeps the edited window open and turns the overall result to false; answer 2, used
    // further down, lets it close.
    m_interaction.alertAnswers.insert(QStringLiteral("saveChangesAlert"), {1, false});
    QList<bool> answers;
    manager->closeAllWindowsWithCompletionHandler([&answers](bool closed) { answers.append(closed); });
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE(answers, QList<bool>{false});
    // The first and third windows still close although the second one refused, which leaves one of
    // three.
    QTRY_COMPARE(manager->numberOfWindows(), 1);
    QCOMPARE(manager->windowControllers().first(), windows.at(1));
    // The edited window closing later answers nobody.
    m_interaction.alertAnswers.insert(QStringLiteral("saveChangesAlert"), {2, false});
    windows.at(1)->performClose();
    QTRY_COMPARE(manager->numberOfWindows(), 0);
    // Gives a stray second call of the handler the chance to arrive before the list is compared
    // again.
    QCoreApplication::processEvents();
    QCOMPARE(answers, QList<bool>{false});
}

void TestItemWindowManager::closeAllWithoutWindowsAnswersAtOnce()
{
    auto manager = newManager();
    std::optional<bool> answer;
    manager->closeAllWindowsWithCompletionHandler([&answer](bool closed) { answer = closed; });
    // No event loop runs between the call and this check, so the handler must have been called
    // inside closeAllWindowsWithCompletionHandler().
    QCOMPARE(answer, std::optional<bool>(true));
}

void TestItemWindowManager::saveAllStopsAtTheFirstFailureOnALaterTurn()
{
    auto manager = newManager();
    // Three edited windows; the second item's file cannot be written.
    QList<NVLItemWindowController*> windows;
    for (const char* title : {"Tides", "Ferry", "Lighthouse"}) {
        NVLFeedItem* item = newItem(QString::fromUtf8(title));
        manager->openWindowForItem(item);
        windows.append(manager->windowControllerForItem(item, false));
        windows.last()->item()->setTitle(QString::fromUtf8(title) + QStringLiteral(", edited"));
    }
    const QString blocked = windows.at(1)->item()->autosaveFileURL().toLocalFile();
    // A directory in the place of the autosave file makes writing that file fail. The file put
    // inside keeps the directory from being empty, so it can't simply be removed or replaced.
    QVERIFY(QDir().mkpath(blocked));
    QVERIFY(QFile(blocked + QStringLiteral("/keep")).open(QIODevice::WriteOnly));
    QList<bool> answers;
    manager->saveAllWindowsWithCompletionHandler([&answers](bool saved) { answers.append(saved); });
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE(answers, QList<bool>{false});
    QCoreApplication::processEvents();
    QCOMPARE(answers, QList<bool>{false});
    QCOMPARE(m_interaction.alertsShown.size(), 1);
    QCOMPARE(m_interaction.alertsShown.first().name, QStringLiteral("cannotSaveItemAlert"));
    QCOMPARE(m_interaction.alertsShown.first().message, QStringLiteral("Cannot save the item."));
    // The files show where saving stopped: the first window was written, the second failed, and
    // the third, though edited, was never reached.
    QVERIFY(QFileInfo::exists(windows.at(0)->item()->autosaveFileURL().toLocalFile()));
    QVERIFY(!QFileInfo::exists(windows.at(2)->item()->autosaveFileURL().toLocalFile()));
}

void TestItemWindowManager::saveAllWithoutWindowsAnswersOnTheNextTurn()
{
    auto manager = newManager();
    std::optional<bool> answer;
    manager->saveAllWindowsWithCompletionHandler([&answer](bool saved) { answer = saved; });
    // Tests that the optional is still empty, not that the answer is false. Unlike closing with no
    // windows, saving with none answers only once the event loop runs.
    QVERIFY(!answer);
    QTRY_COMPARE(answer, std::optional<bool>(true));
}

void TestItemWindowManager::deletedItemClosesItsWindowAndForgetsItsFrame()
{
    auto manager = newManager();
    NVLFeedItem* item = newItem(QStringLiteral("Tides"));
    manager->openWindowForItem(item);
    NVLItemWindowController* window = manager->windowControllerForItem(item, false);
    // The unsaved edit would normally raise an alert on closing; deletion has to close the window
    // without one.
    window->item()->setTitle(QStringLiteral("Tides, edited"));
    window->saveFrame();
    // The key is worked out while the item still exists, since the pointer must not be used after
    // the deletion.
    const QString key = ItemWindowDefaults::frameKey(item->identifier());
    // Without this check the last one would also pass if no frame had ever been stored.
    QVERIFY(nvl::UserDefaults::standardUserDefaults().value(key).isValid());
    m_feed->removeAndDeleteItems({item});
    // Compared without waiting, so the window must be gone by the time removeAndDeleteItems()
    // returns.
    QCOMPARE(manager->numberOfWindows(), 0);
    QVERIFY(m_interaction.alertsShown.isEmpty());
    QVERIFY(!nvl::UserDefaults::standardUserDefaults().value(key).isValid());
}

void TestItemWindowManager::defaultSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    // A default QSize is -1 by -1 and marks the rows whose text must be rejected; defaultSize()
    // turns an empty result into the same value.
    const QSize none;
    QTest::newRow("as the desktop writes sizes") << QStringLiteral("{640, 480}") << QSize(640, 480);
    QTest::newRow("two numbers") << QStringLiteral("800 600") << QSize(800, 600);
    // Each number is rounded to the nearest whole one: 700.4 gives 700 and 500.6 gives 501.
    QTest::newRow("fractions") << QStringLiteral("{700.4, 500.6}") << QSize(700, 501);
    QTest::newRow("larger than every screen") << QStringLiteral("{4000, 3000}") << none;
    QTest::newRow("too small to use") << QStringLiteral("{20, 10}") << none;
    QTest::newRow("not a size") << QStringLiteral("large") << none;
    QTest::newRow("unset") << QString() << none;
}

void TestItemWindowManager::defaultSize()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    // Two screens side by side, the second starting at x 1280 where the first ends. 4000 by 3000
    // fits neither.
    const QList<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1024, 768)};
    const std::optional<QSize> parsed = NVLItemWindowController::defaultSizeFromText(text, screens);
    QCOMPARE(parsed.value_or(QSize()), size);
}

void TestItemWindowManager::savedFrameIsUsedOnlyOnAScreen()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    NVLFeedItem* kept = newItem(QStringLiteral("Tides"));
    NVLFeedItem* lost = newItem(QStringLiteral("Ferry"));
    // The stored text is x, y, width and height. It must be in the defaults before the controller
    // is created below.
    defaults.setValue(ItemWindowDefaults::frameKey(kept->identifier()), QStringLiteral("40 50 600 500"));
    defaults.setValue(ItemWindowDefaults::frameKey(lost->identifier()), QStringLiteral("-9000 -9000 600 500"));
    defaults.setValue(ItemWindowDefaults::DefaultSizeKey, QStringLiteral("{610, 420}"));
    auto manager = newManager();
    QCOMPARE(manager->windowControllerForItem(kept, true)->geometry(), QRect(40, 50, 600, 500));
    // Off every screen: the default size instead.
    QCOMPARE(manager->windowControllerForItem(lost, true)->size(), QSize(610, 420));
    // The defaults are shared by the whole process, so the size is removed to keep it from
    // reaching later tests.
    defaults.remove(ItemWindowDefaults::DefaultSizeKey);
}

void TestItemWindowManager::defaultsJoinTheWindowsOwn()
{
    const QVariantMap defaults = NVLItemWindowManager::defaultPreferences();
    QCOMPARE(defaults.value(QStringLiteral("NVLWindowsTabbingSetting")).toUInt(), 0U);
    QCOMPARE(defaults.value(QStringLiteral("NVLItemWindowConfirmBeforeSavingDraftToFeed")).toBool(), true);
    QCOMPARE(defaults.value(QStringLiteral("NVLItemWindowMarginsMaxWidth")).toDouble(), 600.0);
    QCOMPARE(defaults.value(QStringLiteral("NVLEditorTextFieldAutocompletes")).toBool(), true);
    // The description editor's keys join them.
    const QVariantMap description = ItemDescriptionDefaults::defaultPreferences();
    // Walking the editor's own map covers keys added there later, and fails if the window defaults
    // give one of them another value.
    for (auto it = description.cbegin(); it != description.cend(); ++it) {
        QCOMPARE(defaults.value(it.key()), it.value());
    }
}

QTEST_MAIN(TestItemWindowManager)
#include "tst_itemwindowmanager.moc"
