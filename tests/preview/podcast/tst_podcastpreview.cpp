/*
 * Drives the podcast page with mouse clicks and model edits, then checks what its widgets, its
 * media player and the desktop's URL handlers hold. The media files are made once for the whole
 * run, while store, context, feed, window and page are built anew around each test. A test takes
 * an item from newEpisode(), often gives it a file with attachFile(), hands it to the page with
 * setItem() and compares at once or polls, depending on whether the change may pass through the
 * event loop. Addresses opened by the page land in one shared recorder, which is emptied before
 * each test, so no browser starts.
 */
#include "model/LibraryTestFixture.h"

#include "PodcastTestMedia.h"
#include "ScreenshotFile.h"
#include "TestEditorServices.h"
#include "app/ScriptedUserInteraction.h"
#include "editors/NVLLinkTextField.h"
#include "editors/NVLStackViewTextView.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/PodcastPreviewValues.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/NVLPreviewChild.h"
#include "preview/NVLPreviewController.h"
#include "preview/podcast/NVLEnclosurePreviewController.h"
#include "preview/podcast/NVLPodcastChapterListController.h"
#include "preview/podcast/NVLPodcastPlayButton.h"
#include "preview/podcast/NVLPodcastPreviewController.h"
#include "preview/podcast/NVLPodcastPreviewFooterViewController.h"
#include "preview/podcast/NVLPodcastPreviewHeaderViewController.h"
#include "preview/podcast/NVLPodcastPreviewLinkButton.h"
#include "preview/podcast/NVLPodcastPreviewTextViewController.h"
#include "preview/podcast/NVLPodcastPreviewWarningViewController.h"
#include "preview/podcast/NVLVideoPodcastPreviewController.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMediaPlayer>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QtTest>

namespace {

// The size a window gets before a test uses it. A test that changes it sets it back itself, as the
// chapter test does after trying a low window.
constexpr int Width = 1280;
constexpr int Height = 800;

// Receives the addresses the page hands to the desktop.
class URLRecorder final : public QObject {
    Q_OBJECT

public:
    // In the order they were opened, with duplicates kept, so comparing the whole list also proves
    // that a click opened an address once.
    QList<QUrl> urls;

public Q_SLOTS:
    // Has to stay a slot of this name: initTestCase() registers it with QDesktopServices as the
    // string "openURL", so a rename would still compile but no address would arrive.
    void openURL(const QUrl& url) { urls.append(url); }
};

// One pixel is enough because the chapter pictures are filled with a single colour. A label
// without a pixmap gives an invalid QColor, which equals neither red nor blue, so a missing
// picture fails the comparison instead of reading outside an image.
QColor centreColour(const QLabel* label)
{
    const QPixmap pixmap = label->pixmap();
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

} // namespace

// The podcast episode page in its window: the rows that show and hide, playback of audio made by
// ffmpeg with the button's titles, a new episode stopping playback, the video sheet starting from
// the beginning, chapters written by mutagen that switch the artwork, the chapter list, the web
// page and enclosure links, and the page's pictures.
class TestPodcastPreview final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds these slots by name and runs them in the order declared: initTestCase() once,
    // init() and cleanup() around each test function and each data row. A slot ending in _data
    // supplies rows and does not run as a test.
    void initTestCase();
    void init();
    void cleanup();
    void switcherShowsThePage();
    void rowsFollowTheItemInPlace();
    void factsGridShowsAWrappedValueWhole();
    void audioPlaysWithTitles_data();
    void audioPlaysWithTitles();
    void videoSheetStartsFromZero();
    void chaptersSwitchArtworkAndJump();
    void pdfOpensOutside();
    void unplayableMediaAlerts_data();
    void unplayableMediaAlerts();
    void playIsOffWithoutAnAddress();
    void linksLeaveOnlyForWebAddresses();
    void previewColourRecoloursAtOnce();
    void enclosureBarCopiesAndOpens();
    void everyTabStopHasAName();
    void screenshots();

private:
    NVLFeedItem* newEpisode(const QString& title);
    void attachFile(NVLFeedItem* item, const QString& path);
    void saveSheetPicture(NVLVideoPodcastPreviewController* sheet);

    LibraryTestFixture m_library;
    // Store and context are made in init() and released in cleanup(), so no episode or setting of
    // the feed carries over from one test to the next.
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    NVLFeed* m_feed = nullptr;
    // Lives as long as the test object and removes its folder with it; the paths below point into
    // it. Tests also write their own small files here, so their names must differ from the shared
    // ones.
    QTemporaryDir m_media;
    QString m_mp3;
    QString m_m4a;
    QString m_mp4;
    QString m_chaptersMP3;
    // The expected chapters: start, title, link and picture as read back from the finished file,
    // not as they were meant to be written.
    QJsonArray m_mutagenChapters;
    // Must be declared before m_editorServices, whose initializer takes a reference to it; members
    // are constructed in the order of declaration.
    ScriptedUserInteraction m_interaction;
    TestEditorServices m_editorServices{m_interaction};
    // Owns the page as its central widget. Deleting the window deletes m_preview too, so both
    // pointers are cleared together.
    QMainWindow* m_window = nullptr;
    NVLPodcastPreviewController* m_preview = nullptr;
    URLRecorder m_recorder;
};

// Composes the picture of the video sheet from three grabs and saves it. A failed check returns
// from this helper alone: the test is marked as failed, but its caller carries on.
void TestPodcastPreview::saveSheetPicture(NVLVideoPodcastPreviewController* sheet)
{
    // The player view draws in a window of its own that a grab does not see: its current frame
    // is painted in its place, and the sheet over the top of the window.
    QImage sheetPicture = sheet->grab().toImage();
    // The sink holds the frame delivered last and gives a null image before the first one, so the
    // caller must wait for a valid frame before calling this.
    const QImage frame = sheet->playerView()->videoSink()->videoFrame().toImage();
    QVERIFY(!frame.isNull());
    const QRect view = sheet->playerView()->geometry();
    // Fits the frame into the view without distorting it, then centres it on black. A 320 by 180
    // frame in a view of 640 by 400 becomes 640 by 360 and is drawn 20 pixels down, with a black
    // bar above and below.
    const QImage scaled = frame.scaled(view.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter sheetPainter(&sheetPicture);
    sheetPainter.fillRect(view, Qt::black);
    sheetPainter.drawImage(view.x() + (view.width() - scaled.width()) / 2,
                           view.y() + (view.height() - scaled.height()) / 2, scaled);
    // Painting on the sheet's picture has to be finished before that picture is drawn into the
    // window's.
    sheetPainter.end();
    QImage picture = m_window->grab().toImage();
    QPainter painter(&picture);
    // Black at 60 of 255, roughly a quarter, dims the page behind the sheet.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 60));
    painter.drawImage((picture.width() - sheetPicture.width()) / 2, 0, sheetPicture);
    painter.end();
    QVERIFY(QDir().mkpath(QStringLiteral(NIVOLO_SCREENSHOT_DIR)));
    QVERIFY(picture.save(QStringLiteral(NIVOLO_SCREENSHOT_DIR "/video-preview-sheet.png")));
}

void TestPodcastPreview::initTestCase()
{
    // Replaces the category filter as a whole, so both rules have to be in one string; a second
    // call would drop the first rule.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false\nqt.multimedia.*=false"));
    // Texts formatted with the default locale then do not depend on the machine's settings. The
    // style is fixed next for the same reason, as it decides sizes and pictures.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    auto setUp = m_library.setUp();
    // The message may be evaluated even when the check passes, so the conditional asks for error()
    // on failure alone.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    QVERIFY(m_media.isValid());
    using PodcastTestMedia::make;
    const QStringList sine = PodcastTestMedia::sineInput();
    m_mp3 = make(m_media, QStringLiteral("episode.mp3"),
                 sine + QStringList{QStringLiteral("-c:a"), QStringLiteral("libmp3lame")});
    m_m4a =
        make(m_media, QStringLiteral("episode.m4a"), sine + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")});
    // Four seconds of moving test picture with a tone of the same length. The video test plays
    // past 1.2 s before it stops, so a much shorter clip would end too early for it.
    m_mp4 =
        make(m_media, QStringLiteral("episode.mp4"),
             {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("testsrc=size=320x180:rate=15:duration=4"), QStringLiteral("-f"), QStringLiteral("lavfi"),
              QStringLiteral("-i"), QStringLiteral("sine=duration=4"), QStringLiteral("-c:v"),
              QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
              QStringLiteral("aac"), QStringLiteral("-shortest")});
    // make() answers an empty path when ffmpeg fails, after printing its error output, so one
    // check covers all three files.
    QVERIFY(!m_mp3.isEmpty() && !m_m4a.isEmpty() && !m_mp4.isEmpty());
    // Two chapter pictures, red and blue, written by mutagen into the chapter frames.
    m_mutagenChapters = PodcastTestMedia::makeChapteredMP3(m_media, QStringLiteral("chapters.mp3"));
    // The helper returns the chapters and not the path, so the path is put together again from the
    // same name.
    m_chaptersMP3 = m_media.filePath(QStringLiteral("chapters.mp3"));
    // The helper answers an empty array when a step fails, so this count also shows that the file
    // was made.
    QCOMPARE(m_mutagenChapters.size(), 3);

    // Four schemes go to the recorder. Those the page should refuse, such as ftp, are registered
    // as well: an ftp address that did get out would then appear in the list, and an empty list
    // really means that nothing was opened.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_recorder, "openURL");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_recorder, "openURL");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_recorder, "openURL");
    QDesktopServices::setUrlHandler(QStringLiteral("ftp"), &m_recorder, "openURL");
}

// Builds the surroundings of one test from the bottom up: store, context, feed, window, page. A
// failed check here makes QtTest skip the test function.
void TestPodcastPreview::init()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
    m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    // The order counts: the extension is switched on, the feed is updated for it, and then
    // podcastAttributes() is used without a null check.
    m_feed->settings()->setUsePodcastsExtension(true);
    m_feed->updateForFeedExtensions();
    m_feed->podcastAttributes()->setTitle(QStringLiteral("Harbour Notes"));
    m_window = new QMainWindow;
    m_window->setWindowTitle(QStringLiteral("Harbour Notes – Episodes"));
    m_preview = new NVLPodcastPreviewController(m_editorServices.services(), m_window);
    NVLPreviewChild* child = m_preview;
    // Seen through the child interface, the page must hand out itself as its widget and not some
    // inner view.
    QCOMPARE(child->widget(), m_preview);
    m_window->setCentralWidget(m_preview);
    m_window->resize(Width, Height);
    m_window->show();
    // Tests ask isVisible(), which is false for a child of a hidden window, and they grab
    // pictures, so the window has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_recorder.urls.clear();
}

// Goes in the reverse order of init(). The window goes first, and the page with it, while the
// items it shows still exist; then the context, and the store beneath it last.
void TestPodcastPreview::cleanup()
{
    delete m_window;
    m_window = nullptr;
    m_preview = nullptr;
    m_feed = nullptr;
    m_context.reset();
    m_store.reset();
}

// Adds an episode to the test's feed. The update for the feed's extensions comes before the item
// is returned because tests use its podcastAttributes() straight away. The page does not show it
// until the test calls setItem().
NVLFeedItem* TestPodcastPreview::newEpisode(const QString& title)
{
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->updateForFeedExtensions();
    item->setTitle(title);
    return item;
}

// Gives the item a new enclosure that points to a local file, in place of the one it had. It works
// before setItem() as well as on an item already shown. As in any helper, a failed check does not
// end the calling test.
void TestPodcastPreview::attachFile(NVLFeedItem* item, const QString& path)
{
    auto* enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
    item->setEnclosure(enclosure);
    const nvl::Result<void> attached = enclosure->updateEnclosureFromFileURL(QUrl::fromLocalFile(path));
    QVERIFY2(attached, qPrintable(attached ? QString() : attached.error().debugDescription()));
    // The address the page will play: for a local file it is the file's own URL, with nothing
    // uploaded or rewritten.
    QCOMPARE(item->playablePodcastEnclosureURL(), QUrl::fromLocalFile(path));
}

void TestPodcastPreview::switcherShowsThePage()
{
    NVLFeedItem* first = newEpisode(QStringLiteral("First"));
    NVLFeedItem* second = newEpisode(QStringLiteral("Second"));
    // A second page inside its own switcher, apart from the fixture's window. Being on the stack,
    // it is gone before cleanup() resets the context its items come from.
    NVLPreviewController pane(NVLPreviewServices{}, m_editorServices.services());
    pane.resize(Width, Height);
    pane.show();
    pane.setFeed(m_feed);
    pane.setSelectedItems({first});
    QCOMPARE(pane.currentChild(), PreviewSelection::Child::Podcast);
    auto* page = qobject_cast<NVLPodcastPreviewController*>(pane.currentController());
    QVERIFY(page != nullptr);
    QCOMPARE(page->item(), first);
    // The next episode goes into the same page.
    pane.setSelectedItems({second});
    // Compares pointers: moving between two episodes must reuse the page, not build another.
    QCOMPARE(pane.currentController(), page);
    QCOMPARE(page->item(), second);

    // Playing, the page gives way to another child: playback pauses.
    attachFile(first, m_mp3);
    pane.setSelectedItems({first});
    NVLPodcastPreviewHeaderViewController* header = page->headerViewController();
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    // The title turns to Pause once the media plays, which takes a moment after the click. Without
    // this wait the page could be hidden while still loading, and the check for the paused state
    // would prove little.
    QTRY_COMPARE_WITH_TIMEOUT(header->playPauseButton()->text(), QStringLiteral("Pause"), 10000);
    // Two items selected bring up the child for multiple selection, which hides the podcast page
    // while its player lives on.
    pane.setSelectedItems({first, second});
    QCOMPARE(pane.currentChild(), PreviewSelection::Child::MultipleSelection);
    QVERIFY(page->isHidden());
    QTRY_COMPARE(header->player()->playbackState(), QMediaPlayer::PausedState);
}

void TestPodcastPreview::rowsFollowTheItemInPlace()
{
    NVLFeedItem* bare = newEpisode(QStringLiteral("Bare"));
    // An invalid date takes the publication date away, which leaves the show's title as the one
    // fact in the footer.
    bare->setPubDate(QDateTime());
    NVLFeedItem* full = newEpisode(QStringLiteral("Full"));
    full->setDescriptionText(QStringLiteral("<p>Notes about the <a href=\"https://example.com/n\">ferries</a>.</p>"));
    full->setLink(QUrl(QStringLiteral("https://example.com/full")));
    full->setPubDate(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; the footer's text below, "1 hour, 2
    // minutes", leaves the seconds out.
    full->podcastAttributes()->setDuration(3725);

    m_preview->setItem(bare);
    QVERIFY(m_preview->episodeNoteController()->isHidden());
    QVERIFY(m_preview->episodeWebSiteView()->isHidden());
    QCOMPARE(m_preview->footerViewController()->visibleItemIdentifiers(), QStringList{QStringLiteral("Show")});
    // With one fact the footer is exactly as high as its grid, so hidden facts leave no gap.
    QCOMPARE(m_preview->footerViewController()->height(), m_preview->footerViewController()->gridHeight());
    // The tests go by position: 0 is the blocked episode, 1 the missing enclosure and 3 the
    // transcripts. The list is fetched once and used after later setItem() calls, which relies on
    // the page showing and hiding the same controllers.
    const QList<NVLPodcastPreviewWarningViewController*> warnings = m_preview->warningControllers();
    QVERIFY(warnings.at(1)->isVisible()); // no enclosure
    QVERIFY(!warnings.at(2)->isVisible());

    NVLStackViewTextView* notesView = m_preview->episodeNoteController()->textView();
    const QTextDocument* bareDocument = notesView->document();
    m_preview->setItem(full);
    // The same views, a new document.
    QCOMPARE(m_preview->episodeNoteController()->textView(), notesView);
    // The old pointer is compared as an address and not followed, since its document may be gone
    // by now.
    QVERIFY(notesView->document() != bareDocument);
    QVERIFY(m_preview->episodeNoteController()->isVisible());
    QVERIFY(notesView->toPlainText().contains(QStringLiteral("ferries")));
    // The notes must not need to scroll: the view is at least as high as its text.
    QVERIFY(notesView->height() >= notesView->textHeight());
    QVERIFY(m_preview->episodeWebSiteView()->isVisible());
    QCOMPARE(m_preview->footerViewController()->visibleItemIdentifiers(),
             (QStringList{QStringLiteral("Show"), QStringLiteral("Published"), QStringLiteral("Length")}));
    QCOMPARE(m_preview->footerViewController()->valueForIdentifier(QStringLiteral("Length")),
             QStringLiteral("1 hour, 2 minutes"));
    QCOMPARE(m_preview->footerViewController()->valueForIdentifier(QStringLiteral("Show")),
             QStringLiteral("Harbour Notes"));

    // Edits show at once: notes added to the bare episode, a blocked flag, an enclosure.
    m_preview->setItem(bare);
    // setItem() takes effect before it returns, so its results are checked directly. The edits
    // that follow are made on the item behind the page's back and may reach it through the event
    // loop, so they are polled.
    QVERIFY(m_preview->episodeNoteController()->isHidden());
    bare->setDescriptionText(QStringLiteral("<p>Now with notes.</p>"));
    QTRY_VERIFY(m_preview->episodeNoteController()->isVisible());
    bare->podcastAttributes()->setBlock(true);
    QTRY_VERIFY(warnings.at(0)->isVisible());
    // The header follows the title and the duration.
    bare->setTitle(QStringLiteral("Bare, retitled"));
    bare->podcastAttributes()->setDuration(45);
    QTRY_VERIFY(m_preview->headerViewController()->findChild<QLabel*>(QStringLiteral("podcastEpisodeTitle"))->text() ==
                QStringLiteral("Bare, retitled"));
    QTRY_VERIFY(m_preview->headerViewController()
                    ->findChild<QLabel*>(QStringLiteral("podcastDateAndDuration"))
                    ->text()
                    .contains(QStringLiteral("45")));
    bare->podcastAttributes()->setAdvisory(QStringLiteral("explicit"));
    // Length is here because of the 45 seconds set above, and Rating comes from the advisory.
    // Published stays away, as the date was cleared at the start.
    QTRY_COMPARE(m_preview->footerViewController()->visibleItemIdentifiers(),
                 (QStringList{QStringLiteral("Show"), QStringLiteral("Length"), QStringLiteral("Rating")}));
}

void TestPodcastPreview::factsGridShowsAWrappedValueWhole()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("Long show"));
    episode->setPubDate(QDateTime(QDate(2026, 12, 7), QTime(9, 0), Qt::UTC));
    // A show title that wraps over several lines of its cell.
    m_feed->podcastAttributes()->setTitle(QStringLiteral(
        "Harbour Notes from the Northern Coast, with the Ferries, the Tides and the Lighthouse Keepers"));
    m_preview->setItem(episode);
    NVLPodcastPreviewFooterViewController* footer = m_preview->footerViewController();
    QTRY_VERIFY(footer->visibleItemIdentifiers().contains(QStringLiteral("Show")));
    // Lets pending layout work finish, as the loop below measures positions and sizes.
    QCoreApplication::processEvents();
    // Looks at the visible labels that wrap; captions and other labels on a single line are passed
    // over.
    for (const QLabel* value : footer->findChildren<QLabel*>()) {
        if (!value->isVisible() || !value->wordWrap()) {
            continue;
        }
        // A label's position is relative to its own parent, so it is mapped into the footer's
        // coordinates before the two are compared.
        const QRect shown(value->mapTo(footer, QPoint(0, 0)), value->size());
        // heightForWidth() is what the wrapped text needs at the label's present width. If a label
        // 200 wide needs 48 and has 32, its last line is cut off and the message reads "48" after
        // "32 <".
        QVERIFY2(
            value->height() >= value->heightForWidth(value->width()),
            qPrintable(value->text() +
                       QStringLiteral(": %1 < %2").arg(value->height()).arg(value->heightForWidth(value->width()))));
        // A label may have its full height and still stick out of the footer, which would clip it,
        // so this is checked separately.
        QVERIFY2(footer->rect().contains(shown), qPrintable(value->text()));
    }
}

void TestPodcastPreview::audioPlaysWithTitles_data()
{
    QTest::addColumn<QString>("file");
    // The names must match files that initTestCase() made, since the test looks them up in the
    // shared folder.
    QTest::newRow("MP3") << QStringLiteral("episode.mp3");
    QTest::newRow("M4A") << QStringLiteral("episode.m4a");
}

void TestPodcastPreview::audioPlaysWithTitles()
{
    QFETCH(QString, file);
    NVLFeedItem* episode = newEpisode(QStringLiteral("Audio"));
    attachFile(episode, m_media.filePath(file));
    NVLFeedItem* other = newEpisode(QStringLiteral("Other"));
    m_preview->setItem(episode);
    NVLPodcastPreviewHeaderViewController* header = m_preview->headerViewController();
    NVLPodcastPlayButton* button = header->playPauseButton();
    QCOMPARE(button->text(), QStringLiteral("Play"));
    // Showing an episode makes no player for a file without chapters; the first press of the
    // button does.
    QCOMPARE(header->player(), nullptr);

    QStringList titles;
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(header->player() != nullptr);
    QMediaPlayer* player = header->player();
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [&] { titles.append(button->text()); });
    connect(player, &QMediaPlayer::playbackStateChanged, this, [&] { titles.append(button->text()); });
    // Taken by hand because the click has already returned and signals sent during it came before
    // the connections. This is the first entry, the one compared with the loading title below.
    titles.append(button->text());
    QTRY_COMPARE_WITH_TIMEOUT(button->text(), QStringLiteral("Pause"), 10000);
    QCOMPARE(header->playButtonLabel(), QStringLiteral("Playing"));
    // 1 stands for playing and 0 for not playing, as the check after the pause shows.
    QCOMPARE(header->playButtonState(), 1);
    // Waiting for the media before it plays.
    QCOMPARE(titles.first(), QStringLiteral("Loading…"));
    // The title could change without any sound coming; a position that moves past 400 ms shows
    // that the media really runs.
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 400, 10000);

    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(player->playbackState(), QMediaPlayer::PausedState);
    QCOMPARE(button->text(), QStringLiteral("Resume"));
    QCOMPARE(header->playButtonState(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(button->text(), QStringLiteral("Pause"));

    // Another episode stops playback and starts without a player.
    const QPointer<QMediaPlayer> playing(player);
    m_preview->setItem(other);
    // A QPointer turns null when its object is deleted. Either is accepted here, a player already
    // deleted or one that is stopped and waits for deletion; the last check then waits until it is
    // gone.
    QVERIFY(!playing || playing->playbackState() == QMediaPlayer::StoppedState);
    QCOMPARE(header->player(), nullptr);
    QCOMPARE(button->text(), QStringLiteral("Play"));
    QTRY_VERIFY(!playing);
}

void TestPodcastPreview::videoSheetStartsFromZero()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("Video"));
    attachFile(episode, m_mp4);
    QVERIFY(episode->enclosure()->isVideoEnclosureFile());
    m_preview->setItem(episode);
    NVLPodcastPreviewHeaderViewController* header = m_preview->headerViewController();
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    NVLVideoPodcastPreviewController* sheet = header->videoPreviewController();
    QVERIFY(sheet != nullptr);
    QTRY_VERIFY(sheet->isVisible());
    // Blocks the window the sheet belongs to and leaves other windows usable.
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QMediaPlayer* player = header->player();
    // The sheet has no player of its own: it shows the header's, so the header's state and
    // position can be checked for both.
    QCOMPARE(sheet->player(), player);
    // Playing well past the start makes a resume distinguishable from a restart later on.
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > 1200, 10000);
    // Audio may advance the position before a picture has arrived, and saveSheetPicture() needs a
    // frame.
    QTRY_VERIFY(sheet->playerView()->videoSink()->videoFrame().isValid());
    saveSheetPicture(sheet);
    sheet->finish();
    QTRY_VERIFY(!sheet->isVisible());
    QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
    const qint64 stoppedAt = player->position();
    QVERIFY(stoppedAt > 1200);

    // Shown again, it starts from the beginning.
    qint64 firstPosition = -1;
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QTRY_VERIFY(sheet->isVisible());
    // Records the first position reported from here on. It starts at -1 because 0 is a position
    // the player may report.
    connect(player, &QMediaPlayer::positionChanged, this, [&firstPosition](qint64 position) {
        if (firstPosition < 0) {
            firstPosition = position;
        }
    });
    QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);
    QTRY_VERIFY(firstPosition >= 0);
    // Stopped at 1300 ms, for example, the first position must be below 800. A playback that
    // resumed would report 1300 or more, while one from the beginning may already have run for a
    // moment.
    QVERIFY2(firstPosition < stoppedAt - 500, qPrintable(QString::number(firstPosition)));
    sheet->finish();
}

void TestPodcastPreview::chaptersSwitchArtworkAndJump()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("Chapters"));
    attachFile(episode, m_chaptersMP3);
    NVLPodcastPreviewHeaderViewController* header = m_preview->headerViewController();
    // Set up before the episode is shown, so the signal cannot slip by unseen.
    QSignalSpy loaded(header, &NVLPodcastPreviewHeaderViewController::chaptersDidLoad);
    m_preview->setItem(episode);
    // A local file's chapters are read as soon as the episode shows.
    QVERIFY(loaded.wait(10000));
    const QList<NVLPodcastPreviewChapter> chapters = header->chapters();
    PodcastTestMedia::compareChapters(chapters, m_mutagenChapters, true);
    // A failed comparison returns from compareChapters() and not from here. Without this stop, the
    // lines below could index chapters that are not there.
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(chapters.at(2).timeString(), QStringLiteral("00:03"));
    QVERIFY(header->chaptersButton()->isEnabled());
    // Counts how often the file was read; it is checked again once playback has started.
    QCOMPARE(header->chapterReadCount(), 1);
    // The chapters made the player; position 0 is in the first chapter and shows its picture.
    QVERIFY(header->player() != nullptr);
    QCOMPARE(header->currentChapterIndex(), 0);
    QCOMPARE(centreColour(header->imageView()), QColor(Qt::red));

    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(header->playPauseButton()->text(), QStringLiteral("Pause"), 10000);
    // Not read again when the player plays.
    QCOMPARE(header->chapterReadCount(), 1);
    // Playing across the chapter start at 1.5 s switches the artwork.
    QTRY_COMPARE_WITH_TIMEOUT(header->currentChapterIndex(), 1, 10000);
    QCOMPARE(centreColour(header->imageView()), QColor(Qt::blue));
    // Paused, the position stays where it is put, so the change of chapter after the next step
    // comes from the seek.
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QTRY_COMPARE(header->player()->playbackState(), QMediaPlayer::PausedState);

    // A seek back across the start shows the first picture again.
    header->player()->setPosition(200);
    // 200 ms lies before the second chapter's start at 1500 ms, so the index falls back to 0.
    QTRY_COMPARE(header->currentChapterIndex(), 0);
    QCOMPARE(centreColour(header->imageView()), QColor(Qt::red));

    // The chapter list: every chapter, no higher than the window, and a click jumps.
    QTest::mouseClick(header->chaptersButton(), Qt::LeftButton);
    NVLPodcastChapterListController* list = header->chaptersController();
    QVERIFY(list != nullptr);
    QTRY_VERIFY(list->isVisible());
    QTableWidget* table = list->tableView();
    QCOMPARE(table->rowCount(), 3);
    // The second chapter starts at 1.5 s, and the time column drops the fraction.
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("00:01"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Middle"));
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    // Three rows and 20 pixels besides: with rows 30 high the table is 110 high.
    QCOMPARE(table->height(), rowHeight * 3 + 20);
    {
        // The list over the page, as the person sees it.
        QImage picture = m_window->grab().toImage();
        QPainter painter(&picture);
        // The list's corner is taken by way of screen coordinates, which works whether or not the
        // list is a window of its own.
        const QPoint at = m_window->mapFromGlobal(list->mapToGlobal(QPoint(0, 0)));
        painter.drawImage(at, list->grab().toImage());
        painter.end();
        QVERIFY(QDir().mkpath(QStringLiteral(NIVOLO_SCREENSHOT_DIR)));
        QVERIFY(picture.save(QStringLiteral(NIVOLO_SCREENSHOT_DIR "/preview-chapter-list.png")));
    }
    list->hide();
    // In a window too low for every row, as many rows as fit (one at least).
    const int lowHeight = rowHeight * 2 + rowHeight / 2;
    m_window->resize(Width, lowHeight);
    QTest::mouseClick(header->chaptersButton(), Qt::LeftButton);
    QTRY_VERIFY(list->isVisible());
    // The expected count comes from the window's real height, since its minimum size may keep it
    // from shrinking as far as asked. At a height of 75 and rows of 30, 75 / 30 gives 2 rows and a
    // table of 80; the clamp keeps the count between 1 and the 3 chapters.
    QCOMPARE(table->height(), rowHeight * std::clamp(m_window->height() / rowHeight, 1, 3) + 20);
    // The first chapter's link opens in the browser, and the list stays.
    table->scrollToTop();
    // A chapter without a link has no item in the third column, so there is nothing to click in
    // that row.
    QVERIFY(table->item(1, 2) == nullptr);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 2)).center());
    QCOMPARE(m_recorder.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/opening"))});
    QVERIFY(list->isVisible());
    // visualRect() gives viewport coordinates, so the row has to be scrolled into view first or
    // the click would land outside the low table.
    table->scrollToBottom();
    const QRect lastRow = table->visualRect(table->model()->index(2, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, lastRow.center());
    QTRY_VERIFY(!list->isVisible());
    // Allows 300 ms either way around the chapter's start at 3000 ms, as a seek need not land on
    // the exact millisecond.
    QTRY_VERIFY(std::abs(header->player()->position() - 3000) < 300);
    QCOMPARE(header->currentChapterIndex(), 2);
    // The last chapter has no picture: the episode's artwork (none here) shows.
    QVERIFY(header->artworkToShow().isNull() || header->artworkToShow() == episode->podcastImageForPreview());
    m_window->resize(Width, Height);

    // Another episode drops the chapters.
    m_preview->setItem(newEpisode(QStringLiteral("Plain")));
    QVERIFY(header->chapters().isEmpty());
    QVERIFY(!header->chaptersButton()->isEnabled());
    // -1 stands for no chapter at all, as 0 is the first one.
    QCOMPARE(header->currentChapterIndex(), -1);
}

void TestPodcastPreview::pdfOpensOutside()
{
    const QString pdf = m_media.filePath(QStringLiteral("handout.pdf"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n%%EOF\n");
    file.close();
    NVLFeedItem* episode = newEpisode(QStringLiteral("Handout"));
    attachFile(episode, pdf);
    QVERIFY(episode->enclosure()->isPDFEnclosureFile());
    m_preview->setItem(episode);
    QTest::mouseClick(m_preview->headerViewController()->playPauseButton(), Qt::LeftButton);
    // Compared without waiting: the click itself hands the file to the desktop, and no player is
    // made for it.
    QCOMPARE(m_recorder.urls, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    QCOMPARE(m_preview->headerViewController()->player(), nullptr);
}

void TestPodcastPreview::unplayableMediaAlerts_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message");
    // An MP3 by its name and head that no decoder reads: the player's error, once it tried.
    QTest::newRow("broken MP3") << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00") + QByteArray(4096, '\x5a')
                                << QString();
}

void TestPodcastPreview::unplayableMediaAlerts()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);
    NVLFeedItem* episode = newEpisode(QStringLiteral("Unplayable"));
    // A row without contents would leave the episode without a file; rows with contents go through
    // a real file, as the enclosure is read from disk.
    if (!contents.isEmpty()) {
        const QString path = m_media.filePath(QStringLiteral("broken.mp3"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        attachFile(episode, path);
    }
    m_preview->setItem(episode);
    NVLPodcastPreviewHeaderViewController* header = m_preview->headerViewController();
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    QMessageBox* alert = nullptr;
    // The search and the assignment run again at each poll, so alert holds the box as soon as it
    // exists. The time-out is long because the player must first try the file.
    QTRY_VERIFY_WITH_TIMEOUT(
        (alert = m_window->findChild<QMessageBox*>(QStringLiteral("podcastPlaybackAlert"))) != nullptr, 10000);
    QVERIFY(alert->text().contains(message));
    QVERIFY(!alert->text().isEmpty());
    // The player is gone; the next press tries again.
    QTRY_COMPARE(header->player(), nullptr);
    QCOMPARE(header->playPauseButton()->text(), QStringLiteral("Play"));
    // One alert for the press.
    QCOMPARE(m_window->findChildren<QMessageBox*>(QStringLiteral("podcastPlaybackAlert")).size(), 1);
    alert->accept();
}

void TestPodcastPreview::playIsOffWithoutAnAddress()
{
    // Nothing to play: the page says there is no enclosure, and Play does not offer to start.
    NVLFeedItem* episode = newEpisode(QStringLiteral("Nothing yet"));
    m_preview->setItem(episode);
    NVLPodcastPreviewHeaderViewController* header = m_preview->headerViewController();
    QVERIFY(!header->playPauseButton()->isEnabled());
    QTest::mouseClick(header->playPauseButton(), Qt::LeftButton);
    // An alert could come with a delay, so its absence is checked after a short wait.
    QTest::qWait(100);
    QVERIFY(m_window->findChild<QMessageBox*>(QStringLiteral("podcastPlaybackAlert")) == nullptr);
    QCOMPARE(header->player(), nullptr);
    // A file attached makes it playable.
    const QString path = m_media.filePath(QStringLiteral("later.mp3"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The length is given because some of the bytes are zero and would otherwise end the text
    // early. No sound follows these ten bytes: the button is enabled for having an address, not
    // for media that can be decoded.
    file.write(QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10));
    file.close();
    attachFile(episode, path);
    QTRY_VERIFY(header->playPauseButton()->isEnabled());
}

void TestPodcastPreview::linksLeaveOnlyForWebAddresses()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("Links"));
    episode->setLink(QUrl(QStringLiteral("https://example.com/episode")));
    m_preview->setItem(episode);
    QCOMPARE(m_preview->webPageButton()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(m_preview->webPageButton(), Qt::LeftButton);
    QCOMPARE(m_recorder.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.com/episode"))});
    m_recorder.urls.clear();
    episode->setLink(QUrl(QStringLiteral("ftp://example.com/episode")));
    // Called directly, so the refusal is shown to be in openLink() itself, whatever state the
    // button is in. The recorder does take ftp, so an empty list means the page held the address
    // back.
    m_preview->openLink();
    QVERIFY(m_recorder.urls.isEmpty());
}

void TestPodcastPreview::previewColourRecoloursAtOnce()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("Colours"));
    episode->setDescriptionText(QStringLiteral("<p>See <a href=\"https://example.com/c\">the chart</a>.</p>"));
    episode->setLink(QUrl(QStringLiteral("https://example.com/colours")));
    m_preview->setItem(episode);
    NVLPodcastPreviewHeaderViewController* header = m_preview->headerViewController();
    // Reads the colour from inside the link. In "See the chart." the cursor goes from 0 to 4, the
    // start of "the", and one further to 5, because charFormat() describes the character before
    // the cursor; at 4 that would still be the space. The document is fetched on each call, as a
    // change of colour may replace it.
    auto linkColour = [this] {
        QTextCursor cursor(m_preview->episodeNoteController()->textView()->document());
        cursor.movePosition(QTextCursor::NextWord);
        cursor.movePosition(QTextCursor::Right);
        return cursor.charFormat().foreground().color();
    };
    const QColor applePodcasts = PodcastPreview::applePodcastsColor();
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    // A condition for the rest: were the two colours equal, the checks below could not tell a
    // change from none.
    QVERIFY(applePodcasts != accent);
    QCOMPARE(header->playPauseButton()->contentTintColor(), applePodcasts);
    QCOMPARE(m_preview->webPageButton()->palette().color(QPalette::ButtonText), applePodcasts);
    QCOMPARE(linkColour(), applePodcasts);

    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // The value 1 selects the accent colour. The comparisons that follow do not poll, so the page
    // must have recoloured by the time setValue() returns.
    defaults.setValue(QStringLiteral("NVLPodcastPreviewColor"), 1);
    QCOMPARE(header->playPauseButton()->contentTintColor(), accent);
    QCOMPARE(m_preview->webPageButton()->palette().color(QPalette::ButtonText), accent);
    QCOMPARE(linkColour(), accent);
    // An invalid value brings the default colour back. The defaults object is shared by the whole
    // process, so this also keeps the setting from reaching later tests.
    defaults.setValue(QStringLiteral("NVLPodcastPreviewColor"), QVariant());
    QCOMPARE(header->playPauseButton()->contentTintColor(), applePodcasts);
}

void TestPodcastPreview::enclosureBarCopiesAndOpens()
{
    NVLEnclosurePreviewController bar;
    QVERIFY(!bar.copyURLAction()->isEnabled());
    QVERIFY(!bar.openURLAction()->isEnabled());
    NVLFeedItem* item = newEpisode(QStringLiteral("Enclosure"));
    auto* enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
    item->setEnclosure(enclosure);
    bar.setEnclosure(enclosure);
    // An enclosure alone does not enable the actions; it takes an address.
    QVERIFY(!bar.copyURLAction()->isEnabled());
    const QUrl address(QStringLiteral("https://media.example.com/e1.mp3"));
    enclosure->setUrl(address);
    QTRY_VERIFY(bar.copyURLAction()->isEnabled());
    QVERIFY(bar.openURLAction()->isEnabled());
    QCOMPARE(bar.linkTextField()->text(), address.toDisplayString());
    bar.copyURL();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied != nullptr);
    // The clipboard gets the address both as a URL and as plain text, for targets that take one or
    // the other, and in the form that is published.
    QCOMPARE(copied->urls(), QList<QUrl>{enclosure->urlToPublish()});
    QCOMPARE(copied->text(), enclosure->urlToPublish().toString());
    bar.openURL();
    QCOMPARE(m_recorder.urls, QList<QUrl>{enclosure->urlToPublish()});
    m_recorder.urls.clear();
    enclosure->setUrl(QUrl(QStringLiteral("ftp://media.example.com/e1.mp3")));
    // An ftp address leaves the field without a link. Waiting for that shows that the bar has
    // taken in the new address before openURL() is tried.
    QTRY_VERIFY(bar.linkTextField()->linkURL().isEmpty());
    bar.openURL();
    QVERIFY(m_recorder.urls.isEmpty());
    bar.setShowTopBorder(true);
    QVERIFY(bar.showTopBorder());
}

// Tab walks through every control of a full episode page, and a screen reader names each.
void TestPodcastPreview::everyTabStopHasAName()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("Every control"));
    episode->setDescriptionText(
        QStringLiteral("<p>Notes about the <a href=\"https://example.com/n\">ferries</a>.</p>"));
    episode->setLink(QUrl(QStringLiteral("https://example.com/full")));
    // The file with chapters enables the chapters button; Tab passes over disabled controls, which
    // would leave that one unchecked.
    attachFile(episode, m_chaptersMP3);
    m_preview->setItem(episode);
    QTRY_VERIFY(m_preview->headerViewController()->chaptersButton()->isEnabled());
    QTRY_VERIFY(m_preview->episodeWebSiteView()->isVisible());
    m_window->activateWindow();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // walk cannot start before this.
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    m_preview->headerViewController()->playPauseButton()->setFocus(Qt::TabFocusReason);
    QStringList unnamed;
    QList<QWidget*> visited;
    // Ends when the focus returns to a widget already seen. The bound of 40 steps keeps the loop
    // finite should that not happen.
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (visited.contains(focused)) {
            break;
        }
        visited.append(focused);
        // Focus may also pass through widgets outside the page. They count as visited, so the walk
        // still ends, but their names are not checked.
        if (m_preview->isAncestorOf(focused)) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focused);
            // A name of blanks counts as missing, since a screen reader would have nothing to say.
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed.append(QString::fromLatin1(focused->metaObject()->className()) + QLatin1Char(' ') +
                               focused->objectName());
            }
        }
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Guards against an empty success: if Tab got stuck on the first button, no unnamed control
    // would be found either.
    QVERIFY(visited.size() >= 4);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
}

void TestPodcastPreview::screenshots()
{
    NVLFeedItem* episode = newEpisode(QStringLiteral("The Night Ferry to Kirkwall"));
    episode->setDescriptionText(
        QStringLiteral("<p>We ride the last ferry of the season and talk to the crew about <b>forty years</b> on the "
                       "Pentland Firth.</p><ul><li>The engine room at midnight</li><li>Weather and tides</li></ul>"
                       "<p>Timetables: <a href=\"https://example.com/timetable\">example.com/timetable</a></p>"));
    episode->setLink(QUrl(QStringLiteral("https://example.com/night-ferry")));
    episode->setPubDate(QDateTime(QDate(2026, 11, 3), QTime(7, 30), Qt::UTC));
    episode->podcastAttributes()->setDuration(3725);
    episode->podcastAttributes()->setAdvisory(QStringLiteral("clean"));
    auto* enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
    episode->setEnclosure(enclosure);
    // Address and type are set by hand, so the page has an enclosure and no warning without any
    // file being fetched or played.
    enclosure->setUrl(QUrl(QStringLiteral("https://media.example.com/night-ferry.mp3")));
    enclosure->setType(QStringLiteral("audio/mpeg"));
    m_preview->setItem(episode);
    for (NVLPodcastPreviewWarningViewController* warning : m_preview->warningControllers()) {
        QVERIFY(!warning->isVisible());
    }
    QCoreApplication::processEvents();
    saveScreenshot(*m_window, QStringLiteral("preview-podcast"));
    const NVLStackViewTextView* notes = m_preview->episodeNoteController()->textView();
    // Checks the end of the notes, so text lost after the list would be noticed.
    QVERIFY(notes->toPlainText().endsWith(QStringLiteral("Timetables: example.com/timetable")));
    // The whole text shows: the view is as high as its laid-out document.
    QVERIFY(notes->height() >= notes->document()->size().height());

    // Set up to raise several warnings at once: blocked, without an enclosure, and with
    // transcripts of two types.
    NVLFeedItem* flawed = newEpisode(QStringLiteral("Rough Cut"));
    flawed->podcastAttributes()->setBlock(true);
    flawed->podcastAttributes()->setSummary(QStringLiteral("A rough cut, call +1 202 555 0143 or see example.com."));
    // Two different types, so that the warning speaks of some transcripts and not of all.
    for (const QString& type : {QStringLiteral("text/plain"), QStringLiteral("text/vtt")}) {
        auto* transcript = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        flawed->addPodcastTranscriptsObject(transcript);
        transcript->setUrl(QUrl(QStringLiteral("https://example.com/t")));
        transcript->setType(type);
    }
    m_preview->setItem(flawed);
    const QList<NVLPodcastPreviewWarningViewController*> warnings = m_preview->warningControllers();
    QVERIFY(warnings.at(0)->isVisible());
    QVERIFY(warnings.at(1)->isVisible());
    QCOMPARE(warnings.at(3)->title(), QStringLiteral("Some transcripts are incompatible with Apple Podcasts."));
    // This episode has a summary but no description, and the summary gets a row of its own.
    QVERIFY(m_preview->summaryController()->isVisible());
    QCoreApplication::processEvents();
    saveScreenshot(*m_window, QStringLiteral("preview-podcast-warnings"));
}

// Supplies main() with an application object and runs the slots above. The .moc file has to be
// included after it because classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestPodcastPreview)
#include "tst_podcastpreview.moc"
