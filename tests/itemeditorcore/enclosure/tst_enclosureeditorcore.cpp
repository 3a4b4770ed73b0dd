/*
 * Runs an enclosure editor against a real feed item and checks what attaching, probing, signing,
 * cancelling and undoing leave in the model. Each test builds a feed with makeFeed and then an
 * editor with makeEditor; the undo stack is emptied there, so canUndo tells whether the editor
 * registered a step. The editor's slow work goes through m_queue and is reported by signals, so
 * tests wait on waitForProbe or a signal spy before they read results. One MP3 and ffprobe's
 * reading of it are made once in initTestCase and supply the expected values. Between tests
 * cleanup empties the queue before it lets the item go.
 */
#include "../../app/ScriptedUserInteraction.h"
#include "../../platform/media/MediaFixtures.h"
#include "EnclosureItemFixture.h"

#include "itemeditorcore/EnclosureEditing.h"
#include "itemeditorcore/EnclosureEditor.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The enclosure editor without a widget: an item in a window's child context with its own undo
// manager, the questions recorded, a queue of the test's own, media files made by ffmpeg and
// compared with what ffprobe reads from them.
class TestEnclosureEditorCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs this after each test function and each data row; makeFeed calls it as well, so
    // it has to work when nothing was built yet.
    void cleanup();

    void mirrorsWriteOneUndoStepEach();
    void attachingProbesTheFile_data();
    void attachingProbesTheFile();
    void undoAlternatesAttachAndRemove();
    void uploadNextTimeIsOneStepAChange();
    void refusedFilesAreAnsweredWithAnAlert();
    void cancellingEndsOnlyThisEditorsWork();
    void durationReads_data();
    void durationReads();
    void fileDialogFolder();
    void appcastSignaturesAfterAProbe_data();
    void appcastSignaturesAfterAProbe();

private:
    // Starts from an empty state and copies the fixture's pointers only on success, so after a
    // failure they stay null. Wrap the call in QVERIFY, since the tests use m_item and m_undo
    // without checking them.
    bool makeFeed(bool podcast, const std::function<void(NVLFeed*)>& configure = {})
    {
        cleanup();
        if (!m_fixture.makeFeed(podcast, configure)) {
            return false;
        }
        m_item = m_fixture.item;
        m_undo = m_fixture.undo.get();
        m_probes = m_fixture.probes.get();
        m_child = m_fixture.child.get();
        return true;
    }
    // Call it after the test has prepared the item: steps registered up to then are dropped. With
    // a second editor on the same item, the first one's steps are dropped too.
    std::unique_ptr<EnclosureEditor> makeEditor()
    {
        // The queue and the interaction are this object's members, so cleanup can cancel the
        // editor's work and the tests can read its alerts from m_interaction.alertsShown.
        auto editor = std::make_unique<EnclosureEditor>(m_item,
                                                        EditorServices{nvl::UserDefaults::standardUserDefaults(),
                                                                       nvl::NotificationCenter::defaultCenter(),
                                                                       m_queue, nvl::Clock::system(), m_interaction},
                                                        *m_probes);
        // What the test set up beforehand is no edit of the editor's.
        m_undo->removeAllActions();
        return editor;
    }
    // Answers false at once when no fetch is running, so a probe that never started fails the test
    // without a 20 second wait. Call it before the event loop turns again, or a quick probe may
    // already be over and count as not started.
    static bool waitForProbe(EnclosureEditor& editor)
    {
        QSignalSpy finished(&editor, &EnclosureEditor::fetchFinished);
        if (!editor.isFetchInProgress()) {
            return false;
        }
        // wait() returns once the signal has come; the second check asks that the editor no longer
        // calls itself busy by then.
        return finished.wait(20000) && !editor.isFetchInProgress();
    }
    // The names in the order shown. Comparing the whole list fails on an extra alert as well as on
    // a missing one.
    QStringList alertNames() const
    {
        QStringList names;
        for (const UserInteraction::Alert& alert : m_interaction.alertsShown)
            names << alert.name;
        return names;
    }

    // Owns what the raw pointers below refer to. Its library is set up once in initTestCase, while
    // reset() runs between tests.
    EnclosureItemFixture m_fixture;
    // Borrowed from the fixture, like m_undo, m_probes and m_item: set by makeFeed, null again
    // after cleanup and not to be deleted here.
    nvl::ManagedObjectContext* m_child = nullptr;
    nvl::UndoManager* m_undo = nullptr;
    EnclosureProbeNotifier* m_probes = nullptr;
    // Outlives the editors, which are locals of the tests, and is shared by all editors of one
    // test.
    nvl::OperationQueue m_queue;
    ScriptedUserInteraction m_interaction;
    NVLFeedItem* m_item = nullptr;
    QTemporaryDir m_media;
    QString m_mp3;
    // ffprobe's JSON for m_mp3. Expected title, duration and chapters are taken from it, so a
    // change to the generated file needs no new constants here.
    QJsonObject m_reference;
};

// Runs once before the tests; when a check fails here, Qt Test runs none of them.
void TestEnclosureEditorCore::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
    // QVERIFY2 can evaluate its message even when the check passes, so error() is asked for only
    // after a failed set-up.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    QVERIFY(m_media.isValid());
    QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    QVERIFY(MediaFixtures::makeTaggedAudio(QDir(m_media.path()), QStringLiteral("episode.mp3"),
                                           QStringLiteral("libmp3lame")));
    m_mp3 = m_media.filePath(QStringLiteral("episode.mp3"));
    m_reference = MediaFixtures::probe(m_mp3);
    QVERIFY(!m_reference.isEmpty());
}

// The order matters: work is cancelled and waited for while the item still exists, then the
// pointers are cleared, and only then is the fixture reset. Resetting earlier would let a running
// operation meet an item that is gone.
void TestEnclosureEditorCore::cleanup()
{
    m_queue.cancelAllOperations();
    m_queue.waitUntilAllOperationsAreFinished();
    // Delivers what the finished operations posted to this thread while the item is still there.
    // Alerts raised by that are cleared next, so they do not count in the following test.
    QCoreApplication::processEvents();
    m_interaction.alertsShown.clear();
    m_item = nullptr;
    m_child = nullptr;
    m_undo = nullptr;
    m_probes = nullptr;
    m_fixture.reset();
}

// The event loop turns after each setter, and the undos expect length, type and address to come
// back one at a time, the last first.
void TestEnclosureEditorCore::mirrorsWriteOneUndoStepEach()
{
    QVERIFY(makeFeed(false));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    const QUrl address(QStringLiteral("https://example.com/a.mp3"));
    editor->setUrl(address);
    QCoreApplication::processEvents();
    editor->setType(QStringLiteral("audio/mpeg"));
    QCoreApplication::processEvents();
    editor->setLength(1234);
    QCoreApplication::processEvents();
    QCOMPARE(m_item->enclosure()->url(), address);
    QCOMPARE(m_item->enclosure()->type(), QStringLiteral("audio/mpeg"));
    QCOMPARE(m_item->enclosure()->length(), 1234);
    // Equal values write nothing.
    editor->setUrl(address);
    editor->setLength(1234);
    QCoreApplication::processEvents();

    // Made after the setters, so it counts only the signal that the undo causes.
    QSignalSpy lengths(editor.get(), &EnclosureEditor::lengthChanged);
    m_undo->undo();
    // The undo has to reach the model and the editor's own value alike, with one lengthChanged
    // between them.
    QCOMPARE(m_item->enclosure()->length(), 0);
    QCOMPARE(editor->length(), 0);
    QCOMPARE(lengths.size(), 1);
    m_undo->undo();
    QVERIFY(editor->type().isEmpty());
    QCOMPARE(editor->url(), address);
    m_undo->undo();
    QVERIFY(editor->url().isEmpty());
    // Three changes and three undos leave nothing, which also proves that setting the equal
    // address and length above added no step.
    QVERIFY(!m_undo->canUndo());
    m_undo->redo();
    QCOMPARE(editor->url(), address);
}

void TestEnclosureEditorCore::attachingProbesTheFile_data()
{
    QTest::addColumn<bool>("podcast");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expectedTitle");
    // The title tag as ffprobe reports it, under format, tags, title.
    const QString track = m_reference.value(QStringLiteral("format"))
                              .toObject()
                              .value(QStringLiteral("tags"))
                              .toObject()
                              .value(QStringLiteral("title"))
                              .toString();
    // "episode" is the name of episode.mp3 without its suffix. A podcast item with that title
    // takes the file's tag instead; any other title counts as typed and is kept, as the next row
    // shows.
    QTest::newRow("podcast, title is the file's name") << true << QStringLiteral("episode") << track;
    QTest::newRow("podcast, typed title") << true << QStringLiteral("Harbour Tides") << QStringLiteral("Harbour Tides");
    QTest::newRow("plain feed") << false << QStringLiteral("episode") << QStringLiteral("episode");
}

void TestEnclosureEditorCore::attachingProbesTheFile()
{
    QFETCH(bool, podcast);
    QFETCH(QString, title);
    QFETCH(QString, expectedTitle);
    QVERIFY(makeFeed(podcast));
    // The title and the old chapter are set before makeEditor, so they are part of the starting
    // state and not of the undo stack.
    m_item->setTitle(title);
    // A chapter from before: every probe replaces the chapters.
    auto* old = m_child->insertNewObject<NVLPodcastChapter>(NVLPodcastChapter::entityName());
    old->setTitle(QStringLiteral("Old chapter"));
    m_item->addPodcastChaptersObject(old);
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    const QUrl file = QUrl::fromLocalFile(m_mp3);
    // The other editors of the item hear of the probe once its values are stored, and read the
    // duration from the session's probes.
    std::optional<qint64> heardDuration;
    // No file has the length -1, so a signal that never came fails the comparison below; the empty
    // heardDuration serves the same end.
    qint64 heardLength = -1;
    connect(m_probes, &EnclosureProbeNotifier::fileProbed, this, [&](const QUrl& probed) {
        QCOMPARE(probed, file);
        heardDuration = m_probes->probedDuration(probed);
        heardLength = m_item->enclosure()->length();
    });

    QVERIFY(editor->uploadEnclosureFile(file));
    // The upload is there as soon as the call returns; length, type and title are checked only
    // after the probe.
    QVERIFY(m_item->enclosure()->upload());
    QCOMPARE(m_item->enclosure()->upload()->localFileURL(), file);
    QVERIFY(waitForProbe(*editor));

    const QJsonObject format = m_reference.value(QStringLiteral("format")).toObject();
    // ffprobe writes seconds as decimal text and the cast drops the fraction: "61.8" becomes 61.8
    // and then 61. The editor is expected to cut as well, not to round.
    const qint64 duration = qint64(format.value(QStringLiteral("duration")).toString().toDouble());
    QCOMPARE(m_item->enclosure()->length(), QFileInfo(m_mp3).size());
    QCOMPARE(editor->length(), QFileInfo(m_mp3).size());
    QCOMPARE(m_item->enclosure()->type(), QStringLiteral("audio/mpeg"));
    QCOMPARE(m_item->title(), expectedTitle);
    // Read in any feed; kept in the item only by a podcast.
    QCOMPARE(heardDuration, std::optional(duration));
    // Taken inside fileProbed, so the right size here means the length was stored before the
    // signal went out.
    QCOMPARE(heardLength, QFileInfo(m_mp3).size());
    const QList<NVLPodcastChapter*> chapters = m_item->podcastChapters();
    if (podcast) {
        QCOMPARE(m_item->podcastAttributes()->duration(), duration);
        const QJsonArray expected = m_reference.value(QStringLiteral("chapters")).toArray();
        // The number must match and each expected title must be present; the order of the chapters
        // is not compared.
        QCOMPARE(chapters.size(), expected.size());
        QStringList titles;
        for (const NVLPodcastChapter* chapter : chapters)
            titles << chapter->title();
        for (const QJsonValue mark : expected) {
            QVERIFY(titles.contains(
                mark.toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString()));
        }
    } else {
        // The old chapter is gone here too, although a plain feed takes no chapters from the file.
        QVERIFY(chapters.isEmpty());
    }
    // Either outcome will do: the old chapter deleted, or only taken out of the item.
    QVERIFY(old->isDeleted() || !m_item->podcastChapters().contains(old));
    QVERIFY(m_interaction.alertsShown.isEmpty());
}

void TestEnclosureEditorCore::undoAlternatesAttachAndRemove()
{
    QVERIFY(makeFeed(false));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    const QUrl file = QUrl::fromLocalFile(m_mp3);
    QVERIFY(editor->uploadEnclosureFile(file));
    QVERIFY(waitForProbe(*editor));
    // Kept from before the undo, to compare with what is stored once the upload is off.
    const QUrl published = m_item->enclosure()->url();
    QVERIFY(m_undo->canUndo());
    QCOMPARE(m_undo->undoActionName(), QStringLiteral("Attach Enclosure File"));

    m_undo->undo();
    QVERIFY(!m_item->enclosure()->upload());
    // The address stays when the upload goes.
    QCOMPARE(m_item->enclosure()->storedURL().isEmpty(), published.isEmpty());
    // Undoing an attachment only takes away; it must not start a probe.
    QVERIFY(!editor->isFetchInProgress());

    m_undo->redo();
    QVERIFY(m_item->enclosure()->upload());
    QCOMPARE(m_item->enclosure()->upload()->localFileURL(), file);
    // Redo attaches and probes again.
    QVERIFY(waitForProbe(*editor));
    QCOMPARE(m_item->enclosure()->length(), QFileInfo(m_mp3).size());

    // Removing is one step too, whose undo attaches the file again.
    editor->removeEnclosureUploadFile(file);
    QVERIFY(!m_item->enclosure()->upload());
    // The removal has an action name of its own, although its undo does the same work as
    // attaching.
    QCOMPARE(m_undo->undoActionName(), QStringLiteral("Remove Enclosure File"));
    m_undo->undo();
    QVERIFY(m_item->enclosure()->upload());
    QVERIFY(waitForProbe(*editor));
    // The editor gone, its steps go with it.
    std::unique_ptr<EnclosureEditor> gone = makeEditor();
    // makeEditor emptied the stack, so the step found next belongs to this second editor. The
    // first is still alive on the same item but has no steps left.
    QVERIFY(gone->uploadEnclosureFile(file));
    QVERIFY(m_undo->canUndo());
    QVERIFY(waitForProbe(*gone));
    // The probe was waited for first, so the editor goes with no fetch running and only its undo
    // steps are in question.
    gone.reset();
    QVERIFY(!m_undo->canUndo());
}

void TestEnclosureEditorCore::uploadNextTimeIsOneStepAChange()
{
    QVERIFY(makeFeed(false));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    // Nothing to mark without an upload.
    editor->setUploadNextTime(false);
    QVERIFY(!m_undo->canUndo());
    QVERIFY(editor->uploadEnclosureFile(QUrl::fromLocalFile(m_mp3)));
    QVERIFY(waitForProbe(*editor));
    QCoreApplication::processEvents();
    NVLItemEnclosureUpload* upload = m_item->enclosure()->upload();
    // A newly attached file is marked for the next upload, so true is the starting value for the
    // steps below.
    QVERIFY(upload->uploadNextTime());
    // Drops the attach step, so that only changes of the mark are counted from here.
    m_undo->removeAllActions();

    editor->setUploadNextTime(false);
    QCoreApplication::processEvents();
    QVERIFY(!upload->uploadNextTime());
    // The same value again is no change and no step.
    editor->setUploadNextTime(false);
    QCoreApplication::processEvents();
    editor->setUploadNextTime(true);
    QCoreApplication::processEvents();
    QVERIFY(upload->uploadNextTime());
    // The calls were false, false, true from a starting true. The repeated one counts for nothing,
    // so two undos lead to false and then to true, and the stack is empty.
    m_undo->undo();
    QVERIFY(!upload->uploadNextTime());
    m_undo->undo();
    QVERIFY(upload->uploadNextTime());
    QVERIFY(!m_undo->canUndo());
    m_undo->redo();
    QVERIFY(!upload->uploadNextTime());
    // The upload, the enclosure's own, stays through it all.
    QCOMPARE(m_item->enclosure()->upload(), upload);
}

void TestEnclosureEditorCore::refusedFilesAreAnsweredWithAnAlert()
{
    QVERIFY(makeFeed(false));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    // A folder that exists, so the refusal is about its kind and not about a missing path.
    const QUrl folder = QUrl::fromLocalFile(m_media.path());
    QVERIFY(!editor->uploadEnclosureFile(folder));
    QVERIFY(!m_item->enclosure()->upload());
    QVERIFY(!editor->isFetchInProgress());
    QVERIFY(!m_undo->canUndo());
    // The alert comes after the current event, through the window's questions.
    QVERIFY(m_interaction.alertsShown.isEmpty());
    // QTRY_COMPARE turns the event loop until the list matches, which gives the delayed alert its
    // chance; exactly one alert is accepted.
    QTRY_COMPARE(alertNames(), QStringList{QStringLiteral("enclosureUploadAlert")});
    QCOMPARE(m_interaction.alertsShown.first().message, QStringLiteral("That file cannot be uploaded."));
    QVERIFY(!m_interaction.alertsShown.first().informativeText.isEmpty());
}

void TestEnclosureEditorCore::cancellingEndsOnlyThisEditorsWork()
{
    // A server that takes the connection and never answers.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    // The sockets belong to the server and go with it. The list only tells the test that a request
    // has arrived.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            held.append(socket);
    });
    QVERIFY(makeFeed(false));
    // Another pane's work on the same queue, waiting for the test.
    QSemaphore release;
    // Holds its thread until the semaphore is released, so it is certainly unfinished when the
    // editor cancels.
    auto other = nvl::BlockOperation::create([&release] { release.acquire(); });
    m_queue.addOperation(other);

    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    nvl::HTTPSessionConfiguration configuration;
    // Longer than the 10 seconds waited for below, so the end of the fetch must come from the
    // cancelling and not from the timeout.
    configuration.stallTimeout = std::chrono::seconds(30);
    editor->setSessionConfiguration(configuration);
    QSignalSpy finished(editor.get(), &EnclosureEditor::fetchFinished);
    editor->fetchAttributesFromURL(QUrl(QStringLiteral("http://127.0.0.1:%1/stall.mp3").arg(server.serverPort())));
    QVERIFY(editor->isFetchInProgress());
    // Waits for the connection, so that the cancel meets a request under way and not one still to
    // be sent.
    QTRY_VERIFY(!held.isEmpty());

    editor->cancelOperations();
    QVERIFY(finished.wait(10000));
    QVERIFY(!editor->isFetchInProgress());
    // Gives a late alert the chance to appear before its absence is checked.
    QCoreApplication::processEvents();
    // Without a word, and nothing of the item changed.
    QVERIFY(m_interaction.alertsShown.isEmpty());
    QCOMPARE(m_item->enclosure()->length(), 0);
    QVERIFY(m_item->enclosure()->type().isEmpty());
    QVERIFY(!other->isCancelled());
    release.release();
    // The block uses the local semaphore by reference, so it has to be over before this function
    // returns.
    other->waitUntilFinished();
    QVERIFY(!other->isCancelled());
}

void TestEnclosureEditorCore::durationReads_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("hasDuration");
    QTest::newRow("media file") << QStringLiteral("episode.mp3") << true << true;
    QTest::newRow("file that is no media") << QStringLiteral("notes.txt") << true << false;
    // An empty file name makes durationReads use a web address, which is not read at all. The text
    // file above is read but yields no duration, so the two columns differ.
    QTest::newRow("web address") << QString() << false << false;
}

void TestEnclosureEditorCore::durationReads()
{
    QFETCH(QString, file);
    QFETCH(bool, read);
    QFETCH(bool, hasDuration);
    QVERIFY(makeFeed(true));
    QFile notes(m_media.filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("not a sound");
    notes.close();
    const QUrl url = file.isEmpty() ? QUrl(QStringLiteral("https://example.com/episode.mp3"))
                                    : QUrl::fromLocalFile(m_media.filePath(file));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    QSignalSpy probed(m_probes, &EnclosureProbeNotifier::fileProbed);
    editor->readDurationOfFile(url);
    // A second ask while the first read runs reads nothing more.
    editor->readDurationOfFile(url);
    // For an ask that is ignored there is no signal to wait for. Events, queue and events again
    // are run through, so that work posted, run and reported would all have shown before the count
    // is checked.
    if (!read) {
        QCoreApplication::processEvents();
        m_queue.waitUntilAllOperationsAreFinished();
        QCoreApplication::processEvents();
        QCOMPARE(probed.size(), 0);
        QVERIFY(!m_probes->hasProbed(url));
        return;
    }
    QVERIFY(probed.wait(20000));
    QCOMPARE(probed.size(), 1);
    QVERIFY(m_probes->hasProbed(url));
    // Being probed and having a duration are separate answers: notes.txt is known to the notifier
    // but has no value.
    QCOMPARE(m_probes->probedDuration(url).has_value(), hasDuration);
    // Spelled another way, it is the same file.
    QVERIFY(m_probes->hasProbed(QUrl::fromLocalFile(m_media.path() + QStringLiteral("/./") + file)));
    // The read changes nothing of the item, and once read the file is not read again.
    QVERIFY(!m_undo->canUndo());
    QCOMPARE(m_item->podcastAttributes()->duration(), 0);
    editor->readDurationOfFile(url);
    QCoreApplication::processEvents();
    m_queue.waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    // Still one, now that the queue is drained: neither the second ask during the read nor the one
    // after it was carried out.
    QCOMPARE(probed.size(), 1);
}

void TestEnclosureEditorCore::fileDialogFolder()
{
    QVERIFY(makeFeed(false));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    // A remembered folder that is gone is ignored.
    editor->rememberFileDialogFolder(m_media.filePath(QStringLiteral("gone")));
    QVERIFY(editor->fileDialogStartFolder() != m_media.filePath(QStringLiteral("gone")));
    editor->rememberFileDialogFolder(m_media.path());
    // Compared in canonical form, since the temporary folder may be reached through a symbolic
    // link. The stored default below is the path exactly as it was given.
    QCOMPARE(QDir(editor->fileDialogStartFolder()).canonicalPath(), QDir(m_media.path()).canonicalPath());
    QCOMPARE(nvl::UserDefaults::standardUserDefaults().stringForKey(EnclosureEditing::FileDialogIdentifier),
             m_media.path());
}

void TestEnclosureEditorCore::appcastSignaturesAfterAProbe_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::newRow("DSA key file") << true;
    QTest::newRow("no key file") << false;
}

void TestEnclosureEditorCore::appcastSignaturesAfterAProbe()
{
    QFETCH(bool, withKey);
    const QString keyFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/crypto/");
    // The extension is switched on and updateForFeedExtensions called before sparkleSettings is
    // asked for; keep that order when adding settings.
    QVERIFY(makeFeed(false, [&](NVLFeed* feed) {
        feed->settings()->setUseSparkleExtension(true);
        feed->updateForFeedExtensions();
        NVLSparkleFeedSettings* sparkle = feed->settings()->sparkleSettings();
        sparkle->setFrameworkVersion(2);
        sparkle->setAutomaticallyGenerateDSASignatures(true);
        if (withKey) {
            sparkle->setPrivateDSAKeyFileURL(QUrl::fromLocalFile(keyFolder + QStringLiteral("dsa-private.pem")));
        }
    }));
    NVLSparkleItemEnclosure* appcast = m_item->enclosure()->sparkleEnclosure();
    QVERIFY(appcast);
    // A recognisable old value, so that both a replaced and a cleared signature can be told from
    // one left alone.
    appcast->setDsaSignature(QStringLiteral("old-dsa"));
    const std::unique_ptr<EnclosureEditor> editor = makeEditor();
    QSignalSpy signed_(editor.get(), &EnclosureEditor::signaturesFinished);
    QVERIFY(editor->uploadEnclosureFile(QUrl::fromLocalFile(m_mp3)));
    QVERIFY(waitForProbe(*editor));
    // The file is signed on the queue after the probe.
    QVERIFY(signed_.count() > 0 || signed_.wait(10000));
    if (!withKey) {
        // A failed signing says why; the signature of the enclosure's file before went with it.
        QCOMPARE(alertNames(), QStringList{QStringLiteral("enclosureSignatureAlert")});
        QCOMPARE(m_interaction.alertsShown.first().message,
                 QStringLiteral("Couldn't generate signatures for the enclosure."));
        QVERIFY(appcast->dsaSignature().isEmpty());
        return;
    }
    QVERIFY(m_interaction.alertsShown.isEmpty());
    QVERIFY(appcast->dsaSignature() != QLatin1String("old-dsa"));
    // The signature is over the file's SHA-1 and verifies with the public key.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY2(!openssl.isEmpty(), "openssl is needed (scripts/install-deps.sh)");
    QFile media(m_mp3);
    QVERIFY(media.open(QIODevice::ReadOnly));
    QTemporaryDir work;
    QFile digest(work.filePath(QStringLiteral("media.sha1")));
    QVERIFY(digest.open(QIODevice::WriteOnly));
    // Writes the 20 raw bytes of the SHA-1, not hex text. openssl's dgst then hashes this file
    // again, so what is verified is a signature over the SHA-1 of the SHA-1.
    digest.write(QCryptographicHash::hash(media.readAll(), QCryptographicHash::Sha1));
    digest.close();
    QFile signature(work.filePath(QStringLiteral("dsa.sig")));
    QVERIFY(signature.open(QIODevice::WriteOnly));
    // The model keeps the signature as Base64 text, while openssl wants the raw bytes.
    signature.write(QByteArray::fromBase64(appcast->dsaSignature().toLatin1()));
    signature.close();
    QVERIFY(MediaFixtures::run(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                                         keyFolder + QStringLiteral("dsa-public.pem"), QStringLiteral("-signature"),
                                         signature.fileName(), digest.fileName()}));
}

// Supplies the application object whose event loop the signal waits need. The moc file is included
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEnclosureEditorCore)
#include "tst_enclosureeditorcore.moc"
