/*
 * Drives one enclosure editor through drops, refusals, a cancelled fetch, the clipboard and the
 * file dialog, and checks the outcome on the feed item's enclosure. The tagged MP3 is encoded once
 * for the whole run, while a new feed is made before each test and the fixture is reset after it.
 * An editor is opened only after its feed exists, since the checks read that feed's item. Probes
 * end asynchronously, so a test that attaches a file waits for the probe before it ends.
 */
#include "../../platform/media/MediaFixtures.h"
#include "EnclosureEditorFixture.h"

#include "itemeditor/NVLEnclosureBox.h"
#include "itemeditor/NVLItemEnclosureViewController.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The enclosure editor base over an item in a window's child context, offscreen, with a media file
// made by ffmpeg: the paths through its widgets (the editor's own rules are tested headless).
class TestEnclosureEditor final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void droppedFileIsAttachedAndProbed();
    void refusedFilesLeaveTheEnclosure();
    void hidingCancelsTheProbeSilently();
    void copyingTheAddress();
    void chosenFileBecomesTheUpload();

private:
    // Copies the fixture's item pointer again on each call, so m_item follows the feed made last.
    void makeFeed(bool podcast)
    {
        QVERIFY(m_fixture.makeFeed(podcast));
        m_item = m_fixture.item;
    }
    NVLItemEnclosureViewController* openEditor() { return m_fixture.openEditor(); }
    static bool waitForProbe(NVLItemEnclosureViewController* editor)
    {
        return EnclosureEditorFixture::waitForProbe(editor);
    }

    // The library inside is set up once, in initTestCase; between tests only reset() runs.
    EnclosureEditorFixture m_fixture;
    QTemporaryDir m_media;
    QString m_mp3;
    QJsonObject m_reference;
    NVLFeedItem* m_item = nullptr;
};

// QtTest runs none of the test functions when a check here fails, so they can take the tools and
// the MP3 for granted.
void TestEnclosureEditor::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
    // The message can be evaluated when the set-up worked too, and then there is no error to
    // describe, hence the empty string.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    QVERIFY(m_media.isValid());
    QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    QVERIFY(MediaFixtures::makeTaggedAudio(QDir(m_media.path()), QStringLiteral("episode.mp3"),
                                           QStringLiteral("libmp3lame")));
    m_mp3 = m_media.filePath(QStringLiteral("episode.mp3"));
    m_reference = MediaFixtures::probe(m_mp3);
    QVERIFY(!m_reference.isEmpty());
}

void TestEnclosureEditor::init()
{
    makeFeed(false);
}

void TestEnclosureEditor::cleanup()
{
    m_fixture.reset();
}

void TestEnclosureEditor::droppedFileIsAttachedAndProbed()
{
    // The duration is checked on the podcast attributes, so the plain feed from init gives way to
    // a podcast one.
    makeFeed(true);
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);

    // Dropped on the row's box.
    NVLEnclosureBox box;
    box.setDelegate(editor);
    const QUrl file = QUrl::fromLocalFile(m_mp3);
    QVERIFY(editor->enclosureBoxCanAcceptURL(&box, file));
    QVERIFY(editor->enclosureBoxAcceptURL(&box, file));
    // The upload is there as soon as the drop is accepted; length, type and duration are read only
    // after the probe.
    QVERIFY(m_item->enclosure()->upload());
    QCOMPARE(m_item->enclosure()->upload()->localFileURL(), file);
    QVERIFY(waitForProbe(editor));

    QCOMPARE(m_item->enclosure()->length(), QFileInfo(m_mp3).size());
    QCOMPARE(editor->length(), QFileInfo(m_mp3).size());
    QCOMPARE(editor->type(), QStringLiteral("audio/mpeg"));
    QVERIFY(m_item->podcastAttributes()->duration() > 0);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox*>(widget) || !widget->isVisible());
}

void TestEnclosureEditor::refusedFilesLeaveTheEnclosure()
{
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    NVLEnclosureBox box;
    const QUrl folder = QUrl::fromLocalFile(m_media.path());
    // The folder is refused by the question a drag asks and by the attach itself, which leaves no
    // upload, no running fetch and no undo step.
    QVERIFY(!editor->enclosureBoxCanAcceptURL(&box, folder));
    QVERIFY(!editor->uploadEnclosureFile(folder));
    QVERIFY(!m_item->enclosure()->upload());
    QVERIFY(!editor->isFetchInProgress());
    QVERIFY(!m_fixture.undo->canUndo());
    // The alert comes after the current event.
    QMessageBox* alert = nullptr;
    // The expression is evaluated again, with the event loop running in between, until the box
    // exists; the assignment keeps the pointer for the checks after it.
    QTRY_VERIFY((alert = m_fixture.window->findChild<QMessageBox*>(QStringLiteral("enclosureUploadAlert"))) != nullptr);
    QCOMPARE(alert->text(), QStringLiteral("That file cannot be uploaded."));
    QVERIFY(!alert->informativeText().isEmpty());
    QCOMPARE(alert->windowModality(), Qt::WindowModal);
    alert->accept();
}

void TestEnclosureEditor::hidingCancelsTheProbeSilently()
{
    // A server that takes the connection and never answers.
    QTcpServer server;
    // No port is named, so the system picks a free one, which the address below reads back.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // The sockets are children of the server and stay open with it; the list only shows that a
    // connection arrived.
    QList<QTcpSocket*> held;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            held.append(socket);
    });
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    nvl::HTTPSessionConfiguration configuration;
    // Longer than the ten seconds the test waits below, so the end of the fetch must come from
    // hiding the window and not from the stall timeout.
    configuration.stallTimeout = std::chrono::seconds(30);
    editor->setSessionConfiguration(configuration);
    QSignalSpy finished(&editor->editor(), &EnclosureEditor::fetchFinished);
    editor->fetchAttributesFromURL(QUrl(QStringLiteral("http://127.0.0.1:%1/stall.mp3").arg(server.serverPort())));
    QVERIFY(editor->isFetchInProgress());
    // Hiding waits until the server holds the connection, so the fetch is cancelled while under
    // way.
    QTRY_VERIFY(!held.isEmpty());

    m_fixture.window->hide();
    // QSignalSpy::wait counts only signals emitted during the wait, so the fetch has to end
    // through the event loop, after hide() has returned.
    QVERIFY(finished.wait(10000));
    QVERIFY(!editor->isFetchInProgress());
    // Gives an alert posted for later the chance to appear before the check that there is none.
    QCoreApplication::processEvents();
    QVERIFY(m_fixture.window->findChildren<QMessageBox*>().isEmpty());
    QCOMPARE(m_item->enclosure()->length(), 0);
    QVERIFY(m_item->enclosure()->type().isEmpty());
}

void TestEnclosureEditor::copyingTheAddress()
{
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    QVERIFY(!editor->canCopyEnclosureURL());
    // The encoded space shows which form is copied: the text must keep %20.
    const QUrl address(QStringLiteral("https://example.com/show%20one.mp3"));
    editor->setUrl(address);
    QVERIFY(editor->canCopyEnclosureURL());
    editor->copyEnclosureURL();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied);
    QCOMPARE(copied->urls(), QList<QUrl>{address});
    QCOMPARE(copied->text(), QStringLiteral("https://example.com/show%20one.mp3"));
}

void TestEnclosureEditor::chosenFileBecomesTheUpload()
{
    nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
    // A remembered folder that is gone is ignored.
    defaults.setValue(EnclosureEditing::FileDialogIdentifier, m_media.filePath(QStringLiteral("gone")));
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    editor->chooseEnclosureFileToUpload();
    QFileDialog* dialog = editor->fileDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(dialog->directory().absolutePath() != m_media.filePath(QStringLiteral("gone")));
    dialog->reject();
    QCoreApplication::processEvents();
    // The accessor is null again after the rejection, so the next choice has to fetch a new
    // pointer.
    QVERIFY(!editor->fileDialog());
    QVERIFY(!m_item->enclosure()->upload());

    defaults.setValue(EnclosureEditing::FileDialogIdentifier, m_media.path());
    editor->chooseEnclosureFileToUpload();
    dialog = editor->fileDialog();
    QVERIFY(dialog);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_media.path()).canonicalPath());
    // QFileDialog::accept is protected, so the call below goes through the QDialog base and still
    // runs the override.
    dialog->selectFile(m_mp3);
    // Through the dialog's own accepting, as its Choose button does.
    static_cast<QDialog*>(dialog)->accept();
    QVERIFY(m_item->enclosure()->upload());
    QCOMPARE(QFileInfo(m_item->enclosure()->upload()->localFileURL().toLocalFile()).canonicalFilePath(),
             QFileInfo(m_mp3).canonicalFilePath());
    QCOMPARE(QDir(defaults.stringForKey(EnclosureEditing::FileDialogIdentifier)).canonicalPath(),
             QDir(m_media.path()).canonicalPath());
    QVERIFY(waitForProbe(editor));
}

QTEST_MAIN(TestEnclosureEditor)
#include "tst_enclosureeditor.moc"
