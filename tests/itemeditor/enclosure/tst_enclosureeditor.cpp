#include "../../platform/media/MediaFixtures.h"
#include "EnclosureEditorFixture.h"

#include "itemeditor/NVLEnclosureBox.h"
#include "itemeditor/NVLItemEnclosureViewController.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// The enclosure editor base over an item in a window's child context, offscreen, with media files
// made by ffmpeg and compared with what ffprobe reads from them.
class TestEnclosureEditor final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void mirrorsWriteOneUndoStepEach();
    void attachingProbesTheFile_data();
    void attachingProbesTheFile();
    void undoAlternatesAttachAndRemove();
    void refusedFilesLeaveTheEnclosure();
    void hidingCancelsTheProbeSilently();
    void copyingTheAddress();
    void appcastSignaturesAfterAProbe_data();
    void appcastSignaturesAfterAProbe();
    void chosenFileBecomesTheUpload();

private:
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

    EnclosureEditorFixture m_fixture;
    QTemporaryDir m_media;
    QString m_mp3;
    QJsonObject m_reference;
    NVLFeedItem* m_item = nullptr;
};

void TestEnclosureEditor::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_fixture.library.setUp();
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

void TestEnclosureEditor::mirrorsWriteOneUndoStepEach()
{
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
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

    QSignalSpy lengths(editor, &NVLItemEnclosureViewController::lengthChanged);
    m_fixture.undo->undo();
    QCOMPARE(m_item->enclosure()->length(), 0);
    QCOMPARE(editor->length(), 0);
    QCOMPARE(lengths.size(), 1);
    m_fixture.undo->undo();
    QVERIFY(editor->type().isEmpty());
    QCOMPARE(editor->url(), address);
    m_fixture.undo->undo();
    QVERIFY(editor->url().isEmpty());
    QVERIFY(!m_fixture.undo->canUndo());
    m_fixture.undo->redo();
    QCOMPARE(editor->url(), address);
}

void TestEnclosureEditor::attachingProbesTheFile_data()
{
    QTest::addColumn<bool>("podcast");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expectedTitle");
    const QString track = m_reference.value(QStringLiteral("format"))
                              .toObject()
                              .value(QStringLiteral("tags"))
                              .toObject()
                              .value(QStringLiteral("title"))
                              .toString();
    QTest::newRow("podcast, title is the file's name") << true << QStringLiteral("episode") << track;
    QTest::newRow("podcast, typed title") << true << QStringLiteral("Harbour Tides") << QStringLiteral("Harbour Tides");
    QTest::newRow("plain feed") << false << QStringLiteral("episode") << QStringLiteral("episode");
}

void TestEnclosureEditor::attachingProbesTheFile()
{
    QFETCH(bool, podcast);
    QFETCH(QString, title);
    QFETCH(QString, expectedTitle);
    makeFeed(podcast);
    m_item->setTitle(title);
    // A chapter from before: every probe replaces the chapters.
    auto* old = m_fixture.child->insertNewObject<NVLPodcastChapter>(NVLPodcastChapter::entityName());
    old->setTitle(QStringLiteral("Old chapter"));
    m_item->addPodcastChaptersObject(old);
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);

    // Dropped on the row's box.
    NVLEnclosureBox box;
    box.setDelegate(editor);
    const QUrl file = QUrl::fromLocalFile(m_mp3);
    QVERIFY(editor->enclosureBoxCanAcceptURL(&box, file));
    QVERIFY(editor->enclosureBoxAcceptURL(&box, file));
    QVERIFY(m_item->enclosure()->upload());
    QCOMPARE(m_item->enclosure()->upload()->localFileURL(), file);
    QVERIFY(waitForProbe(editor));

    const QJsonObject format = m_reference.value(QStringLiteral("format")).toObject();
    QCOMPARE(m_item->enclosure()->length(), QFileInfo(m_mp3).size());
    QCOMPARE(editor->length(), QFileInfo(m_mp3).size());
    QCOMPARE(m_item->enclosure()->type(), QStringLiteral("audio/mpeg"));
    QCOMPARE(m_item->title(), expectedTitle);
    const QList<NVLPodcastChapter*> chapters = m_item->podcastChapters();
    if (podcast) {
        QCOMPARE(m_item->podcastAttributes()->duration(),
                 qint64(format.value(QStringLiteral("duration")).toString().toDouble()));
        const QJsonArray expected = m_reference.value(QStringLiteral("chapters")).toArray();
        QCOMPARE(chapters.size(), expected.size());
        QStringList titles;
        for (const NVLPodcastChapter* chapter : chapters)
            titles << chapter->title();
        for (const QJsonValue mark : expected) {
            QVERIFY(titles.contains(
                mark.toObject().value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString()));
        }
    } else {
        QVERIFY(chapters.isEmpty());
    }
    QVERIFY(old->isDeleted() || !m_item->podcastChapters().contains(old));
    QVERIFY(QApplication::topLevelWidgets().size() >= 1);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox*>(widget) || !widget->isVisible());
}

void TestEnclosureEditor::undoAlternatesAttachAndRemove()
{
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    const QUrl file = QUrl::fromLocalFile(m_mp3);
    QVERIFY(editor->uploadEnclosureFile(file));
    QVERIFY(waitForProbe(editor));
    const QUrl published = m_item->enclosure()->url();
    QVERIFY(m_fixture.undo->canUndo());

    m_fixture.undo->undo();
    QVERIFY(!m_item->enclosure()->upload());
    // The address stays when the upload goes.
    QCOMPARE(m_item->enclosure()->storedURL().isEmpty(), published.isEmpty());
    QVERIFY(!editor->isFetchInProgress());

    m_fixture.undo->redo();
    QVERIFY(m_item->enclosure()->upload());
    QCOMPARE(m_item->enclosure()->upload()->localFileURL(), file);
    // Redo attaches and probes again.
    QVERIFY(waitForProbe(editor));
    QCOMPARE(m_item->enclosure()->length(), QFileInfo(m_mp3).size());

    m_fixture.undo->undo();
    QVERIFY(!m_item->enclosure()->upload());
    m_fixture.undo->redo();
    QVERIFY(m_item->enclosure()->upload());
    QVERIFY(waitForProbe(editor));
}

void TestEnclosureEditor::refusedFilesLeaveTheEnclosure()
{
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    NVLEnclosureBox box;
    const QUrl folder = QUrl::fromLocalFile(m_media.path());
    QVERIFY(!editor->enclosureBoxCanAcceptURL(&box, folder));
    QVERIFY(!editor->uploadEnclosureFile(folder));
    QVERIFY(!m_item->enclosure()->upload());
    QVERIFY(!editor->isFetchInProgress());
    QVERIFY(!m_fixture.undo->canUndo());
    // The alert comes after the current event.
    QMessageBox* alert = nullptr;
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
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            held.append(socket);
    });
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    nvl::HTTPSessionConfiguration configuration;
    configuration.stallTimeout = std::chrono::seconds(30);
    editor->setSessionConfiguration(configuration);
    QSignalSpy finished(editor, &NVLItemEnclosureViewController::fetchFinished);
    editor->fetchAttributesFromURL(QUrl(QStringLiteral("http://127.0.0.1:%1/stall.mp3").arg(server.serverPort())));
    QVERIFY(editor->isFetchInProgress());
    QTRY_VERIFY(!held.isEmpty());

    m_fixture.window->hide();
    QVERIFY(finished.wait(10000));
    QVERIFY(!editor->isFetchInProgress());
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
    QVERIFY(!editor->fileDialog());
    QVERIFY(!m_item->enclosure()->upload());

    defaults.setValue(EnclosureEditing::FileDialogIdentifier, m_media.path());
    editor->chooseEnclosureFileToUpload();
    dialog = editor->fileDialog();
    QVERIFY(dialog);
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_media.path()).canonicalPath());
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

void TestEnclosureEditor::appcastSignaturesAfterAProbe_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::newRow("DSA key file") << true;
    QTest::newRow("no key file") << false;
}

void TestEnclosureEditor::appcastSignaturesAfterAProbe()
{
    QFETCH(bool, withKey);
    const QString keyFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/crypto/");
    QVERIFY(m_fixture.makeFeed(false, [&](NVLFeed* feed) {
        feed->settings()->setUseSparkleExtension(true);
        feed->updateForFeedExtensions();
        NVLSparkleFeedSettings* sparkle = feed->settings()->sparkleSettings();
        sparkle->setFrameworkVersion(2);
        sparkle->setAutomaticallyGenerateDSASignatures(true);
        if (withKey) {
            sparkle->setPrivateDSAKeyFileURL(QUrl::fromLocalFile(keyFolder + QStringLiteral("dsa-private.pem")));
        }
    }));
    m_item = m_fixture.item;
    NVLSparkleItemEnclosure* appcast = m_item->enclosure()->sparkleEnclosure();
    QVERIFY(appcast);
    appcast->setDsaSignature(QStringLiteral("old-dsa"));
    NVLItemEnclosureViewController* editor = openEditor();
    QVERIFY(editor);
    QVERIFY(editor->uploadEnclosureFile(QUrl::fromLocalFile(m_mp3)));
    QSignalSpy signed_(editor, &NVLItemEnclosureViewController::signaturesFinished);
    QVERIFY(waitForProbe(editor));
    // The file is signed on the editor's queue after the probe.
    QVERIFY(signed_.count() > 0 || signed_.wait(10000));
    auto* alert = m_fixture.window->findChild<QMessageBox*>(QStringLiteral("enclosureSignatureAlert"));
    if (!withKey) {
        // A failed signing says why; the signature of the enclosure's file before went with it.
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Couldn't generate signatures for the enclosure."));
        QVERIFY(appcast->dsaSignature().isEmpty());
        alert->accept();
        return;
    }
    QVERIFY(!alert);
    QVERIFY(appcast->dsaSignature() != QLatin1String("old-dsa"));
    // The signature is over the file's SHA-1 and verifies with the public key.
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QVERIFY2(!openssl.isEmpty(), "openssl is needed (scripts/install-deps.sh)");
    QFile media(m_mp3);
    QVERIFY(media.open(QIODevice::ReadOnly));
    QTemporaryDir work;
    QFile digest(work.filePath(QStringLiteral("media.sha1")));
    QVERIFY(digest.open(QIODevice::WriteOnly));
    digest.write(QCryptographicHash::hash(media.readAll(), QCryptographicHash::Sha1));
    digest.close();
    QFile signature(work.filePath(QStringLiteral("dsa.sig")));
    QVERIFY(signature.open(QIODevice::WriteOnly));
    signature.write(QByteArray::fromBase64(appcast->dsaSignature().toLatin1()));
    signature.close();
    QVERIFY(MediaFixtures::run(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-verify"),
                                         keyFolder + QStringLiteral("dsa-public.pem"), QStringLiteral("-signature"),
                                         signature.fileName(), digest.fileName()}));
}

QTEST_MAIN(TestEnclosureEditor)
#include "tst_enclosureeditor.moc"
