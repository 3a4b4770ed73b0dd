// The preferences window in the launched application: Ctrl+, opens the one window of the run, its
// four toolbar actions switch panes, a pane that cannot take its edit keeps the window, each pane's
// reset question removes that pane's keys in order, Escape closes; the Publishing pane's devices and
// the General pane's Cloud Sync switch and error popover. Pictures of the panes, the stop question
// and the popover go into the screenshot folder.
#include "ApplicationLauncher.h"
#include "PictureTestSetup.h"

#include "app/NVLAppCommands.h"
#include "app/activity/NVLActivityController.h"
#include "app/preferences/NVLGeneralPreferencesController.h"
#include "app/preferences/NVLPodcastPreferencesController.h"
#include "app/preferences/NVLPreferencesController.h"
#include "app/preferences/NVLPublishingPreferencesController.h"
#include "appcore/HelpBook.h"
#include "appcore/PreferencesPanes.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "editors/NVLEditorPreferencesController.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "widgets/NVLPopover.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace {

// Compares every fifth pixel in both directions with the top left one, so a 1280 by 800 image
// takes 256 × 160 = 40960 samples at most. The first sample that differs ends the scan; a detail
// that falls between the samples goes unnoticed.
bool isFlat(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// The shown message box of that name, once it is up.
QMessageBox* messageBox(const QString& name)
{
    // Stays null when the five seconds run out, so callers check the result before they use it.
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            // The wait keeps the event loop running, so a box that the preceding click has queued
            // can still come up. This depends on questions that do not block: with a nested exec()
            // the click would not return and this search would never start.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // Visibility counts as well as the name, because an answered box can still be
                // among the top-level widgets, hidden, when the same question is asked a second
                // time.
                if (auto* box = qobject_cast<QMessageBox*>(widget);
                    box && box->isVisible() && box->objectName() == name) {
                    found = box;
                    return true;
                }
            }
            return false;
        },
        5000);
    return found;
}

// Finds a button by its exact text, case included, and gives null when no text matches. Callers
// click the result directly, so the title they pass has to be the one on the box.
QAbstractButton* button(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* each : box->buttons()) {
        if (each->text() == title) {
            return each;
        }
    }
    return nullptr;
}

} // namespace

// Qt Test runs the slots in the order of their declaration, and here they share one launched
// application, one preferences window and one library. The order matters: oneWindowPerRun has to
// see the very first opening, on General, and each later test selects the pane it needs because
// the window keeps the one shown before.
class PreferencesWindowTest final : public QObject {
    Q_OBJECT

    ApplicationLauncher m_launcher;
    // Owns the running application from initTestCase to cleanupTestCase; the window pointers used
    // in the tests are reached through it.
    std::unique_ptr<NVLAppDelegate> m_delegate;
    // Borrowed from the delegate and not deleted here. It receives the Ctrl+, key press and is the
    // backdrop of the pictures.
    NVLLibraryController* m_library = nullptr;
    QDir m_folder;

    // Null until the window has been made, since qobject_cast passes a null pointer through;
    // initTestCase uses this to check that launching alone does not make it.
    NVLPreferencesController* preferences() const
    {
        return qobject_cast<NVLPreferencesController*>(m_delegate->appCommands()->preferencesWindow());
    }

    // Goes through the real shortcut rather than a direct call, so each test also exercises the
    // key binding. Works for the first opening and for a window that is already there; null means
    // that a window did not become active or exposed in time.
    NVLPreferencesController* open()
    {
        // The shortcut belongs to the active window, and the previous test usually left the
        // preferences window in front, so the library window has to be active before the key is
        // sent.
        m_library->activateWindow();
        if (!QTest::qWaitForWindowActive(m_library)) {
            return nullptr;
        }
        QTest::keyClick(m_library, Qt::Key_Comma, Qt::ControlModifier);
        NVLPreferencesController* window = preferences();
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    NVLLibrary* library() const { return m_launcher.currentManager().library(); }

    // The window over the dimmed library window, on the reviewers' 1280×800; a question or a
    // popover drawn at its place.
    void save(const QString& name, QWidget* over = nullptr)
    {
        // Needs an earlier successful open(), since the window is used below without a null check.
        NVLPreferencesController* window = preferences();
        // The window fits its pane once the layouts have settled.
        QCoreApplication::processEvents();
        // A second round takes up layout work that the first one queued, so the size read below is
        // the settled one.
        QCoreApplication::processEvents();
        // grab() renders the widget itself and not the screen, so windows lying in front do not
        // get into the picture.
        QImage picture = m_library->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&picture);
        // Black at 40 of 255, about 16 percent. It is painted before the preferences window, which
        // therefore stays undimmed.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
        // Below the library window's toolbar where it fits, else as high as it takes.
        const QPoint origin((picture.width() - window->width()) / 2,
                            std::clamp((picture.height() - window->height()) / 2, 0, 60));
        // The top edge is half the spare height, held between 0 and 60. In an 800 high picture a
        // 500 high window would get 150 and is put at 60, a 720 high one gets 40, and one taller
        // than the picture starts at 0.
        painter.drawImage(origin, window->grab().toImage());
        if (over) {
            const QImage child = over->grab().toImage();
            // A top-level widget reports its position in screen coordinates, which are first
            // mapped into the window; a child is mapped through its parents with mapTo, which
            // needs the window as an ancestor.
            const QPoint at = over->isWindow() ? origin + window->mapFromGlobal(over->pos())
                                               : origin + over->mapTo(window, QPoint(0, 0));
            // A message box gets a fixed place, centred and 40 below the window's top, so the
            // picture does not depend on where the window system put it.
            const QPoint place = qobject_cast<QMessageBox*>(over)
                                     ? QPoint(origin.x() + (window->width() - child.width()) / 2, origin.y() + 40)
                                     : at;
            painter.drawImage(place, child);
            // The outline runs just outside the child. For a child 200 wide at x = 100, which
            // fills columns 100 to 299, its vertical lines fall on columns 99 and 300.
            painter.setPen(QColor(0, 0, 0, 70));
            painter.drawRect(QRect(place, child.size()).adjusted(-1, -1, 0, 0));
        }
        // Painting has to be finished before the image is examined and written.
        painter.end();
        // A failed check returns from save() alone: the test is recorded as failed, but its
        // remaining steps still run.
        QVERIFY2(!isFlat(picture), qPrintable(name));
        QVERIFY(picture.save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // mkpath(".") makes the folder itself, with its missing parents, and also succeeds when it
        // is already there.
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
        m_delegate = m_launcher.launch();
        QVERIFY(m_delegate);
        m_library = m_delegate->libraryController();
        // Sets the size of the backdrop that save() grabs for every picture.
        m_library->resize(1280, 800);
        // A feed ends the first-run sheet.
        m_library->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        // A modal sheet would block input to the library window, and open() sends its key there.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!preferences());
    }

    void cleanupTestCase()
    {
        // Qt Test calls this even after initTestCase has failed, so the delegate may be null.
        if (m_delegate) {
            QVERIFY(m_launcher.quit(*m_delegate));
        }
        // Released after quitting, because quit() still works on the delegate.
        m_delegate.reset();
    }

    // Ctrl+, makes the window once; the pane shown last stays for the run.
    void oneWindowPerRun()
    {
        NVLPreferencesController* window = open();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings — General"));
        QStringList identifiers;
        // The names are collected in toolbar order, so the comparison below fails on a moved
        // action as well as on a missing or an extra one.
        for (QAction* action : window->toolbar()->actions()) {
            QVERIFY(action->isCheckable());
            identifiers.append(action->objectName());
        }
        QCOMPARE(identifiers, QStringList({"NVLGeneralPreferences", "NVLEditorPreferences", "NVLPodcastPreferences",
                                           "NVLPublishingPreferences"}));
        QVERIFY(window->toolbarAction(PreferencesPanes::GeneralIdentifier)->isChecked());
        // The toolbar cannot be hidden.
        QVERIFY(!window->toolbar()->toggleViewAction()->isEnabled());
        // The context menu of a main window offers to hide its toolbars, which would be a second
        // way around the disabled toggle action.
        QCOMPARE(window->contextMenuPolicy(), Qt::PreventContextMenu);

        window->toolbarAction(PreferencesPanes::PodcastsIdentifier)->trigger();
        QCOMPARE(window->currentViewController(), window->podcastsController());
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings — Podcasts"));
        save(QStringLiteral("preferences-podcasts"));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->isVisible());

        // The same pointer comes back, so Escape has hidden the window and not destroyed it, and
        // the pane chosen before closing is still current.
        QCOMPARE(open(), window);
        QCOMPARE(window->currentViewController(), window->podcastsController());
        QVERIFY(window->toolbarAction(PreferencesPanes::PodcastsIdentifier)->isChecked());
        for (const QString& identifier : {PreferencesPanes::EditorIdentifier, PreferencesPanes::PublishingIdentifier}) {
            window->toolbarAction(identifier)->trigger();
            QCOMPARE(window->currentViewController()->toolbarIdentifier(), identifier);
            QVERIFY(window->toolbarAction(identifier)->isChecked());
        }
        QCOMPARE(window->windowTitle(), QStringLiteral("Settings — Publishing"));
        // Each pane's Help opens a page of our help.
        for (NVLPreferencesViewController* pane : std::initializer_list<NVLPreferencesViewController*>{
                 window->generalController(), window->editorController(), window->podcastsController(),
                 window->publishingController()}) {
            QVERIFY2(!HelpBook::pageURL(pane->helpAnchor()).isEmpty(), qPrintable(pane->helpAnchor()));
        }
    }

    // A server without its address cannot be saved: the window stays on General, and open.
    void refusedEditKeepsThePane()
    {
        NVLPreferencesController* window = open();
        QVERIFY(window);
        // The test before this one left the window on Publishing.
        window->showGeneralPrefs();
        NVLGeneralPreferencesController* general = window->generalController();
        QCOMPARE(window->currentViewController(), general);
        auto* backend = general->findChild<QComboBox*>(QStringLiteral("cloudBackend"));
        // The row is looked up by its data, so the order of the entries does not matter. Choosing
        // a server while the address is empty gives an edit that cannot be committed.
        backend->setCurrentIndex(backend->findData(int(nvl::cloud::CloudBackendKind::Postgres)));
        QVERIFY(general->accountEdited());

        // Triggering a checkable action moves the check mark by itself, so a refused switch also
        // has to put the mark back on General, which the lines below verify.
        window->toolbarAction(PreferencesPanes::EditorIdentifier)->trigger();
        QCOMPARE(window->currentViewController(), general);
        QVERIFY(window->toolbarAction(PreferencesPanes::GeneralIdentifier)->isChecked());
        QVERIFY(!window->toolbarAction(PreferencesPanes::EditorIdentifier)->isChecked());
        QCOMPARE(general->findChild<QLabel*>(QStringLiteral("cloudAccountStatus"))->text(),
                 QStringLiteral("Enter the address of the database server."));
        // Closing must pass the same test as switching panes, so Escape is refused while the edit
        // is incomplete.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(window->isVisible());
        // The same form, filled in, for the picture; nothing of it is stored.
        general->findChild<QLineEdit*>(QStringLiteral("cloudHost"))->setText(QStringLiteral("db.example.com"));
        general->findChild<QLineEdit*>(QStringLiteral("cloudUserName"))->setText(QStringLiteral("alice"));
        general->findChild<QLineEdit*>(QStringLiteral("cloudPassword"))->setText(QStringLiteral("secret"));
        save(QStringLiteral("preferences-general-cloud"));

        // Reverting drops the pending edit and returns the form to the Sqlite choice. Without it
        // the switch to Editor below would commit or refuse the edit instead of simply changing
        // the pane.
        general->findChild<QPushButton*>(QStringLiteral("cloudAccountRevert"))->click();
        QVERIFY(!general->accountEdited());
        QCOMPARE(backend->currentData().toInt(), int(nvl::cloud::CloudBackendKind::Sqlite));
        window->toolbarAction(PreferencesPanes::EditorIdentifier)->trigger();
        QCOMPARE(window->currentViewController(), window->editorController());
        save(QStringLiteral("preferences-editor"));
    }

    // One row for each pane: values holds settings to store before the question is asked, and keys
    // lists what Reset must remove, in the expected order.
    void resetQuestion_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("General") << PreferencesPanes::GeneralIdentifier
                                 << QVariantMap{{"NVLWindowsTabbingSetting", 1},
                                                {"NVLFeedItemPreviewUseAccentColor", false}}
                                 << PreferencesPanes::generalResetKeys();
        // The editor's keys come as two lists; joined this way they give the single order that the
        // removals are compared with.
        QTest::newRow("Editor") << PreferencesPanes::EditorIdentifier
                                << QVariantMap{{"NVLEditorTextFieldAutocompletes", false},
                                               {"NVLHTMLPreferredBoldTag", "b"},
                                               {"NVLEditorAlwaysUseLightColors", true}}
                                << NVLEditorPreferencesController::resetKeysBeforeTheme() +
                                       NVLEditorPreferencesController::resetKeysAfterTheme();
        QTest::newRow("Podcasts") << PreferencesPanes::PodcastsIdentifier
                                  << QVariantMap{{"NVLFetchEnclosuresPrecisePodcastDuration", true},
                                                 {"NVLFetchEnclosuresUpdateWithRedirectedURL", true},
                                                 {"NVLPodcastsUseStrictValidation", true},
                                                 {"NVLPodcastPreviewColor", 1}}
                                  << PreferencesPanes::podcastsResetKeys();
        QTest::newRow("Publishing") << PreferencesPanes::PublishingIdentifier
                                    << QVariantMap{{"NVLGeneratedFilenameStyle", 999},
                                                   {"ServerDebug", true},
                                                   {"NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled", false},
                                                   {"NVLWeblogLoggingEnabled", true}}
                                    << PreferencesPanes::publishingResetKeys();
    }

    // Restore Defaults… asks; Cancel keeps everything, Reset removes the pane's keys in its order.
    void resetQuestion()
    {
        QFETCH(QString, pane);
        QFETCH(QVariantMap, values);
        QFETCH(QStringList, keys);
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        NVLPreferencesController* window = open();
        QVERIFY(window);
        window->toolbarAction(pane)->trigger();
        NVLPreferencesViewController* shown = window->currentViewController();
        QCOMPARE(shown->toolbarIdentifier(), pane);
        // Clears what earlier tests or rows may have stored, so that the values set next are the
        // pane's only stored ones.
        for (const QString& key : keys) {
            defaults.remove(key);
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            defaults.setValue(it.key(), it.value());
        }
        // The controls follow.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // A check box carries its defaults key as object name. Settings shown by another kind
            // of control are not found here and are passed over.
            if (auto* box = shown->findChild<QCheckBox*>(it.key())) {
                QCOMPARE(box->isChecked(), it.value().toBool());
            }
        }
        auto* restore = shown->findChild<QPushButton*>(QStringLiteral("restoreDefaultsButton"));
        restore->click();
        QMessageBox* question = messageBox(QStringLiteral("resetPreferencesAlert"));
        QVERIFY(question);
        QCOMPARE(question->text(), QStringLiteral("Are you sure you want to revert these settings to their default "
                                                  "values?"));
        QCOMPARE(question->informativeText(), QStringLiteral("All changes will be lost."));
        // The question has the same text on every pane, so one picture of it is enough.
        if (pane == PreferencesPanes::PodcastsIdentifier) {
            save(QStringLiteral("preferences-reset-question"), question);
        }
        button(question, QStringLiteral("Cancel"))->click();
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // Compared as text, so a store that hands back another type for the same value still
            // matches.
            QCOMPARE(defaults.value(it.key()).toString(), it.value().toString());
        }

        QStringList removed;
        // Records the order of the removals as they happen. Changes to keys outside the pane's
        // list are ignored, since a reset may touch other settings too.
        const auto connection = connect(&defaults, &nvl::UserDefaults::valueChanged, this, [&](const QString& key) {
            if (keys.contains(key)) {
                removed.append(key);
            }
        });
        // Every key stored, so that each removal is seen.
        for (const QString& key : keys) {
            if (!defaults.hasStoredValue(key)) {
                // A key named in values gets its value from there; the others get a placeholder
                // text, which matters only by being stored.
                defaults.setValue(key, values.value(key, QStringLiteral("stored")));
            }
        }
        // Storing the missing keys has sent valueChanged as well; without this line those entries
        // would stand in front of the removals.
        removed.clear();
        restore->click();
        question = messageBox(QStringLiteral("resetPreferencesAlert"));
        QVERIFY(question);
        button(question, QStringLiteral("Reset"))->click();
        // The slot writes to a list local to this function, so it is cut off before that list goes
        // away.
        disconnect(connection);
        // The list is read right after the click with no wait, so the removals must be done when
        // click() returns. A key reported twice, left out or out of order fails here.
        QCOMPARE(removed, keys);
        const QVariantMap registered = defaults.registeredDefaults();
        for (const QString& key : keys) {
            QVERIFY2(!defaults.hasStoredValue(key), qPrintable(key));
            // With nothing stored, the value must be the registered default; for a key that has
            // none, both sides are an invalid value.
            QCOMPARE(defaults.value(key), registered.value(key));
            if (auto* box = shown->findChild<QCheckBox*>(key)) {
                QCOMPARE(box->isChecked(), defaults.boolForKey(key));
            }
        }
        // The comparison above would pass whatever was registered, so a few defaults are also
        // checked against fixed numbers, and two of them in their combo boxes.
        if (pane == PreferencesPanes::PublishingIdentifier) {
            QCOMPARE(defaults.integerForKey(PreferencesPanes::GeneratedFilenameStyleKey), 4);
            QVERIFY(defaults.boolForKey(PreferencesPanes::AskBeforeQuittingWhenFeedsScheduledKey));
            QCOMPARE(shown->findChild<QComboBox*>(PreferencesPanes::GeneratedFilenameStyleKey)->currentData().toInt(),
                     4);
        } else if (pane == PreferencesPanes::PodcastsIdentifier) {
            QCOMPARE(defaults.integerForKey(PreferencesPanes::PodcastPreviewColorKey), 0);
            QCOMPARE(shown->findChild<QComboBox*>(PreferencesPanes::PodcastPreviewColorKey)->currentIndex(), 0);
        } else if (pane == PreferencesPanes::GeneralIdentifier) {
            QCOMPARE(defaults.integerForKey(PreferencesPanes::WindowsTabbingSettingKey), 0);
        }
    }

    // The library's computers by name, this one marked; choosing one schedules there; the reset
    // leaves this computer alone.
    void publishingDevices()
    {
        NVLPreferencesController* window = open();
        QVERIFY(window);
        NVLLibrary* library = this->library();
        nvl::ManagedObjectContext* context = library->managedObjectContext();
        // The names tell number order from letter order: by letters "Mac 10" comes before "Mac 2",
        // because 1 sorts before 2, while the list has to show "Mac 2" first.
        for (const auto& [name, identifier] : {std::pair{"Mac 10", "device-10"}, std::pair{"Mac 2", "device-2"}}) {
            auto* device = context->insertNewObject<NVLDevice>(QStringLiteral("Device"));
            device->setName(QString::fromLatin1(name));
            device->setDeviceIdentifier(QString::fromLatin1(identifier));
        }
        window->showPublishingPrefs();
        NVLPublishingPreferencesController* pane = window->publishingController();
        QComboBox* devices = pane->devicePopUp();
        // The list follows the library's devices.
        QTRY_COMPARE(devices->count(), 3);
        QStringList names;
        for (int i = 0; i < devices->count(); ++i) {
            names.append(devices->itemText(i));
        }
        QVERIFY2(names.indexOf(QStringLiteral("Mac 2")) < names.indexOf(QStringLiteral("Mac 10")),
                 qPrintable(names.join(u',')));
        const QString current = NVLDevice::currentDeviceIdentifier();
        const int here = devices->findData(current);
        QVERIFY(here >= 0);
        QVERIFY2(devices->itemText(here).endsWith(QStringLiteral(" (This Computer)")),
                 qPrintable(devices->itemText(here)));
        save(QStringLiteral("preferences-publishing"));

        const int ten = devices->findData(QStringLiteral("device-10"));
        devices->setCurrentIndex(ten);
        // setCurrentIndex() called from code does not send activated, which Qt keeps for a choice
        // by the user, so the signal is sent by hand to have the choice acted on.
        Q_EMIT devices->activated(ten);
        QCOMPARE(library->scheduledFeedsDevice()->name(), QStringLiteral("Mac 10"));

        pane->findChild<QPushButton*>(QStringLiteral("resetDeviceListButton"))->click();
        QMessageBox* question = messageBox(QStringLiteral("resetDeviceListAlert"));
        QVERIFY(question);
        QCOMPARE(question->text(), QStringLiteral("Are you sure you want to reset the device list?"));
        button(question, QStringLiteral("Reset"))->click();
        // The two added devices are gone at once. Mac 10 was the scheduling device, so scheduling
        // has to fall back to this computer, as the last check shows.
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentData().toString(), current);
        QCOMPARE(library->scheduledFeedsDevice()->deviceIdentifier(), current);
    }

    // Cancel leaves the switch; Use Cloud Sync puts the library in the cloud; the stop question.
    void cloudSwitch()
    {
        NVLPreferencesController* window = open();
        QVERIFY(window);
        window->showGeneralPrefs();
        NVLGeneralPreferencesController* general = window->generalController();
        save(QStringLiteral("preferences-general"));
        QCheckBox* box = general->cloudCheckbox();
        QVERIFY(box->isEnabled());
        QVERIFY(!box->isChecked());
        // A click flips the check box before the question is answered, so Cancel has to flip it
        // back.
        box->click();
        QMessageBox* start = messageBox(QStringLiteral("startUsingCloudAlert"));
        QVERIFY(start);
        QCOMPARE(start->text(), QStringLiteral("Are you sure you want to start using Cloud Sync?"));
        button(start, QStringLiteral("Cancel"))->click();
        QVERIFY(!box->isChecked());
        QVERIFY(!library()->storeInCloudDatabase());

        box->click();
        start = messageBox(QStringLiteral("startUsingCloudAlert"));
        QVERIFY(start);
        // The tick in the question is stored as the default for enclosures, which is checked after
        // the library has gone into the cloud.
        start->checkBox()->setChecked(true);
        button(start, QStringLiteral("Use Cloud Sync"))->click();
        QVERIFY(library()->storeInCloudDatabase());
        QVERIFY(box->isChecked());
        QVERIFY(
            nvl::UserDefaults::standardUserDefaults().boolForKey(PreferencesPanes::StoreEnclosuresInCloudByDefaultKey));
        // Starting Cloud Sync brings up the activity window by itself, though not necessarily at
        // once. It is hidden again so that it does not stay in front for the steps that follow.
        QTRY_VERIFY(m_delegate->activityController()->isVisible());
        m_delegate->activityController()->hide();

        window->showWindow();
        box->click();
        QMessageBox* stop = messageBox(QStringLiteral("stopUsingCloudAlert"));
        QVERIFY(stop);
        QCOMPARE(stop->checkBox()->text(), QStringLiteral("Remove data from Cloud Sync"));
        QVERIFY(!stop->checkBox()->isChecked());
        save(QStringLiteral("stop-cloud-sync-sheet"), stop);
        button(stop, QStringLiteral("Cancel"))->click();
        // The click had already cleared the switch, so Cancel must set it again and leave the
        // library in the cloud.
        QVERIFY(box->isChecked());
        QVERIFY(library()->storeInCloudDatabase());

        // Stopping on this computer only: the switch follows once the library has left the cloud.
        box->click();
        stop = messageBox(QStringLiteral("stopUsingCloudAlert"));
        QVERIFY(stop);
        // The box for removing the data stays unticked.
        button(stop, QStringLiteral("Stop Using Cloud Sync"))->click();
        // Leaving the cloud goes on after the click has returned, hence the waits here and for the
        // switch, with up to ten seconds for the library itself.
        QTRY_VERIFY_WITH_TIMEOUT(!library()->storeInCloudDatabase(), 10000);
        QTRY_VERIFY(!box->isChecked());
        // The switch has to be usable again once the work is over, and the next test starts from
        // this state.
        QTRY_VERIFY(box->isEnabled());
    }

    // While cloud work is suspended the error button opens the popover; Take Online resumes it.
    void cloudErrorPopover()
    {
        NVLPreferencesController* window = open();
        QVERIFY(window);
        window->showGeneralPrefs();
        NVLGeneralPreferencesController* general = window->generalController();
        NVLCloudDatabaseManager& cloud = m_launcher.currentServices().cloudCoordinator();
        // Suspends the work directly, so the error button appears without a real cloud failure.
        cloud.disableCloudOperations();
        QTRY_VERIFY(general->cloudErrorButton()->isVisible());
        QVERIFY(general->takeCloudOnlineButton()->isVisible());
        general->cloudErrorButton()->click();
        NVLPopover* popover = general->cloudErrorPopover();
        QVERIFY(popover);
        QTRY_VERIFY(popover->isVisible());
        // The expected message is worked out from the current account status by the same function,
        // so the test does not fix its wording.
        QVERIFY2(popover->messages().contains(PreferencesPanes::cloudErrorState(true, cloud.accountStatus()).message),
                 qPrintable(popover->messages()));
        save(QStringLiteral("cloud-error-popover"), popover);
        popover->hide();
        // Without a network Take Online says why it cannot.
        cloud.networkPathDidChange(false);
        general->takeCloudOnlineButton()->click();
        QMessageBox* refused = messageBox(QStringLiteral("cannotTakeCloudOnlineAlert"));
        QVERIFY(refused);
        QCOMPARE(refused->text(), QStringLiteral("Cannot take Cloud Sync online."));
        QCOMPARE(refused->informativeText(), QStringLiteral("No network available."));
        refused->buttons().first()->click();
        // The refused attempt must not have resumed anything.
        QVERIFY(cloud.cloudOperationsAreSuspended());
        cloud.networkPathDidChange(true);
        // Whether or not the returning network has resumed the work, disabling it again gives a
        // known suspended state for the successful attempt.
        cloud.disableCloudOperations();
        QTRY_VERIFY(general->takeCloudOnlineButton()->isVisible());
        general->takeCloudOnlineButton()->click();
        // The work has resumed by the time click() returns; the buttons follow later, so the next
        // check waits.
        QVERIFY(!cloud.cloudOperationsAreSuspended());
        QTRY_VERIFY(!general->cloudErrorButton()->isVisible());
        QVERIFY(!general->takeCloudOnlineButton()->isVisible());
    }
};

int main(int argc, char* argv[])
{
    // Declared first and therefore destroyed last, after the test and the application, so the
    // folders exist as long as anything may write to them.
    QTemporaryDir home;
    usePrivateFolders(home);
    // Keeps passwords in memory, so a run neither reads nor changes the user's real keychain. It
    // is set before the application is launched.
    nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
    // Mutes the info messages of the categories that start with "nivolo."; the rule leaves their
    // warnings as they are.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.*.info=false"));
    QApplication application(argc, argv);
    PictureTestSetup::useLook();
    // Made after the application object and destroyed before it, because its members include
    // widgets' owners.
    PreferencesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferenceswindow.moc"
