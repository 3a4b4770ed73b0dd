// What an image well over the feed's picture does, without a display, for the channel image and
// the podcast artwork alike: its commands' states, the files it takes, and each edit as one undo
// step, with a refused picture reported once, after the drop, to the handler or as an alert.
#include "../app/ScriptedUserInteraction.h"
#include "../model/LibraryTestFixture.h"

#include "feedsettingscore/ArtworkWellEditor.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFileUpload.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>

using Artwork = ArtworkWellEditor::Artwork;

// Drives one editor class in both its roles, over a real feed in a store that is opened anew for
// each test. init() makes the feed and attaches the undo manager, a test adds a feed image where
// it needs one, and an editor made with services() then performs the edit. Results are read in
// three places: the editor's upload or address, the undo stack, and the alerts collected by the
// scripted interaction. Artwork is declared as a metatype because the data tables carry it as a
// column.
Q_DECLARE_METATYPE(ArtworkWellEditor::Artwork)

class TestArtworkWellEditor final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    // Made in init() for one test, in a context whose store cleanup() closes; it must not be used
    // beyond that.
    NVLFeed* m_feed = nullptr;
    // Shared by all tests and handed to the editors through services(), so init() has to clear the
    // alerts that an earlier test left behind.
    ScriptedUserInteraction m_interaction;
    nvl::OperationQueue m_queue;

    EditorServices services()
    {
        // The user interaction is the scripted one, so an alert lands in alertsShown, where the
        // tests can count it, instead of waiting for a click.
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), m_interaction};
    }

    // A picture the well's rules take: a small one for the feed image, a 1400 px square (72 dpi,
    // RGB) for the podcast artwork.
    QString picture(const QString& name, const char* format, Artwork artwork = Artwork::PodcastArtwork)
    {
        // Each well has its own size rules, so the side follows the artwork: 88 pixels for the
        // feed image, 1400 for the podcast.
        const int side = artwork == Artwork::FeedImage ? 88 : 1400;
        // This format has no alpha channel, so the saved picture is plain RGB.
        QImage square(side, side, QImage::Format_RGB32);
        square.fill(QColor(0x20, 0x80, 0x80));
        // Qt stores the resolution in dots per metre: 2835 × 0.0254 is about 72 dots per inch.
        square.setDotsPerMeterX(2835);
        square.setDotsPerMeterY(2835);
        const QString path = m_fixture.filePath(name);
        // A failed save gives an empty path, which the caller can check before using the file.
        return square.save(path, format) ? path : QString();
    }

    void giveFeedImage()
    {
        auto* image = m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        m_feed->channel()->setImage(image);
        // Pending changes are processed before the undo stack is emptied. In the other order, the
        // insertion could still reach the stack later, and canUndo() would no longer speak for the
        // tested edit alone.
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // The extension is switched on before the feed is updated for it, since the podcast cases
        // work on the feed's podcast attributes.
        m_feed->settings()->setUsePodcastsExtension(true);
        m_feed->updateForFeedExtensions();
        m_context->processPendingChanges();
        // Attached after the feed's own insertion has been processed, so that making the feed is
        // not an undoable step.
        m_context->setUndoManager(m_undoManager.get());
        m_interaction.alertsShown.clear();
    }
    void cleanup()
    {
        // The context lets go of the undo manager before the store is closed.
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    // The menu's states by the picture's state: nothing to edit disables every command; the rules
    // of each well decide the rest, and an identifier of the other well is not this one's.
    void commandStates_data()
    {
        QTest::addColumn<Artwork>("artwork");
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("enabled"); // -1: not a command of this well
        QTest::addColumn<int>("checked"); // -1: mark unchanged

        const QString address = QStringLiteral("https://example.com/art.png");
        // Without an image object, choosing is disabled, yet its mark is still set, to off: 0 in
        // the last column, not -1.
        QTest::newRow("feed image: none, choose")
            << Artwork::FeedImage << false << QString() << "chooseFeedImageUploadFile" << 0 << 0;
        QTest::newRow("feed image: none, open")
            << Artwork::FeedImage << false << QString() << "openFeedImageURL" << 0 << 0;
        // An image without address or upload is enough to enable choosing.
        QTest::newRow("feed image: empty, choose")
            << Artwork::FeedImage << true << QString() << "chooseFeedImageUploadFile" << 1 << 0;
        QTest::newRow("feed image: empty, copy")
            << Artwork::FeedImage << true << QString() << "copyFeedImageURL" << 0 << -1;
        // The address is in use and there is no upload, so the mark sits on the open command.
        QTest::newRow("feed image: address, open checked")
            << Artwork::FeedImage << true << address << "openFeedImageURL" << 1 << 1;
        QTest::newRow("feed image: address, copy")
            << Artwork::FeedImage << true << address << "copyFeedImageURL" << 1 << -1;
        QTest::newRow("feed image: no upload, settings")
            << Artwork::FeedImage << true << address << "showFeedImageUploadSettings" << 0 << -1;
        QTest::newRow("feed image: podcast identifier")
            << Artwork::FeedImage << true << address << "copyPodcastImageURL" << -1 << -1;
        // The podcast well needs no image object first: withImage is false and choosing is enabled
        // all the same.
        QTest::newRow("podcast: choose") << Artwork::PodcastArtwork << false << QString()
                                         << "choosePodcastImageUploadFile" << 1 << 0;
        // Unlike its feed image counterpart, the podcast's open command leaves the mark alone.
        QTest::newRow("podcast: open") << Artwork::PodcastArtwork << false << QString() << "openPodcastImageURL" << 1
                                       << -1;
        QTest::newRow("podcast: copy without address")
            << Artwork::PodcastArtwork << false << QString() << "copyPodcastImageURL" << 0 << -1;
        QTest::newRow("podcast: copy with address")
            << Artwork::PodcastArtwork << false << address << "copyPodcastImageURL" << 1 << -1;
        QTest::newRow("podcast: no upload, settings")
            << Artwork::PodcastArtwork << false << address << "showPodcastImageUploadSettings" << 0 << -1;
        QTest::newRow("podcast: feed image identifier")
            << Artwork::PodcastArtwork << false << address << "copyFeedImageURL" << -1 << -1;
    }

    void commandStates()
    {
        QFETCH(Artwork, artwork);
        QFETCH(bool, withImage);
        QFETCH(QString, address);
        QFETCH(QString, identifier);
        QFETCH(int, enabled);
        QFETCH(int, checked);
        // Has to come before the address is set, because for the feed image the address is stored
        // on the image made here.
        if (withImage) {
            giveFeedImage();
        }
        if (!address.isEmpty()) {
            if (artwork == Artwork::FeedImage) {
                m_feed->channel()->image()->setUrl(QUrl(address));
            } else {
                m_feed->podcastAttributes()->setImageURL(QUrl(address));
            }
        }
        ArtworkWellEditor editor(artwork, services(), this);
        editor.setFeed(m_feed);
        // Both wells offer the same number of commands, though under different identifiers.
        QCOMPARE(editor.commandIdentifiers().size(), 4);
        const std::optional<bool> validated = editor.validateCommand(identifier);
        // The optional has two levels: no value means that the identifier belongs to another well,
        // while false means an own command that is disabled now.
        QCOMPARE(validated.has_value(), enabled >= 0);
        if (enabled < 0) {
            QCOMPARE(editor.commandNamed(identifier), ArtworkWellEditor::Command::Other);
            // A foreign identifier has no state to compare, so its rows end here.
            return;
        }
        QCOMPARE(*validated, enabled == 1);
        const ArtworkWellEditor::Validation validation = editor.validation(identifier);
        // The two ways to ask, validateCommand() and validation(), must agree on whether the
        // command is enabled.
        QCOMPARE(validation.enabled, enabled == 1);
        // A mark without a value means "leave it as it is", which the table writes as -1.
        QCOMPARE(validation.checked.has_value(), checked >= 0);
        if (checked >= 0) {
            QCOMPARE(*validation.checked, checked == 1);
        }
        QCOMPARE(editor.imageURL(), QUrl(address));

        // Without a feed nothing is enabled.
        editor.setFeed(nullptr);
        // An own command without a feed answers false, not "no value": the editor still claims it.
        QCOMPARE(editor.validateCommand(identifier), std::optional<bool>(false));
    }

    // A file taken becomes the upload in one undo step named for the well; undo takes it away;
    // the open dialog then starts in the file's folder.
    void fileTakenIsOneUndoStep_data()
    {
        QTest::addColumn<Artwork>("artwork");
        QTest::addColumn<QString>("actionName");
        QTest::newRow("feed image") << Artwork::FeedImage << QStringLiteral("Change Feed Image");
        QTest::newRow("podcast artwork") << Artwork::PodcastArtwork << QStringLiteral("Change Podcast Image");
    }

    void fileTakenIsOneUndoStep()
    {
        QFETCH(Artwork, artwork);
        QFETCH(QString, actionName);
        // Called for both wells: it also empties the undo stack, which the single-step check at
        // the end depends on.
        giveFeedImage();
        ArtworkWellEditor editor(artwork, services(), this);
        editor.setFeed(m_feed);
        const QString file = picture(QStringLiteral("art.png"), "png", artwork);
        QVERIFY(!file.isEmpty());
        QVERIFY(editor.acceptsFile(file));
        // Without an upload there is no folder to suggest.
        QVERIFY(editor.uploadFolder().isEmpty());

        QVERIFY(editor.takeImageFile(QUrl::fromLocalFile(file)));
        QVERIFY(editor.upload());
        QCOMPARE(editor.upload()->localFileURL(), QUrl::fromLocalFile(file));
        // The folder is derived from the upload's file: for ".../art.png" it is the directory
        // holding it.
        QCOMPARE(editor.uploadFolder(), QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
        QCOMPARE(m_undoManager->undoActionName(), actionName);
        // The first identifier in the list has to be the command whose mark goes on with an
        // uploaded file, so the order of the list matters here.
        QVERIFY(editor.validation(editor.commandIdentifiers().first()).checked.value_or(false));
        m_undoManager->undo();
        QVERIFY(!editor.upload());
        // One undo has emptied the stack, which proves that taking the file was a single step.
        QVERIFY(!m_undoManager->canUndo());
        // A refusal would be reported in a later turn of the event loop, so one turn has to pass
        // before the missing alert means anything.
        QTest::qWait(0);
        QVERIFY(m_interaction.alertsShown.isEmpty());
    }

    // A refused file is no edit and is reported once, only after the drop returned: as the
    // feed image's alert, or to the handler (the podcast pane's fix-up) with the file.
    void refusedFileIsReportedLater_data()
    {
        QTest::addColumn<Artwork>("artwork");
        QTest::addColumn<bool>("handled");
        QTest::newRow("feed image alert") << Artwork::FeedImage << false;
        QTest::newRow("podcast fix-up") << Artwork::PodcastArtwork << true;
    }

    void refusedFileIsReportedLater()
    {
        QFETCH(Artwork, artwork);
        QFETCH(bool, handled);
        giveFeedImage();
        ArtworkWellEditor editor(artwork, services(), this);
        editor.setFeed(m_feed);
        // Collected by reference from the handler, which records just the source address; in the
        // alert case the list stays empty.
        QList<QUrl> refused;
        if (handled) {
            editor.setRefusalHandler(
                [&refused](const nvl::Error&, const QUrl& source, const QByteArray&) { refused.append(source); });
        }
        // The suffix says PNG but the content is text, so the refusal has to come from looking at
        // the bytes.
        const QString text = m_fixture.filePath(QStringLiteral("notes.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        // Closed first, so that the bytes are on the disk before the editor reads them.
        file.close();

        QVERIFY(!editor.takeImageFile(QUrl::fromLocalFile(text)));
        QVERIFY(!editor.upload());
        // This check and the next must stay ahead of anything that turns the event loop, or the
        // report could already have arrived.
        QVERIFY(refused.isEmpty());
        QVERIFY(m_interaction.alertsShown.isEmpty());
        // Turns the event loop until the report comes in. The sum counts both routes, and the
        // branches below then look at the one that was expected.
        QTRY_COMPARE(refused.size() + m_interaction.alertsShown.size(), 1);
        if (handled) {
            QCOMPARE(refused.first(), QUrl::fromLocalFile(text));
        } else {
            QCOMPARE(m_interaction.alertsShown.first().name, QStringLiteral("feedImageFileAlert"));
            QVERIFY(!m_interaction.alertsShown.first().informativeText.isEmpty());
        }
    }

    // An editor gone before the main queue's next turn (its pane closed after the drop) reports
    // nothing, for either well.
    void noReportOnceTheEditorIsGone()
    {
        giveFeedImage();
        const QString text = m_fixture.filePath(QStringLiteral("gone.png"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        int handled = 0;
        // Both wells get a handler here, so a late report would show up in the counter or as an
        // alert.
        for (Artwork artwork : {Artwork::FeedImage, Artwork::PodcastArtwork}) {
            auto editor = std::make_unique<ArtworkWellEditor>(artwork, services(), this);
            editor->setFeed(m_feed);
            editor->setRefusalHandler([&handled](const nvl::Error&, const QUrl&, const QByteArray&) { ++handled; });
            QVERIFY(!editor->takeImageFile(QUrl::fromLocalFile(text)));
            // Destroyed before the event loop has had a turn, while the report for the refused
            // file is still outstanding.
            editor.reset();
        }
        // Gives an outstanding report ample time to arrive; without the wait the two checks below
        // would pass trivially.
        QTest::qWait(50);
        QCOMPARE(handled, 0);
        QVERIFY(m_interaction.alertsShown.isEmpty());
    }

    // Data fetched from an address that is no picture is refused at once, with nothing changed;
    // a picture becomes the image with its address in one step.
    void imageFromAddress_data()
    {
        QTest::addColumn<Artwork>("artwork");
        QTest::newRow("feed image") << Artwork::FeedImage;
        QTest::newRow("podcast artwork") << Artwork::PodcastArtwork;
    }

    void imageFromAddress()
    {
        QFETCH(Artwork, artwork);
        giveFeedImage();
        ArtworkWellEditor editor(artwork, services(), this);
        editor.setFeed(m_feed);
        const QUrl address(QStringLiteral("https://example.com/art.png"));
        QVERIFY(!editor.takeImageFromURL(address, QByteArrayLiteral("no picture")));
        // No event loop turn lies in between: unlike a dropped file, fetched data is refused with
        // the alert already shown when the call returns.
        QCOMPARE(m_interaction.alertsShown.size(), 1);
        // Both wells use the same alert for a bad address.
        QCOMPARE(m_interaction.alertsShown.first().name, QStringLiteral("feedImageURLAlert"));
        QVERIFY(editor.imageURL().isEmpty());

        // The test fetches nothing; a picture written to disk stands for the downloaded bytes.
        QFile png(picture(QStringLiteral("fetched.png"), "png", artwork));
        QVERIFY(png.open(QIODevice::ReadOnly));
        QVERIFY(editor.takeImageFromURL(address, png.readAll()));
        QCOMPARE(editor.imageURL(), address);
        QVERIFY(m_undoManager->canUndo());
        m_undoManager->undo();
        // A single undo has to take the address away again.
        QVERIFY(editor.imageURL().isEmpty());
    }

    // Without a picture to edit nothing is taken and the upload's settings change nothing.
    void nothingToEdit()
    {
        // giveFeedImage() is left out on purpose: the feed has a channel but no image to hang an
        // upload or address on.
        ArtworkWellEditor editor(Artwork::FeedImage, services(), this);
        editor.setFeed(m_feed);
        const QString file = picture(QStringLiteral("art.png"), "png");
        QVERIFY(!editor.acceptsFile(file));
        QVERIFY(!editor.takeImageFile(QUrl::fromLocalFile(file)));
        // Refused with a plain false. As the last check shows, a missing image gives no alert,
        // unlike data that is no picture.
        QVERIFY(!editor.takeImageFromURL(QUrl(QStringLiteral("https://example.com/a.png")), {}));
        // There is no upload whose settings could have changed, so this must not leave an undo
        // step.
        editor.uploadSettingsSaved();
        QVERIFY(!m_undoManager->canUndo());
        QTest::qWait(0);
        QVERIFY(m_interaction.alertsShown.isEmpty());
    }
};

QTEST_MAIN(TestArtworkWellEditor)
#include "tst_artworkwelleditor.moc"
