// A library switched to Cloud Sync still publishes: the launched application imports a feed whose
// items name no source, Ctrl+, opens the preferences, a click on the General pane's Cloud Sync
// switch and Return on its question put the library into the cloud file of the run's container
// (its first upload and its first download, which applies every record back to the library), and
// Ctrl+Shift+P in the library window publishes the feed to a folder: every item stays valid, with
// no source, and the folder receives the feed.
#include "ApplicationLauncher.h"
#include "FolderPublishing.h"

#include "app/NVLAppCommands.h"
#include "app/NVLLibraryController.h"
#include "app/preferences/NVLGeneralPreferencesController.h"
#include "app/preferences/NVLPreferencesController.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "publishing/NVLPublishingManager.h"

#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

class CloudPublishTest final : public QObject {
    Q_OBJECT

    ApplicationLauncher m_launcher;

    static QMessageBox* shownQuestion(const QString& name)
    {
        QMessageBox* shown = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return shown && shown->objectName() == name;
            },
            5000);
        return shown && shown->objectName() == name ? shown : nullptr;
    }

    static QStringList invalidItems(NVLFeed* feed)
    {
        QStringList invalid;
        for (NVLFeedItem* item : feed->items()) {
            if (!item->validate() || !item->sourceName().isNull()) {
                invalid.append(item->title() + QStringLiteral(": ") +
                               QStringList(item->errors().keys()).join(QStringLiteral(", ")));
            }
        }
        return invalid;
    }

private Q_SLOTS:
    void initTestCase() { nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>()); }
    void cleanupTestCase() { nvl::Keychain::setCurrentBackend(nullptr); }

    void switchedOnLibraryStillPublishes()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        const auto quit = qScopeGuard([&] { QVERIFY(m_launcher.quit(*delegate)); });
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        QTRY_VERIFY(!QApplication::activeModalWidget());
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->items().size(), 3);
        QCOMPARE(invalidItems(feed), QStringList());

        QTemporaryDir site;
        exportFeedToFolder(feed, site.path(), QUrl(QStringLiteral("https://example.org/harbour/")));
        feed->publishingSettings()->setShowConfirmation(false);
        QVERIFY(m_launcher.currentManager().saveLibrary());

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
        auto* preferences = qobject_cast<NVLPreferencesController*>(delegate->appCommands()->preferencesWindow());
        QVERIFY(preferences && QTest::qWaitForWindowExposed(preferences));
        preferences->showGeneralPrefs();
        QCheckBox* cloudSwitch = preferences->generalController()->cloudCheckbox();
        QVERIFY(cloudSwitch->isEnabled() && !cloudSwitch->isChecked());
        QTest::mouseClick(cloudSwitch, Qt::LeftButton, {}, QPoint(4, cloudSwitch->height() / 2));
        QMessageBox* question = shownQuestion(QStringLiteral("startUsingCloudAlert"));
        QVERIFY(question);
        QTest::keyClick(question, Qt::Key_Return);
        NVLLibrary* library = m_launcher.currentManager().library();
        QTRY_VERIFY_WITH_TIMEOUT(library->storeInCloudDatabase() && library->firstCloudStoreCompleted() &&
                                     library->firstCloudFetchCompleted() && library->firstSharedRecordFetchCompleted(),
                                 30000);
        QTRY_VERIFY(cloudSwitch->isChecked());
        // The download's saves reach the window's library through the history merge.
        QTRY_COMPARE(invalidItems(feed), QStringList());

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        const QString published = site.filePath(QStringLiteral("feed.xml"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(published), 20000);
        QTRY_VERIFY(!m_launcher.currentServices().publishingManager().isPublishOperationInProgress());
        QFile file(published);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        QCOMPARE(xml.count("<item>"), 3);
        QVERIFY2(!xml.contains("<source"), xml.constData());
        QCOMPARE(invalidItems(feed), QStringList());
    }
};

int main(int argc, char* argv[])
{
    return runInPrivateFolders<CloudPublishTest>(argc, argv);
}

#include "tst_cloudpublish.moc"
