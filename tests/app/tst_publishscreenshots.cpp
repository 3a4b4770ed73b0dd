// Pictures of the publishing windows and sheets for a reviewer, into the screenshot folder
// (build/<preset>/screenshots), offscreen, Fusion style, 1280×800.
#include "../WidgetTestServices.h"
#include "../publishing/PublishingTestFixture.h"
#include "TestEditorServices.h"

#include "app/NVLLibraryController.h"
#include "app/NVLPublishCommands.h"
#include "app/NVLSidebarController.h"
#include "app/WidgetsUserInteraction.h"
#include "app/activity/NVLActivityController.h"
#include "app/activity/NVLPublishToolbarButton.h"
#include "app/activity/NVLPublishingProgressPopoverController.h"
#include "appcore/QuitQuestions.h"
#include "feedsettings/publishing/NVLPublishPanelController.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "widgets/Alert.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>

namespace {

// Compares a grid of samples, every fifth pixel both ways, with the top left one, so a blank grab
// is caught without reading the whole picture: 1280×800 takes 256 × 160 samples. Detail that falls
// between the samples goes unseen, and the image must hold at least one pixel.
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

// A dialog over its window, centred below the toolbar, the window dimmed a little.
QImage onWindow(const QImage& window, const QImage& dialog)
{
    // The conversion makes a picture of its own, so the painting below leaves the caller's window
    // image as it was.
    QImage picture = window.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    // Black at alpha 40 of 255 takes about a sixth of the brightness: white 255 becomes 215.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    // A dialog 400 wide over a window 1280 wide starts at x = (1280 - 400) / 2 = 440; one wider
    // than the window would start left of the picture and be cut at both sides.
    const QPoint origin((picture.width() - dialog.width()) / 2, 80);
    painter.drawImage(origin, dialog);
    painter.setPen(QColor(0, 0, 0, 70));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size. For a dialog
    // covering columns 440 to 839 the lines therefore fall on 439 and 840, around the dialog and
    // not over its edge.
    painter.drawRect(QRect(origin, dialog.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

} // namespace

// The slots share one fixture, one library window and one keychain backend, made once in
// initTestCase. They run in the order they are declared, so a slot that suspends a queue or cuts
// the network has to undo it before the next one starts.
class TestPublishScreenshots final : public QObject {
    Q_OBJECT

    WidgetsUserInteraction m_interaction;
    // Built from m_interaction, which must stay declared above it, because members are initialised
    // in the order of their declaration.
    TestEditorServices m_windowServices{m_interaction};
    std::unique_ptr<PublishingTestFixture> m_fixture;
    TestEditorServices m_editors;
    // Owned by this class although it is a plain pointer; cleanupTestCase deletes it while the
    // fixture it was built from still exists.
    NVLLibraryController* m_window = nullptr;
    QDir m_folder;

    // A failed check returns from this method only. The slot that called it is marked as failed
    // but still runs on to its own clean-up.
    void save(const QImage& image, const QString& name)
    {
        QVERIFY2(!isFlat(image), qPrintable(name));
        QVERIFY(image.save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

    QImage windowPicture() { return m_window->grab().toImage(); }

    // Takes a dialog that the caller keeps owning, shows it just long enough for its picture and
    // hides it again. The dialog is a window of its own, so it does not appear in the library
    // window's grab and has to be laid over it by onWindow.
    void saveDialog(QWidget* dialog, const QString& name)
    {
        dialog->adjustSize();
        dialog->show();
        // Lets the layout and show events that are still waiting run before the dialog is grabbed.
        QCoreApplication::processEvents();
        save(onWindow(windowPicture(), dialog->grab().toImage()), name);
        dialog->hide();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed style and font keep the pictures from following the desktop settings of the
        // machine that runs the test.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        m_folder.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // Making the path "." creates the folder itself together with any parents it lacks.
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
        // Installed before the fixture and the window are built, so that both start out with the
        // backend held in memory; cleanupTestCase takes it away after both are gone.
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLLibraryController::defaultPreferences());
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        m_window = new NVLLibraryController(m_fixture->libraryManager->library(), *m_fixture->libraryManager,
                                            widgetTestServices());
        m_window->setPublishingManager(m_fixture->publishingManager.get());
        m_window->resize(1280, 800);
        m_window->show();
    }

    void cleanupTestCase()
    {
        // A publish still running uses the fixture's objects, so it gets up to 20 seconds to end
        // before anything is taken down.
        QVERIFY(QTest::qWaitFor([&] { return !m_fixture->publishingManager->isPublishOperationInProgress(); }, 20000));
        // The member is null before the destructor runs. The window goes first because it was
        // built with references to the fixture's library and manager.
        delete std::exchange(m_window, nullptr);
        m_fixture->tearDown();
        m_fixture.reset();
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    // Seven jobs: the sixth peeks out below the fifth.
    void publishSheet()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setDescriptionText(QStringLiteral("Tides and weather for the harbour."));
        const QStringList names{QStringLiteral("monday.mp3"),    QStringLiteral("tuesday.mp3"),
                                QStringLiteral("wednesday.m4a"), QStringLiteral("thursday.mp3"),
                                QStringLiteral("friday.ogg"),    QStringLiteral("weekend.mp4")};
        for (const QString& name : names) {
            // The title is the part before the first dot, so "monday.mp3" becomes "monday". The
            // content is filler, as this slot uploads nothing.
            m_fixture->addItemWithEnclosure(feed, name.section(u'.', 0, 0), name, QByteArray(4096, 'x'));
        }
        // Selects the feed so that the window behind the sheet shows the feed the sheet is about.
        m_window->sidebarDidChangeSelectedFeed(feed);
        NVLPublishPanelController sheet(m_window);
        sheet.showSheetForFeed(feed, m_fixture->publishingManager->publishFileUploadsForFeed(feed), m_window, nullptr);
        QCOMPARE(sheet.tableView()->model()->rowCount(), 7);
        QTRY_VERIFY(sheet.isVisible());
        save(onWindow(windowPicture(), sheet.grab().toImage()), QStringLiteral("publish-sheet"));
        sheet.reject();
    }

    void prompts()
    {
        // One server is switched through three protocols. Each prompt lives in a block of its own,
        // so it is gone before the server it was built from changes.
        NVLFeed* feed = m_fixture->makeFeed();
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(NVLServer::FTPProtocol);
        // The settings object of a protocol may not exist yet; it is inserted only then, so one
        // that the feed came with is kept.
        if (!server->ftpSettings()) {
            server->setFtpSettings(m_fixture->insert<NVLFTPServerSettings>());
        }
        server->ftpSettings()->setAddress(QStringLiteral("ftp.example.org"));
        server->setUserName(QStringLiteral("harbour"));
        {
            NVLServerPasswordPanel prompt(server);
            saveDialog(&prompt, QStringLiteral("server-password-prompt"));
        }
        server->setProtocol(NVLServer::AmazonS3Protocol);
        if (!server->amazonS3Settings()) {
            server->setAmazonS3Settings(m_fixture->insert<NVLAmazonS3ServerSettings>());
        }
        {
            NVLServerPasswordPanel prompt(server);
            QCOMPARE(NVLServerPasswordPanel::passwordLabel(server->protocol()), QStringLiteral("Secret Key"));
            saveDialog(&prompt, QStringLiteral("s3-password-prompt"));
        }
        server->setProtocol(NVLServer::SFTPProtocol);
        if (!server->sftpSettings()) {
            server->setSftpSettings(m_fixture->insert<NVLSFTPServerSettings>());
        }
        server->sftpSettings()->setPrivateKeyFile(
            QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/.ssh/id_ed25519")));
        {
            NVLGetSSHKeyPassphraseController prompt(server->sftpSettings());
            saveDialog(&prompt, QStringLiteral("ssh-passphrase-prompt"));
        }
        {
            // A host with a port other than 22 is written in OpenSSH's form, brackets around the
            // name and the port behind them.
            NVLHostKeyPrompt prompt(QStringLiteral("[sftp.example.org]:2222"), QStringLiteral("ssh-ed25519"),
                                    QStringLiteral("SHA256:2vXnJ8mS0yTqB5cQwP1eLr7kZfHd3uAoVbN9gYiCtMk"));
            saveDialog(&prompt, QStringLiteral("ssh-host-key-prompt"));
        }
    }

    // Empty; then a publish error that outlived its row and the suspended banner; the popover of a
    // publish that has not started.
    void activityWindow()
    {
        NVLActivityController activity(m_fixture->publishingManager.get(), nvl::NotificationCenter::defaultCenter());
        activity.resize(520, 360);
        activity.show();
        QCoreApplication::processEvents();
        save(activity.grab().toImage(), QStringLiteral("activity-window-empty"));

        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setDescriptionText(QStringLiteral("Tides and weather for the harbour."));
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(NVLServer::FTPProtocol);
        if (!server->ftpSettings()) {
            server->setFtpSettings(m_fixture->insert<NVLFTPServerSettings>());
        }
        // Nothing listens on port 1: the publish fails at once.
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        server->setPort(1);
        server->setUserName(QStringLiteral("harbour"));
        server->setPassword(QStringLiteral("tide"));
        (void)m_fixture->libraryManager->saveLibrary();
        // Making the operation does not start it; it begins its way only when it is added to the
        // manager below.
        auto failing = m_fixture->publishingManager->publishOperationForFeed(
            feed, m_fixture->publishingManager->publishFileUploadsForFeed(feed));
        m_fixture->publishingManager->addPublishOperation(failing);
        QTRY_VERIFY_WITH_TIMEOUT(!activity.bookkeeping().errorRows().isEmpty(), 20000);
        // The network goes down only after the error row is there. A suspended queue would hold
        // the publish back, and it could not fail.
        m_fixture->reachability.setReachable(false);
        QTRY_VERIFY(activity.bookkeeping().isBannerShown(ActivityBookkeeping::Banner::PublishingSuspended));
        QCoreApplication::processEvents();
        save(activity.grab().toImage(), QStringLiteral("activity-window-rows"));
        m_fixture->reachability.setReachable(true);

        // Never added to the manager, so it stays unstarted for as long as the popover shows it.
        auto waiting = m_fixture->publishingManager->publishOperationForFeed(
            feed, m_fixture->publishingManager->publishFileUploadsForFeed(feed));
        NVLPublishingProgressPopoverController popover(m_window);
        popover.setPublishOperation(waiting);
        popover.showRelativeToRect(QRect(m_window->mapToGlobal(QPoint(900, 10)), QSize(40, 40)));
        QCoreApplication::processEvents();
        // The popover is a window of its own, so it is painted into the window's picture by hand,
        // with its screen position mapped back to the window's coordinates.
        QImage picture = windowPicture().convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&picture);
        painter.drawImage(m_window->mapFromGlobal(popover.pos()), popover.grab().toImage());
        // The painter has to let go of the picture before it is saved.
        painter.end();
        save(picture, QStringLiteral("publish-progress-popover"));
        popover.close();
    }

    // The selected feed's publish waiting in the queue: the Publish button's track under its image.
    void publishButtonProgress()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setDescriptionText(QStringLiteral("Tides and weather for the harbour."));
        QVERIFY(m_fixture->libraryManager->library()->rootFolder()->insertChild(feed, 0));
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        m_window->sidebarController()->reloadOutline();
        m_window->sidebarDidChangeSelectedFeed(feed);
        NVLPublishingManager& publishing = *m_fixture->publishingManager;
        // Suspended before the publish is added; otherwise it could start, or even end, before the
        // picture is taken.
        publishing.operationQueue().setSuspended(true);
        auto waiting = publishing.publishOperationForFeed(feed, publishing.publishFileUploadsForFeed(feed));
        publishing.addPublishOperation(waiting);
        QTRY_COMPARE(m_window->publishToolbarButton()->observedOperation(), waiting);
        QCoreApplication::processEvents();
        save(windowPicture(), QStringLiteral("publish-button-progress"));
        // Cancelled while the queue is still held, so resuming it lets the operation leave without
        // a publish having run.
        waiting->cancel();
        publishing.operationQueue().setSuspended(false);
        QTRY_VERIFY(!m_window->publishToolbarButton()->observedOperation());
    }

    // A podcast's first publish from the sheet ends with the offer to submit it.
    void firstPublishPrompt()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        feed->channel()->setDescriptionText(QStringLiteral("Tides and weather for the harbour."));
        feed->settings()->setUsePodcastsExtension(true);
        feed->publishingSettings()->setShowConfirmation(true);
        m_window->sidebarDidChangeSelectedFeed(feed);
        m_window->toolbarPublishAction()->trigger();
        NVLPublishPanelController* sheet = m_window->publishCommands()->publishPanel();
        QTRY_VERIFY(sheet->isVisible());
        QTest::mouseClick(sheet->publishButton(), Qt::LeftButton);
        QMessageBox* prompt = nullptr;
        // The lookup is repeated until the alert exists, and isVisible is asked only once the
        // pointer is set. The long limit covers the whole publish, which has to end before the
        // alert comes.
        QTRY_VERIFY_WITH_TIMEOUT((prompt = m_window->findChild<QMessageBox*>(QStringLiteral("firstPublishAlert"))) &&
                                     prompt->isVisible(),
                                 20000);
        QVERIFY(prompt->text().endsWith(QStringLiteral("has been published.")));
        save(onWindow(windowPicture(), prompt->grab().toImage()), QStringLiteral("first-publish-prompt"));
        prompt->findChild<QPushButton*>(QStringLiteral("dontSubmitButton"))->click();
        // findChild also finds hidden boxes, so this waits until the alert has really left the
        // window's children.
        QTRY_VERIFY(!m_window->findChild<QMessageBox*>(QStringLiteral("firstPublishAlert")));
    }

    // The question quitting asks while a feed is being published.
    void quitWhilePublishingAlert()
    {
        const auto question = QuitQuestions::alert(QuitQuestions::Question::PublishInProgress);
        QVERIFY(question);
        QMessageBox* box = ::Alert::show(*question, m_window, {});
        QVERIFY(box);
        saveDialog(box, QStringLiteral("quit-while-publishing-alert"));
        box->close();
    }
};

// Supplies main with a QApplication. The moc include after it is needed because a class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestPublishScreenshots)
#include "tst_publishscreenshots.moc"
