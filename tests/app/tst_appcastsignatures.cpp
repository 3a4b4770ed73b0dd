#include "../platform/net/TestHTTPServer.h"
#include "ApplicationLauncher.h"
#include "TestServers.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "itemeditor/NVLItemManualEnclosureViewController.h"
#include "itemeditor/NVLItemSparkleSignatureViewController.h"
#include "itemeditor/NVLItemUploadEnclosureViewController.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

// RFC 8032's first test vector, as the keychain holds an appcast's key pair.
const QByteArray VectorSeed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const QByteArray VectorPublicKey =
    QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

QByteArray storedKeyPair()
{
    QByteArray digest = QCryptographicHash::hash(VectorSeed, QCryptographicHash::Sha512);
    digest[0] = char(quint8(digest[0]) & 248);
    digest[31] = char((quint8(digest[31]) & 127) | 64);
    return (digest + VectorPublicKey).toBase64();
}

// An update archive's bytes: the build's number makes them differ, and its length with them.
QByteArray archive(int build)
{
    return QByteArray("PK\x03\x04 Tidewatch build ") + QByteArray::number(build) + QByteArray(4096 * build, 'T');
}

const QString StaleSignature = QStringLiteral("c3RhbGUgc2lnbmF0dXJlIG9mIGFub3RoZXIgZmlsZQ==");

} // namespace

// An update item's file replaced in its item window, as a person replaces it: another file chosen, the
// web file downloaded, or the attributes fetched from the web address once the archive there changed.
// The EdDSA signature made for the file before never stays with the new one: it is made again where the
// feed signs automatically, and otherwise it goes, and the row's error keeps the item from being saved
// (and so from being published) until the file is signed.
class TestAppcastSignatures final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void replacedFileLeavesNoStaleSignature_data();
    void replacedFileLeavesNoStaleSignature();

private:
    // Imports an appcast of one update whose enclosure is on the HTTP test server; its item.
    NVLFeedItem* importAppcast(const QUrl& enclosure, qint64 length);
    // Clicks the button and, in the menu it pops up, the entry.
    static void chooseFromButtonMenu(QToolButton* button, const QString& entry);
    // Types the path into the dialog's file name field and presses Return, as a person does.
    static void answerFileDialog(QFileDialog* dialog, const QString& path);
    static QToolButton* buttonNamed(QWidget* within, const QString& accessibleName);

    ApplicationLauncher m_launcher;
    std::unique_ptr<TestHTTPServer> m_server;
    std::unique_ptr<NVLAppDelegate> m_delegate;
    QTemporaryDir m_files;
};

void TestAppcastSignatures::init()
{
    m_server = TestHTTPServer::connect();
    if (!m_server) {
        NIVOLO_SKIP_WITHOUT_SERVER("the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
    }
    auto keychain = std::make_shared<nvl::MemoryKeychainBackend>();
    QVERIFY(keychain->addItem(NVLSparkleFeedSettings::edDSAKeychainItemAttributes(), storedKeyPair()));
    nvl::Keychain::setCurrentBackend(keychain);
    m_delegate = m_launcher.launch();
    QVERIFY(m_delegate);
}

void TestAppcastSignatures::cleanup()
{
    // Quitting keeps what the item window holds unsaved, without a question.
    if (m_delegate) {
        QVERIFY(m_launcher.quit(*m_delegate));
    }
    m_delegate.reset();
    m_server.reset();
    nvl::Keychain::setCurrentBackend(nullptr);
}

NVLFeedItem* TestAppcastSignatures::importAppcast(const QUrl& enclosure, qint64 length)
{
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
                       "<channel><title>Tidewatch Releases</title><link>https://tidewatch.example/</link>\n"
                       "<description>Updates of Tidewatch.</description>\n"
                       "<item><title>Tidewatch 2.0</title><guid isPermaLink=\"false\">tidewatch-2.0</guid>"
                       "<pubDate>Mon, 07 Dec 2026 08:00:00 GMT</pubDate>"
                       "<enclosure url=\"%1\" length=\"%2\" type=\"application/zip\" sparkle:version=\"200\" "
                       "sparkle:shortVersionString=\"2.0\" sparkle:edSignature=\"%3\"/></item>\n"
                       "</channel></rss>\n")
            .arg(enclosure.toString(QUrl::FullyEncoded))
            .arg(length)
            .arg(StaleSignature);
    QFile file(m_files.filePath(QStringLiteral("tidewatch.xml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0) {
        return nullptr;
    }
    file.close();
    NVLLibraryController* window = m_delegate->libraryController();
    window->importFeedFiles({QUrl::fromLocalFile(file.fileName())});
    // The first launch offers a new feed, which this person has just imported.
    if (auto* sheet = window->findChild<QDialog*>(u"newFeedSheet"_qs); sheet && sheet->isVisible()) {
        QTest::keyClick(sheet, Qt::Key_Escape);
        if (!QTest::qWaitFor([sheet] { return !sheet->isVisible(); })) {
            return nullptr;
        }
    }
    NVLFeed* feed = window->selectedFeed();
    return feed && feed->items().size() == 1 ? feed->items().first() : nullptr;
}

void TestAppcastSignatures::chooseFromButtonMenu(QToolButton* button, const QString& entry)
{
    // The menu runs its own loop inside the click: the entry is chosen from there.
    QTimer::singleShot(0, button, [button, entry] {
        QMenu* menu = button->menu();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); })) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (QString(action->text()).remove(u'&') == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton);
}

void TestAppcastSignatures::answerFileDialog(QFileDialog* dialog, const QString& path)
{
    // No window manager runs to hand the dialog the keyboard.
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    QTRY_VERIFY(name->hasFocus());
    name->selectAll();
    QTest::keyClicks(name, path);
    // The path's completion list, where it shows, takes the first Return for itself.
    if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible()) {
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
    }
    QTest::keyClick(name, Qt::Key_Return);
}

QToolButton* TestAppcastSignatures::buttonNamed(QWidget* within, const QString& accessibleName)
{
    for (QToolButton* button : within->findChildren<QToolButton*>()) {
        if (button->accessibleName() == accessibleName && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

void TestAppcastSignatures::replacedFileLeavesNoStaleSignature_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("signsAutomatically");
    QTest::newRow("another file chosen") << u"choose"_qs << false;
    QTest::newRow("another file chosen, signed automatically") << u"choose"_qs << true;
    QTest::newRow("the web file downloaded") << u"download"_qs << false;
    QTest::newRow("fetched from the web") << u"fetch"_qs << false;
}

void TestAppcastSignatures::replacedFileLeavesNoStaleSignature()
{
    QFETCH(QString, way);
    QFETCH(bool, signsAutomatically);
    // The archive signed before (on this machine), and the one that replaces it (here, or on the web).
    const QString before = m_files.filePath(QStringLiteral("Tidewatch-2.0-build1.zip"));
    QString after = m_files.filePath(QStringLiteral("Tidewatch-2.0-build2.zip"));
    for (const auto& [path, build] : {std::pair{before, 1}, std::pair{after, 2}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(archive(build)) > 0);
    }
    QVERIFY(m_server->writeFile(QStringLiteral("Tidewatch-2.0.zip"), archive(2)));
    NVLFeedItem* stored = importAppcast(m_server->fileURL(QStringLiteral("Tidewatch-2.0.zip")), archive(1).size());
    QVERIFY(stored);
    NVLFeed* feed = stored->feed();
    QVERIFY(feed->settings()->useSparkleExtension());
    NVLSparkleFeedSettings* appcastSettings = feed->settings()->sparkleSettings();
    appcastSettings->setFrameworkVersion(2);
    appcastSettings->setAutomaticallyGenerateEdDSASignatures(signsAutomatically);
    if (way == u"choose") {
        // The update was attached from this machine's build and signed for it.
        QVERIFY(stored->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(before)));
        stored->enclosure()->sparkleEnclosure()->setEdDSASignature(StaleSignature);
    }
    QVERIFY(m_launcher.currentManager().saveLibrary());
    QCOMPARE(stored->enclosure()->sparkleEnclosure()->edDSASignature(), StaleSignature);

    NVLLibraryController* window = m_delegate->libraryController();
    window->itemsController()->selectItems({stored});
    auto* list = window->findChild<QListView*>(QStringLiteral("itemsList"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    NVLItemWindowController* opened = nullptr;
    QTRY_VERIFY((opened = m_delegate->itemWindowManager()->windowControllerForItem(stored, false)) &&
                opened->isVisible());
    opened->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(opened));
    NVLItemEnclosure* enclosure = opened->item()->enclosure();

    if (way == u"choose") {
        auto* editor = opened->findChild<NVLItemUploadEnclosureViewController*>();
        QVERIFY(editor && editor->isVisible());
        QToolButton* choose = buttonNamed(editor, u"Choose File…"_qs);
        QVERIFY(choose);
        QTest::mouseClick(choose, Qt::LeftButton);
        QTRY_VERIFY(editor->fileDialog() && editor->fileDialog()->isVisible());
        answerFileDialog(editor->fileDialog(), after);
    } else {
        // The web address's menu, in the editor of an enclosure that is not uploaded from here.
        auto* editor = opened->findChild<NVLItemManualEnclosureViewController*>();
        QVERIFY(editor && editor->isVisible());
        QToolButton* commands = buttonNamed(editor, u"Enclosure Commands"_qs);
        QVERIFY(commands);
        if (way == u"download") {
            chooseFromButtonMenu(commands, u"Download File…"_qs);
            QFileDialog* save = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (save = opened->findChild<QFileDialog*>(u"saveDownloadedFileDialog"_qs)) && save->isVisible(), 20000);
            after = m_files.filePath(QStringLiteral("Tidewatch-2.0-downloaded.zip"));
            answerFileDialog(save, after);
        } else {
            chooseFromButtonMenu(commands, u"Fetch From Web"_qs);
        }
    }
    // The new file's length is taken in.
    QTRY_COMPARE_WITH_TIMEOUT(enclosure->length(), qint64(archive(2).size()), 20000);
    if (way != u"fetch") {
        QTRY_VERIFY(enclosure->upload());
        QTRY_COMPARE(QFileInfo(enclosure->upload()->localFileURL().toLocalFile()).canonicalFilePath(),
                     QFileInfo(after).canonicalFilePath());
    }
    NVLSparkleItemEnclosure* appcast = enclosure->sparkleEnclosure();
    NVLItemSparkleSignatureViewController* row = nullptr;
    for (auto* candidate : opened->findChildren<NVLItemSparkleSignatureViewController*>()) {
        if (candidate->kind() == SignatureRows::Kind::EdDSA) {
            row = candidate;
        }
    }
    QVERIFY(row);
    m_launcher.interaction().alertsShown.clear();
    // Back in the item window once the dialog has gone.
    opened->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(opened));

    if (signsAutomatically) {
        // Signed again, for the new file.
        const nvl::Result<QString> expected =
            NVLSparkleItemEnclosure::generateEdDSASignatureWithKeychainForFileAtURL(QUrl::fromLocalFile(after));
        QVERIFY(expected);
        QTRY_COMPARE_WITH_TIMEOUT(appcast->edDSASignature(), *expected, 20000);
        QCOMPARE(row->signatureField()->text(), *expected);
        QTRY_VERIFY(row->errorButton()->isHidden());
        QTest::keyClick(opened->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(stored->enclosure()->sparkleEnclosure()->edDSASignature(), *expected);
        return;
    }
    QTRY_VERIFY(appcast->edDSASignature().isEmpty());
    QVERIFY(row->signatureField()->text().isEmpty());
    // The row says why; saving is refused, so the old file and its own signature stay published.
    QTRY_VERIFY(!row->errorButton()->isHidden());
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("invalidItemAlert"), {0, false});
    QTest::keyClick(opened->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(std::any_of(m_launcher.interaction().alertsShown.cbegin(), m_launcher.interaction().alertsShown.cend(),
                            [](const auto& alert) { return alert.name == QLatin1String("invalidItemAlert"); }));
    QCOMPARE(stored->enclosure()->sparkleEnclosure()->edDSASignature(), StaleSignature);
    QCOMPARE(stored->enclosure()->length(), qint64(archive(1).size()));
    m_launcher.interaction().alertAnswers.clear();
}

int main(int argc, char* argv[])
{
    return runInPrivateFolders<TestAppcastSignatures>(argc, argv);
}

#include "tst_appcastsignatures.moc"
