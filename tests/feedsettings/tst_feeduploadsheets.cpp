// The upload settings and upload progress sheets on real widgets, offscreen, against a library in
// a temporary container whose feed publishes into a local site folder: Cancel leaves the caller's
// context as it was and OK pushes the folder and name into it; the site folder's panel gives
// relative folders and refuses others; an upload ends the sheet with 1 and puts the file there,
// a failing one keeps the sheet open with the error until Cancel.
#include "../ScreenshotFile.h"
#include "../publishing/PublishingTestFixture.h"

#include "feedsettings/publishing/NVLHTMLUploadWindowController.h"
#include "feedsettings/publishing/NVLUploadFileProgressWindowController.h"
#include "feedsettings/publishing/NVLUploadSettingsController.h"
#include "feedsettings/servers/NVLServerDetailsViewController.h"
#include "feedsettingscore/EndpointTableModel.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLWebSubHub.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NVLValueTransformers.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// The alert of that name now showing: its message, and it is answered.
QString takeAlert(const QString& name)
{
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->objectName() == name && box->isVisible()) {
            const QString text = box->text();
            // Without its name the box can't be found a second time, even if it lives on for a
            // while after done(). The text is copied beforehand, as closing may delete the box.
            box->setObjectName(QString());
            box->done(0);
            return text;
        }
    }
    // There is no waiting here: callers need the alert to be up already, and get an empty text
    // when it isn't.
    return {};
}

// Finds the panel among the sheet's children. Hidden panels are passed over, as a closed one may
// still be a child of the sheet. Null means none is showing, which lets callers poll with
// QTRY_VERIFY.
NVLSiteFolderDialog* siteFolderPanel(QWidget* sheet)
{
    for (auto* dialog : sheet->findChildren<NVLSiteFolderDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

} // namespace

// Each test function, and each data row, runs on a fresh fixture and window from init(). The
// sheets are locals of the tests, so they are destroyed before cleanup() deletes the window they
// were shown on.
class FeedUploadSheetsTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<PublishingTestFixture> m_fixture;
    // Owned by the test: created in init() and deleted in cleanup().
    QMainWindow* m_window = nullptr;

    // Gives the upload object of a new item's enclosure, a file of 1000 bytes. The tests treat
    // this object as the caller's, to be left alone by Cancel and changed by OK.
    NVLItemEnclosureUpload* enclosureUpload(NVLFeed* feed)
    {
        NVLFeedItem* item = m_fixture->addItemWithEnclosure(feed, QStringLiteral("One"), QStringLiteral("one.mp3"),
                                                            QByteArray(1000, 'a'));
        return item->enclosure()->upload();
    }

    // An enclosure's upload to a remote server (whose folder is typed), into "media".
    NVLItemEnclosureUpload* remoteUploadIntoMedia()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLItemEnclosureUpload* upload = enclosureUpload(feed);
        if (upload) {
            // The fixture's feed publishes into a local folder, whose path field is read-only in
            // the sheet. Another protocol makes the field editable, and the web address gives the
            // sheet an address to show.
            feed->publishingSettings()->server()->setProtocol(NVLServer::FTPProtocol);
            feed->publishingSettings()->server()->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
            upload->setServerPath(QStringLiteral("media"));
        }
        return upload;
    }

private Q_SLOTS:
    // Done once for the whole run, ahead of the first sheet.
    void initTestCase() { NVLValueTransformers::registerValueTransformers({}); }

    void init()
    {
        // A new library and site folder for each run keep folders made or removed by one test from
        // reaching the next.
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
        m_window = new QMainWindow;
        m_window->resize(900, 600);
        m_window->show();
        // Sheets are shown on this window, so it has to be on screen before a test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanup()
    {
        // The window goes first, while the library is still up, so that widgets left on it are
        // destroyed before the library they may refer to.
        delete m_window;
        m_window = nullptr;
        m_fixture->tearDown();
        m_fixture.reset();
    }

    void cancelLeavesTheCallerAndOKPushesTheEdits()
    {
        NVLItemEnclosureUpload* upload = remoteUploadIntoMedia();
        QVERIFY(upload);
        const QString name = upload->serverFilename();
        QVERIFY(!name.isEmpty());
        NVLUploadSettingsController sheet;
        QList<int> results;
        // The completion gets one result for each showing: 0 for Cancel, 1 for OK. Collecting them
        // in a list also reveals a call too many.
        sheet.showSheetOnWindow(m_window, upload, [&](int result) { results.append(result); });
        QTRY_VERIFY(sheet.isVisible());
        QCOMPARE(sheet.serverPathField()->text(), QStringLiteral("media"));
        QCOMPARE(sheet.serverFilenameField()->text(), name);
        // The sheet edits an upload object of its own. That separation is what lets Cancel drop
        // the edits without undoing anything in the caller's object.
        QVERIFY(sheet.upload() != upload);
        // A typed folder that leaves the site folder is refused, with the reason.
        sheet.serverPathField()->setFocus();
        // Selecting all and inserting replaces the text in a single edit, so the sheet sees
        // "../etc" at once and not "." or ".." on the way.
        sheet.serverPathField()->selectAll();
        sheet.serverPathField()->insert(QStringLiteral("../etc"));
        // isVisibleTo() asks whether the label itself is shown within the sheet, whatever the
        // state of the windows around it.
        QVERIFY(sheet.findChild<QLabel*>(QStringLiteral("errorLabel"))->isVisibleTo(&sheet));
        // The refused text never reached the sheet's object, which still holds the last accepted
        // folder.
        QCOMPARE(sheet.upload()->serverPath(), QStringLiteral("media"));
        sheet.serverPathField()->selectAll();
        QTest::keyClicks(sheet.serverPathField(), QStringLiteral("episodes/2026"));
        sheet.serverFilenameField()->selectAll();
        QTest::keyClicks(sheet.serverFilenameField(), QStringLiteral("first.mp3"));
        // Typed text is in the sheet's object before OK, and the address label follows it with
        // folder and name joined.
        QCOMPARE(sheet.upload()->serverPath(), QStringLiteral("episodes/2026"));
        QVERIFY(sheet.addressLabel()->text().endsWith(QStringLiteral("/episodes/2026/first.mp3")));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(results, QList<int>{0});
        // The sheet's object held "episodes/2026" and "first.mp3" a moment ago; the caller's still
        // has both starting values.
        QCOMPARE(upload->serverPath(), QStringLiteral("media"));
        QCOMPARE(upload->serverFilename(), name);

        // Every showing starts from the caller's state; OK writes into the caller's context only.
        sheet.showSheetOnWindow(m_window, upload, [&](int result) { results.append(result); });
        QTRY_VERIFY(sheet.isVisible());
        QCOMPARE(sheet.serverPathField()->text(), QStringLiteral("media"));
        sheet.serverFilenameField()->selectAll();
        // The folder is left alone this time, so the name is the one edit that OK has to push.
        QTest::keyClicks(sheet.serverFilenameField(), QStringLiteral("first.mp3"));
        saveScreenshot(sheet, QStringLiteral("upload-settings-sheet"));
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        QCOMPARE(results, (QList<int>{0, 1}));
        QCOMPARE(upload->serverFilename(), QStringLiteral("first.mp3"));
        // "media" in the address shows that the cancelled "episodes/2026" did not survive into the
        // second showing.
        QVERIFY(upload->serverFileURL().toString().endsWith(QStringLiteral("/media/first.mp3")));
        // OK does not save: the caller's context still has unsaved changes, and writing them to
        // the store is left to the caller.
        QVERIFY(m_fixture->context()->hasChanges());
    }

    // Follows the keyboard path a user takes: select all, type "..", leave with Tab. Leaving the
    // field ends the edit, the point at which a sheet could put the old text back or hide the
    // reason.
    void typedParentFolderStaysWithItsRefusalInFull()
    {
        NVLItemEnclosureUpload* upload = remoteUploadIntoMedia();
        QVERIFY(upload);
        NVLUploadSettingsController sheet;
        QList<int> results;
        sheet.showSheetOnWindow(m_window, upload, [&](int result) { results.append(result); });
        QTRY_VERIFY(sheet.isVisible());
        sheet.serverPathField()->setFocus();
        QTest::keyClick(sheet.serverPathField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(sheet.serverPathField(), QStringLiteral(".."));
        QTest::keyClick(sheet.serverPathField(), Qt::Key_Tab);
        QVERIFY(!sheet.serverPathField()->hasFocus());
        // What was typed stays, the model keeps where the edit began, and the refusal shows whole.
        QCOMPARE(sheet.serverPathField()->text(), QStringLiteral(".."));
        QCOMPARE(sheet.upload()->serverPath(), QStringLiteral("media"));
        auto* refusal = sheet.findChild<QLabel*>(QStringLiteral("errorLabel"));
        QTRY_VERIFY(refusal->isVisible());
        QVERIFY(refusal->text().contains(QStringLiteral("out of the site folder")));
        // The label has just appeared, so the layout must settle before its size is measured.
        QCoreApplication::processEvents();
        // A word-wrapped label needs heightForWidth() at its present width; any less would cut off
        // lines. On failure the message gives both heights, for example "16 < 32".
        QVERIFY2(refusal->height() >= refusal->heightForWidth(refusal->width()),
                 qPrintable(
                     QStringLiteral("%1 < %2").arg(refusal->height()).arg(refusal->heightForWidth(refusal->width()))));
        // The label's rectangle is moved into the sheet's coordinates, because being tall enough
        // doesn't help if part of it lies beyond the sheet's edge.
        QVERIFY(sheet.rect().contains(QRect(refusal->mapTo(&sheet, QPoint(0, 0)), refusal->size())));
        saveScreenshot(sheet, QStringLiteral("upload-settings-sheet-refused-folder"));
        // OK keeps the sheet open while the refusal stands.
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        // No result may arrive, neither 0 nor 1: the refused OK must not count as an ending.
        // Escape still works afterwards.
        QVERIFY(results.isEmpty());
        QVERIFY(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(upload->serverPath(), QStringLiteral("media"));
    }

    // "chosen" is relative to the site folder, and empty stands for the site folder itself.
    // "expected" is compared in the accepted rows; the refused ones check that the old folder
    // stays.
    void siteFolderPanelGivesRelativeFolders_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a folder inside") << QStringLiteral("media/episodes") << true
                                         << QStringLiteral("media/episodes");
        QTest::newRow("the site folder itself") << QString() << true << QString();
        QTest::newRow("the folder above") << QStringLiteral("..") << false << QString();
        // Comparing paths as plain text would take a folder whose name merely starts like the site
        // folder's for one inside it. This row needs the folder boundary to count.
        QTest::newRow("a sibling sharing the prefix") << QStringLiteral("../site2") << false << QString();
    }

    void siteFolderPanelGivesRelativeFolders()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, accepted);
        QFETCH(QString, expected);
        // Both folders must exist on disk for the panel to select them, the one inside as well as
        // the sibling outside.
        QVERIFY(QDir().mkpath(m_fixture->siteFolder + QStringLiteral("/media/episodes")));
        QVERIFY(QDir().mkpath(m_fixture->siteFolder + QStringLiteral("/../site2")));
        NVLFeed* feed = m_fixture->makeFeed();
        NVLItemEnclosureUpload* upload = enclosureUpload(feed);
        // A starting value different from every expected one makes a change visible, above all for
        // the site folder itself, whose relative path is empty.
        upload->setServerPath(QStringLiteral("old"));
        NVLUploadSettingsController sheet;
        sheet.showSheetOnWindow(m_window, upload, {});
        QTRY_VERIFY(sheet.isVisible());
        QVERIFY(sheet.choosePathButton()->isEnabled());
        // A File Export folder is chosen, not typed.
        QVERIFY(sheet.serverPathField()->isReadOnly());
        QTest::mouseClick(sheet.choosePathButton(), Qt::LeftButton);
        NVLSiteFolderDialog* panel = nullptr;
        QTRY_VERIFY((panel = siteFolderPanel(&sheet)));
        // cleanPath() resolves the dots and drops a trailing slash. With a site folder /a/site,
        // "../site2" becomes /a/site2, ".." becomes /a, and the empty choice becomes /a/site.
        const QString folder = QDir::cleanPath(m_fixture->siteFolder + QLatin1Char('/') + chosen);
        // The panel is opened on the parent, so that the folder itself is the selected entry.
        panel->setDirectory(QFileInfo(folder).path());
        panel->selectFile(folder);
        // QFileDialog::accept() is protected, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(panel, "accept");
        if (accepted) {
            QTRY_VERIFY(!panel->isVisible());
            QCOMPARE(sheet.upload()->serverPath(), expected);
            QCOMPARE(sheet.serverPathField()->text(), expected);
        } else {
            // A refusal shows the alert and leaves the panel open for another choice; the sheet's
            // folder must not have moved from "old".
            QCOMPARE(takeAlert(QStringLiteral("notInSiteFolderAlert")).isEmpty(), false);
            QVERIFY(panel->isVisible());
            panel->reject();
            QCOMPARE(sheet.upload()->serverPath(), QStringLiteral("old"));
        }
        // Even an accepted choice reached the sheet's object alone, so after Cancel the caller has
        // "old" in all four rows.
        sheet.cancelOperation();
        QCOMPARE(upload->serverPath(), QStringLiteral("old"));
    }

    void missingSiteFolderShowsTheAlertInsteadOfAPanel()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLItemEnclosureUpload* upload = enclosureUpload(feed);
        // The folder is removed after the feed and its enclosure exist, so it is missing by the
        // time the sheet comes to browse it.
        QVERIFY(QDir(m_fixture->siteFolder).removeRecursively());
        NVLUploadSettingsController sheet;
        sheet.showSheetOnWindow(m_window, upload, {});
        QTRY_VERIFY(sheet.isVisible());
        // Called directly, so the check holds whether or not the button would be enabled.
        // takeAlert() doesn't wait, which means the alert has to be up when the call returns.
        sheet.choosePath();
        QCOMPARE(takeAlert(QStringLiteral("siteFolderMissingAlert")),
                 QStringLiteral("Cannot browse the server path because the site folder does not exist."));
        QVERIFY(!siteFolderPanel(&sheet));
        sheet.cancelOperation();
    }

    void remoteServersUseTheBrowserWhenThereIsOne()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLItemEnclosureUpload* upload = enclosureUpload(feed);
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(NVLServer::FTPProtocol);
        NVLUploadSettingsController sheet;
        sheet.showSheetOnWindow(m_window, upload, {});
        QTRY_VERIFY(sheet.isVisible());
        // The folder browser sheet by default; none offers nothing for a remote server.
        QVERIFY(sheet.choosePathButton()->isEnabled());
        // An empty function takes the browser away, and the button follows at once while the sheet
        // is showing.
        sheet.setServerFolderBrowser({});
        QVERIFY(!sheet.choosePathButton()->isEnabled());
        QString started;
        sheet.setServerFolderBrowser([&](NVLServer* browsed, QWidget*, const QString& start, auto completion) {
            // Servers are compared by object ID, as the sheet may pass its own object for the same
            // server. A failed comparison leaves just this lambda, so completion is not called.
            QCOMPARE(browsed->objectID(), server->objectID());
            started = start;
            // Completion runs before the browser function returns, so the checks after the click
            // need no waiting.
            completion(1, QStringLiteral("htdocs/media"));
        });
        QVERIFY(sheet.choosePathButton()->isEnabled());
        // The caller's folder changes while the sheet is open. It is closed and shown again
        // because a showing takes its values from the caller at the start.
        upload->setServerPath(QStringLiteral("media"));
        sheet.cancelOperation();
        sheet.showSheetOnWindow(m_window, upload, {});
        QTest::mouseClick(sheet.choosePathButton(), Qt::LeftButton);
        QCOMPARE(started, QStringLiteral("media"));
        QCOMPARE(sheet.serverPathField()->text(), QStringLiteral("htdocs/media"));
        // Ends the sheet by way of a direct call with the same effect on the caller as OK: the
        // browsed folder is pushed into its upload.
        sheet.save();
        QCOMPARE(upload->serverPath(), QStringLiteral("htdocs/media"));
    }

    // Runs one sheet object through a success and then a failure. Success closes it unasked,
    // whereas an error holds it open until the user ends it.
    void progressSheetUploadsOrKeepsTheError()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        const QByteArray data(2 * 1024 * 1024, 'q');
        const QString path = m_fixture->writeFile(QStringLiteral("files/talk.pdf"), data);
        // The window's queue, which outlives the sheet.
        nvl::OperationQueue queue;
        NVLUploadFileProgressWindowController sheet(m_fixture->libraryManager.get(), m_fixture->log.get(), queue);
        QList<int> results;
        auto upload =
            NVLPublishFileUpload::uploadForFile(QUrl::fromLocalFile(path), feed->publishingSettings()->server(),
                                                QStringLiteral("media/files"), QStringLiteral("talk.pdf"));
        // "media/files" doesn't exist in the fresh site folder, so the upload is told to create
        // it.
        upload->createServerPathIfNeccessary = true;
        sheet.showSheetOnWindow(m_window, upload, [&](int result) { results.append(result); });
        // The upload finishes while events run, so the result is awaited. The sheet ends itself
        // here, with no click.
        QTRY_COMPARE(results, QList<int>{1});
        QVERIFY(!sheet.isVisible());
        // Comparing all 2 MiB shows that the file arrived whole, which its mere existence would
        // not.
        QCOMPARE(PublishingTestFixture::readFile(m_fixture->siteFolder + QStringLiteral("/media/files/talk.pdf")),
                 data);

        // The site folder gone: the sheet stays with the error until Cancel.
        QVERIFY(QDir(m_fixture->siteFolder).removeRecursively());
        auto failing = NVLPublishFileUpload::uploadForFile(
            QUrl::fromLocalFile(path), feed->publishingSettings()->server(), QString(), QStringLiteral("talk.pdf"));
        sheet.showSheetOnWindow(m_window, failing, [&](int result) { results.append(result); });
        // The error also arrives later. Waiting for its text comes first, since takeAlert() looks
        // once and doesn't wait.
        QTRY_VERIFY(!sheet.lastErrorMessage().isEmpty());
        QCOMPARE(sheet.lastErrorMessage(), QStringLiteral("The site folder cannot be found."));
        QCOMPARE(takeAlert(QStringLiteral("uploadFileErrorAlert")),
                 QStringLiteral("An error occurred uploading the file."));
        QVERIFY(sheet.isVisible());
        // The failure adds no result of its own; the 0 comes from Escape below, even though the
        // alert has been answered already.
        QCOMPARE(results, QList<int>{1});
        saveScreenshot(sheet, QStringLiteral("upload-progress-sheet"));
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(results, (QList<int>{1, 0}));
        QVERIFY(!sheet.isVisible());
    }

    // The endpoint rows follow a save made in a background context (another computer's change, a
    // publish) with precise inserts and removals.
    void endpointRowsFollowABackgroundSave()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        auto* first = m_fixture->insert<NVLWebSubHub>();
        first->setUrl(QUrl(QStringLiteral("https://one.example/")));
        feed->publishingSettings()->addWebSubHubsObject(first);
        // Background contexts look these objects up by ID in the store, so they have to be saved
        // first.
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        EndpointTableModel model(EndpointTableModel::Kind::WebSubHubs);
        // The tester watches the model from before it has settings, and fails the test when its
        // signals and its rows disagree.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSettings(feed->publishingSettings());
        QCOMPARE(model.rowCount(), 1);
        int inserted = 0;
        int removed = 0;
        int resets = 0;
        // The counters are connected after setSettings(), so what that call emits is not counted.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { ++inserted; });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] { ++removed; });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        // Objects belong to the context they came from. The background changes therefore carry IDs
        // and fetch their own objects.
        const nvl::ManagedObjectID settingsID = feed->publishingSettings()->objectID();
        const nvl::ManagedObjectID firstID = first->objectID();
        const auto background =
            [&](const std::function<void(nvl::ManagedObjectContext&, NVLFeedPublishingSettings*)>& change) {
                // Makes a change as another writer would: a new context looks up the settings,
                // applies the change and saves. The library then reads the store's history to
                // bring the save into the main context, and events are run so that the model hears
                // of it. Reading the history before the save would find nothing.
                auto context = m_fixture->libraryManager->newBackgroundContext();
                context->performAndWait([&] {
                    auto found = context->existingObjectWithID(settingsID);
                    auto* settings = found ? dynamic_cast<NVLFeedPublishingSettings*>(*found) : nullptr;
                    // QVERIFY leaves only the innermost lambda; the history update below still
                    // runs, and the failure stays recorded.
                    QVERIFY(settings);
                    change(*context, settings);
                    QVERIFY(context->save());
                });
                m_fixture->libraryManager->updatePersistentStoreHistory();
                QCoreApplication::processEvents();
            };
        background([](nvl::ManagedObjectContext& context, NVLFeedPublishingSettings* settings) {
            auto* hub = context.insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName());
            hub->setUrl(QUrl(QStringLiteral("https://two.example/")));
            settings->addWebSubHubsObject(hub);
        });
        QTRY_COMPARE(model.rowCount(), 2);
        // The new hub has to come after the existing one, in row 1.
        QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("https://two.example/"));
        background([&](nvl::ManagedObjectContext& context, NVLFeedPublishingSettings* settings) {
            auto found = context.existingObjectWithID(firstID);
            auto* hub = found ? dynamic_cast<NVLWebSubHub*>(*found) : nullptr;
            QVERIFY(hub);
            // The hub is taken out of the settings before it is deleted, so the relation no longer
            // holds it.
            settings->removeWebSubHubsObject(hub);
            QVERIFY(context.deleteObject(hub));
        });
        QTRY_COMPARE(model.rowCount(), 1);
        // Removing row 0 moves the remaining hub up to it, which shows that the right row went.
        QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("https://two.example/"));
        // One insert, one removal and no reset: a reset would also give correct rows, but views
        // would lose their selection and scroll position.
        QCOMPARE(inserted, 1);
        QCOMPARE(removed, 1);
        QCOMPARE(resets, 0);
    }

    // Shows one sheet three times with changing server data: a picture, a document, and a document
    // whose server has no web address. Results add up over the showings, one for each ending.
    void htmlUploadSheetProposesAndRefusesAnEmptyLink()
    {
        NVLFeed* feed = m_fixture->makeFeed();
        NVLFeedPublishingSettings* settings = feed->publishingSettings();
        NVLServer* feedServer = settings->server();
        feedServer->setProtocol(NVLServer::FTPProtocol);
        feedServer->setWebAddress(QUrl(QStringLiteral("https://example.com/podcast")));
        settings->setServerPath(QStringLiteral("media/files"));
        // Images get a server and folder of their own, distinct from the feed's, so each check can
        // tell which of the two was proposed.
        settings->imageSettings()->setUseFeedServer(false);
        settings->imageSettings()->setServerPath(QStringLiteral("images"));
        NVLServer* imageServer = settings->imageSettings()->server();
        imageServer->setProtocol(NVLServer::FTPProtocol);
        imageServer->setWebAddress(QUrl(QStringLiteral("https://images.example.com/")));
        // The space in the name is what the check on the proposed file name looks for.
        const QString picture =
            m_fixture->writeFile(QStringLiteral("files/Mein Bild.jpg"), QByteArray::fromHex("ffd8ffe000104a46494600"));
        const QString document = m_fixture->writeFile(QStringLiteral("files/talk.pdf"), QByteArray("%PDF-1.4\n"));

        NVLHTMLUploadWindowController sheet;
        QList<int> results;
        // A picture: the images' own server and folder, its name made safe for the server.
        sheet.showSheetOnWindow(m_window, QUrl::fromLocalFile(picture), feed,
                                [&](int result) { results.append(result); });
        QTRY_VERIFY(sheet.isVisible());
        // In this setup kind 2 is the images' own server and kind 0 the feed's; the choice with ID
        // 1 can't be picked.
        QCOMPARE(sheet.serverKind(), quint64(2));
        QVERIFY(!sheet.serverChoice()->button(1)->isEnabled());
        QCOMPARE(sheet.serverPathField()->text(), QStringLiteral("images"));
        QVERIFY(!sheet.serverFilename().contains(QLatin1Char(' ')));
        QCOMPARE(sheet.effectiveServer(), imageServer);
        // The feed's server: its folder replaces the image folder.
        sheet.serverChoice()->button(0)->click();
        QCOMPARE(sheet.serverKind(), quint64(0));
        QCOMPARE(sheet.serverPath(), QStringLiteral("media/files"));
        sheet.cancelOperation();
        QCOMPARE(results, QList<int>{0});

        // A document: the feed's server and folder, and the address the file will have.
        sheet.showSheetOnWindow(m_window, QUrl::fromLocalFile(document), feed,
                                [&](int result) { results.append(result); });
        QCOMPARE(sheet.serverKind(), quint64(0));
        QCOMPARE(sheet.serverPath(), QStringLiteral("media/files"));
        QCOMPARE(sheet.serverFilename(), QStringLiteral("talk.pdf"));
        // The address joins the web address, the folder and the name. "podcast" has to stay: plain
        // URL resolution against a base without a trailing slash would replace that last segment.
        QCOMPARE(sheet.previewServerURL(), QUrl(QStringLiteral("https://example.com/podcast/media/files/talk.pdf")));
        QVERIFY(sheet.okButton()->isEnabled());
        QVERIFY(sheet.noteLabel()->isHidden());
        saveScreenshot(sheet, QStringLiteral("html-upload-sheet"));
        QTest::mouseClick(sheet.okButton(), Qt::LeftButton);
        QCOMPARE(results, (QList<int>{0, 1}));
        QVERIFY(sheet.upload());
        // After OK the prepared upload carries the same address as the preview, and names its
        // server by ID.
        QCOMPARE(sheet.upload()->publishedURL,
                 QUrl(QStringLiteral("https://example.com/podcast/media/files/talk.pdf")));
        QCOMPARE(sheet.upload()->serverID, feedServer->objectID());

        // No web address: no link, so nothing to upload or insert, and the sheet says why.
        feedServer->setWebAddress(QUrl());
        sheet.showSheetOnWindow(m_window, QUrl::fromLocalFile(document), feed,
                                [&](int result) { results.append(result); });
        QVERIFY(sheet.previewServerURL().isEmpty());
        QVERIFY(!sheet.okButton()->isEnabled());
        QVERIFY(sheet.noteLabel()->text().contains(QStringLiteral("no web address")));
        // The call goes past the disabled button, and the sheet must still refuse: the results
        // stay at 0 and 1.
        sheet.uploadFile();
        QCOMPARE(results, (QList<int>{0, 1}));
        // A typed folder that would leave the site folder is refused too.
        feedServer->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
        // With the web address back in place, the folder is the one reason left for OK to be
        // disabled.
        sheet.serverPathField()->setText(QStringLiteral("../../etc"));
        QVERIFY(!sheet.okButton()->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(results, (QList<int>{0, 1, 0}));
    }
};

// QTEST_MAIN creates the QApplication that these widgets need, with no settings or look to prepare
// around it.
QTEST_MAIN(FeedUploadSheetsTest)
#include "tst_feeduploadsheets.moc"
