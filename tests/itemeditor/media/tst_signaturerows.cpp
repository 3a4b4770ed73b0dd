/*
 * Drives the DSA and EdDSA signature rows of the item editor in a window, with an in-memory
 * keychain and key files on disk. A test makes the feed and its item with makeAppcastItem and then
 * opens a row over that item with openRow, or the whole form, so the two steps must keep this
 * order. Signing reports through the signingFinished signal, and failures show up as message
 * boxes, so the tests wait for both instead of reading a result straight away. The update file
 * written in initTestCase is shared by the tests, while the keychain is replaced for each one.
 */
#include "../../ScreenshotFile.h"
#include "MediaRowsFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "itemeditor/NVLItemEditViewController.h"
#include "itemeditor/NVLItemSparkleSignatureViewController.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "model/extensions/NVLSparkleFeedSettings.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/foundation/ManualClock.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Ends with a slash, so file names are appended to it directly. The build has to define
// NIVOLO_TEST_DATA_DIR as a string literal.
const QString KeyFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/crypto/");
// RFC 8032's first test vector.
const QByteArray VectorSeed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
// Belongs to VectorSeed. The two must change together, because signatures made with the one are
// verified against the other.
const QByteArray VectorPublicKey =
    QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");

// Turns the 32-byte seed into the 64-byte expanded private key that Ed25519 signs with: the
// SHA-512 digest of the seed, with its first half clamped. The test keychain stores this form and
// not the seed itself.
QByteArray expandedKeyOfSeed(const QByteArray& seed)
{
    QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha512);
    // Clears the three lowest bits, so that the scalar is a multiple of eight: 0x9f becomes 0x98.
    // The cast to quint8 keeps a signed char from being widened as a negative number.
    digest[0] = char(quint8(digest[0]) & 248);
    // Clears the highest bit and sets the one below it: 0xff becomes 0x7f and 0x05 becomes 0x45.
    digest[31] = char((quint8(digest[31]) & 127) | 64);
    return digest;
}

} // namespace

// The appcast signature rows in a window over an item of an appcast feed: signatures made from a
// chosen file and from the upload verify with openssl, each is one undo step, a failure keeps the
// stored one, the missing DSA key file can be chosen on the spot, and the commands follow the rules.
class TestSignatureRows final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void signaturesVerifyWithOpenSSL();
    void missingKeyFileIsChosenOnTheSpot_data();
    void missingKeyFileIsChosenOnTheSpot();
    void failureKeepsTheStoredSignature();
    void typedSignatureIsOneUndoStep();
    void commandsFollowTheFeed();
    void popoverPicture();
    void rowsJoinTheItemForm();

private:
    // An appcast feed of that generation, with the DSA key file or none and the item's upload.
    bool makeAppcastItem(qint64 generation, bool keyFile, bool upload);
    // Opens the row over the item that makeAppcastItem made last.
    NVLItemSparkleSignatureViewController* openRow(SignatureRows::Kind kind);
    // Answers the success flag of signingFinished, or false when signing does not start or does
    // not finish within 20 seconds.
    bool sign(NVLItemSparkleSignatureViewController* row, const QUrl& file);
    bool openssl(const QStringList& arguments);
    // Answers the full path in the temporary folder, or an empty string when the file cannot be
    // opened or is written short.
    QString writeFile(const QString& name, const QByteArray& contents);
    // Answers the visible failure alert, or null when none appears within ten seconds.
    QMessageBox* waitForAlert();

    TestEditorServices m_editorServices;
    WidgetTestServices m_alerts;
    MediaRowsFixture m_fixture;
    // Shared with nvl::Keychain, which holds it as its current backend. A new one is made for each
    // test.
    std::shared_ptr<nvl::MemoryKeychainBackend> m_keychain;
    QTemporaryDir m_folder;
    // The path that makeAppcastItem uploads. commandsFollowTheFeed points it at another file for a
    // moment.
    QString m_update;
    // The bytes of the update file, kept so that a test can hash them itself and does not depend
    // on the row's own reading.
    QByteArray m_contents;
};

void TestSignatureRows::initTestCase()
{
    auto setUp = m_fixture.library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    // Looked up before any test runs, so that a missing tool stops the run here and is not
    // mistaken for a bad signature.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty(), "openssl is needed");
    // One and a half mebibytes, 1572864 bytes. The memory starts uninitialized, so the loop has to
    // fill every byte.
    m_contents = QByteArray(1536 * 1024, Qt::Uninitialized);
    for (qsizetype index = 0; index < m_contents.size(); ++index) {
        // 251 is a prime, so the pattern does not line up with blocks whose size is a power of
        // two: byte 251 is 0 again, but byte 256 is 5.
        m_contents[index] = char(index % 251);
    }
    m_update = writeFile(QStringLiteral("Tidewatch.zip"), m_contents);
}

void TestSignatureRows::init()
{
    // A fresh backend for each test, since failureKeepsTheStoredSignature swaps in an empty one.
    m_keychain = std::make_shared<nvl::MemoryKeychainBackend>();
    nvl::Keychain::setCurrentBackend(m_keychain);
    // The stored value is the Base64 text of the 64 private bytes followed by the 32 public ones:
    // 96 bytes, so 128 characters.
    QVERIFY(m_keychain->addItem(NVLSparkleFeedSettings::edDSAKeychainItemAttributes(),
                                (expandedKeyOfSeed(VectorSeed) + VectorPublicKey).toBase64()));
}

void TestSignatureRows::cleanup()
{
    // waitForAlert searches all top-level widgets, so an alert left over from one test could be
    // taken for the next one's.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) || qobject_cast<QFileDialog*>(widget)) {
            widget->deleteLater();
        }
    }
    m_fixture.reset();
    // The current backend is global state, so the one init installed is taken out again.
    nvl::Keychain::setCurrentBackend(nullptr);
}

QString TestSignatureRows::writeFile(const QString& name, const QByteArray& contents)
{
    QFile file(m_folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        return QString();
    }
    return file.fileName();
}

// The fixture runs the first callback on the feed and the second on the item. Neither may leave
// anything on the undo stack, because the tests check canUndo() right after their own steps.
bool TestSignatureRows::makeAppcastItem(qint64 generation, bool keyFile, bool upload)
{
    const QString update = m_update;
    return m_fixture.makeFeed(
        [generation, keyFile](NVLFeed* feed) {
            feed->settings()->setUseSparkleExtension(true);
            // Keep this order: switch the extension on, let the feed update for it, and only then
            // reach for its Sparkle settings.
            feed->updateForFeedExtensions();
            feed->settings()->sparkleSettings()->setFrameworkVersion(generation);
            if (keyFile) {
                feed->settings()->sparkleSettings()->setPrivateDSAKeyFileURL(
                    QUrl::fromLocalFile(KeyFolder + QStringLiteral("dsa-private.pem")));
            }
        },
        [upload, update](NVLFeedItem* item) {
            // Plain http matters here: popoverPicture needs an address for which a missing DSA
            // signature is an error.
            item->enclosure()->setUrl(QUrl(QStringLiteral("http://example.org/Tidewatch.zip")));
            item->updateForFeedExtensions();
            if (upload) {
                // A failing QVERIFY returns from this callback only, not from makeAppcastItem, but
                // it still marks the test as failed.
                QVERIFY(item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(update)));
            }
            // Set after the upload, so a test starts from these two values whatever the upload
            // did. The hyphen is not in the standard Base64 alphabet, so no generated signature
            // can equal them.
            item->enclosure()->sparkleEnclosure()->setDsaSignature(QStringLiteral("old-dsa"));
            item->enclosure()->sparkleEnclosure()->setEdDSASignature(QStringLiteral("old-ed"));
        });
}

NVLItemSparkleSignatureViewController* TestSignatureRows::openRow(SignatureRows::Kind kind)
{
    return m_fixture.open<NVLItemSparkleSignatureViewController>(
        [this, kind](NVLFeedItem* item, QWidget* parent) -> NVLItemSparkleSignatureViewController* {
            const EditorServices services = m_editorServices.services(nvl::Clock::system(), m_alerts);
            // Any kind other than DSA falls through to the EdDSA row, so a further kind would need
            // a branch of its own.
            if (kind == SignatureRows::Kind::DSA) {
                return new NVLItemSparkleDSASignatureViewController(item, services, parent);
            }
            return new NVLItemSparkleEdDSASignatureViewController(item, services, parent);
        });
}

bool TestSignatureRows::sign(NVLItemSparkleSignatureViewController* row, const QUrl& file)
{
    // Made before the call, so that a signal sent while generateSignatureForFileAtURL is still
    // running is recorded too.
    QSignalSpy finished(row, &NVLItemSparkleSignatureViewController::signingFinished);
    row->generateSignatureForFileAtURL(file);
    // Neither running nor finished means the row refused to start. Without this check the helper
    // would sit out the whole 20 seconds.
    if (!row->isSigning() && finished.isEmpty()) {
        return false;
    }
    // QSignalSpy::wait looks for a new emission. If the signal has already come, waiting for
    // another would time out.
    if (finished.isEmpty() && !finished.wait(20000)) {
        return false;
    }
    return finished.constFirst().constFirst().toBool();
}

bool TestSignatureRows::openssl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    process.waitForFinished(20000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QMessageBox* TestSignatureRows::waitForAlert()
{
    QMessageBox* alert = nullptr;
    (void)QTest::qWaitFor(
        [&alert] {
            // Both rows give their alert the same object name, so a test tells a DSA failure from
            // an EdDSA one by its text. Hidden boxes are passed over, which lets a test dismiss
            // one alert and then wait for a second.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QStringLiteral("signatureFailedAlert") && widget->isVisible()) {
                    alert = qobject_cast<QMessageBox*>(widget);
                }
            }
            return alert != nullptr;
        },
        10000);
    return alert;
}

void TestSignatureRows::signaturesVerifyWithOpenSSL()
{
    // Gives both rows what they need: the key file is for DSA, the keychain item from init is for
    // EdDSA, and the upload is for the regenerate command.
    QVERIFY(makeAppcastItem(2, true, true));
    NVLSparkleItemEnclosure* appcast = m_fixture.item->enclosure()->sparkleEnclosure();

    // EdDSA over the upload, through its menu command.
    NVLItemSparkleSignatureViewController* ed = openRow(SignatureRows::Kind::EdDSA);
    QVERIFY(ed->regenerateForUploadAction()->isEnabled());
    QSignalSpy edFinished(ed, &NVLItemSparkleSignatureViewController::signingFinished);
    ed->regenerateForUploadAction()->trigger();
    QVERIFY(edFinished.wait(20000));
    QVERIFY(edFinished.constFirst().constFirst().toBool());
    // An Ed25519 signature has 64 bytes. Base64 writes them as 22 groups of four characters, which
    // makes 88.
    QCOMPARE(appcast->edDSASignature().size(), 88);
    QCOMPARE(ed->signatureField()->text(), appcast->edDSASignature());
    // openssl takes the public key as PEM, so a fixed 12-byte header goes in front of the 32 raw
    // key bytes. The 44 bytes give 60 Base64 characters, which fit on one PEM line.
    const QString publicKey =
        writeFile(QStringLiteral("ed25519.pem"),
                  "-----BEGIN PUBLIC KEY-----\n" +
                      (QByteArray::fromHex("302a300506032b6570032100") + VectorPublicKey).toBase64() +
                      "\n-----END PUBLIC KEY-----\n");
    // openssl expects the raw signature bytes, so the Base64 of the feed is undone first.
    const QString edSignature =
        writeFile(QStringLiteral("ed.sig"), QByteArray::fromBase64(appcast->edDSASignature().toLatin1()));
    // With -rawin openssl gets the update file itself and not a digest of it, as Ed25519 signs the
    // whole message.
    QVERIFY(openssl(
        {"pkeyutl", "-verify", "-pubin", "-inkey", publicKey, "-rawin", "-in", m_update, "-sigfile", edSignature}));
    // One undo step, back to the stored signature.
    m_fixture.undo->undo();
    QCOMPARE(appcast->edDSASignature(), QStringLiteral("old-ed"));
    // An empty stack shows that signing added one step and that making the item added none.
    QVERIFY(!m_fixture.undo->canUndo());

    // DSA from a file chosen in the dialog, twice: two steps, each restoring the one before.
    NVLItemSparkleSignatureViewController* dsa = openRow(SignatureRows::Kind::DSA);
    appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    QSignalSpy dsaFinished(dsa, &NVLItemSparkleSignatureViewController::signingFinished);
    dsa->generateFromFileAction()->trigger();
    QFileDialog* dialog = nullptr;
    // The dialog may open only after the event loop has run, so the lookup, assignment included,
    // is repeated until it finds one.
    QTRY_VERIFY((dialog = dsa->window()->findChild<QFileDialog*>(QStringLiteral("signatureFileDialog"))));
    dialog->selectFile(m_update);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY(dsaFinished.wait(20000));
    const QString first = appcast->dsaSignature();
    QVERIFY(first != QStringLiteral("old-dsa"));
    // The DSA signature covers a digest of a digest. This file holds the 20-byte SHA-1 of the
    // update, and dgst -sha1 below hashes those 20 bytes once more before it verifies. Passing the
    // update itself would not verify.
    const QString digest =
        writeFile(QStringLiteral("update.sha1"), QCryptographicHash::hash(m_contents, QCryptographicHash::Sha1));
    const QString dsaSignature = writeFile(QStringLiteral("dsa.sig"), QByteArray::fromBase64(first.toLatin1()));
    QVERIFY(openssl({"dgst", "-sha1", "-verify", KeyFolder + QStringLiteral("dsa-public.pem"), "-signature",
                     dsaSignature, digest}));
    QVERIFY(sign(dsa, QUrl::fromLocalFile(m_update)));
    QVERIFY(!appcast->dsaSignature().isEmpty());
    // The first undo must bring back the first generated signature and not the placeholder, which
    // proves the two runs were not merged into one step.
    m_fixture.undo->undo();
    QCOMPARE(appcast->dsaSignature(), first);
    m_fixture.undo->undo();
    QCOMPARE(appcast->dsaSignature(), QStringLiteral("old-dsa"));
}

void TestSignatureRows::missingKeyFileIsChosenOnTheSpot_data()
{
    QTest::addColumn<bool>("choose");
    QTest::newRow("Choose File…") << true;
    QTest::newRow("Cancel") << false;
}

void TestSignatureRows::missingKeyFileIsChosenOnTheSpot()
{
    QFETCH(bool, choose);
    // No key file is set, which is the case under test. The upload is not needed, as the file is
    // passed to sign directly.
    QVERIFY(makeAppcastItem(0, false, false));
    NVLItemSparkleSignatureViewController* dsa = openRow(SignatureRows::Kind::DSA);
    NVLSparkleItemEnclosure* appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    QVERIFY(!sign(dsa, QUrl::fromLocalFile(m_update)));
    QMessageBox* alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("No Private Key File specified."));
    QCOMPARE(alert->informativeText(), QStringLiteral("Choose a key file now, or choose it later in Settings."));
    QCOMPARE(alert->buttons().size(), 2);
    QPushButton* chooseButton = nullptr;
    QPushButton* cancelButton = nullptr;
    // Found by label, so the order in which the platform arranges the buttons does not matter.
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == QStringLiteral("Choose File…")) {
            chooseButton = qobject_cast<QPushButton*>(button);
        } else if (button->text() == QStringLiteral("Cancel")) {
            cancelButton = qobject_cast<QPushButton*>(button);
        }
    }
    QVERIFY(chooseButton && cancelButton);
    NVLSparkleFeedSettings* settings = m_fixture.item->feed()->settings()->sparkleSettings();
    if (!choose) {
        cancelButton->click();
        // Absence cannot be waited for, so a wrongly opened dialog gets 50 milliseconds to appear
        // before the checks.
        QTest::qWait(50);
        QVERIFY(!dsa->window()->findChild<QFileDialog*>(QStringLiteral("privateKeyFileDialog")));
        QCOMPARE(appcast->dsaSignature(), QStringLiteral("old-dsa"));
        QVERIFY(settings->privateDSAKeyFile().isEmpty());
        QVERIFY(!m_fixture.undo->canUndo());
        return;
    }
    // Made after the refused attempt, so its first entry is the outcome of the attempt that the
    // chosen key file starts.
    QSignalSpy finished(dsa, &NVLItemSparkleSignatureViewController::signingFinished);
    chooseButton->click();
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = dsa->window()->findChild<QFileDialog*>(QStringLiteral("privateKeyFileDialog"))));
    dialog->selectFile(KeyFolder + QStringLiteral("dsa-private.pem"));
    QMetaObject::invokeMethod(dialog, "accept");
    // The test asks for no second signature: choosing the key file is enough to carry the signing
    // through.
    QVERIFY(finished.wait(20000));
    QVERIFY(finished.constFirst().constFirst().toBool());
    QCOMPARE(settings->privateDSAKeyFile(), QUrl::fromLocalFile(KeyFolder + QStringLiteral("dsa-private.pem")));
    QVERIFY(appcast->dsaSignature() != QStringLiteral("old-dsa"));
    m_fixture.undo->undo();
    QCOMPARE(appcast->dsaSignature(), QStringLiteral("old-dsa"));
}

void TestSignatureRows::failureKeepsTheStoredSignature()
{
    QVERIFY(makeAppcastItem(2, true, false));
    NVLSparkleItemEnclosure* appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    // No key pair in the keychain.
    m_keychain = std::make_shared<nvl::MemoryKeychainBackend>();
    // Replacing the member alone would change nothing, because the keychain keeps its own
    // reference to the backend init installed.
    nvl::Keychain::setCurrentBackend(m_keychain);
    NVLItemSparkleSignatureViewController* ed = openRow(SignatureRows::Kind::EdDSA);
    QVERIFY(!sign(ed, QUrl::fromLocalFile(m_update)));
    QMessageBox* alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("Could not generate EdDSA Signature."));
    QCOMPARE(alert->informativeText(), QStringLiteral("The EdDSA Public Key cannot be found in your keyring."));
    // Dismissed so that the second waitForAlert below does not pick up this EdDSA alert again.
    alert->buttons().constFirst()->click();
    QCOMPARE(appcast->edDSASignature(), QStringLiteral("old-ed"));
    QVERIFY(!m_fixture.undo->canUndo());

    // A folder is no update file: refused before anything is read.
    NVLItemSparkleSignatureViewController* dsa = openRow(SignatureRows::Kind::DSA);
    appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    QVERIFY(!sign(dsa, QUrl::fromLocalFile(m_folder.path())));
    alert = waitForAlert();
    QVERIFY(alert);
    QCOMPARE(alert->text(), QStringLiteral("Could not generate DSA Signature."));
    alert->buttons().constFirst()->click();
    QCOMPARE(appcast->dsaSignature(), QStringLiteral("old-dsa"));
}

void TestSignatureRows::typedSignatureIsOneUndoStep()
{
    QVERIFY(makeAppcastItem(2, true, false));
    NVLItemSparkleSignatureViewController* dsa = openRow(SignatureRows::Kind::DSA);
    NVLSparkleItemEnclosure* appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    QLineEdit* field = dsa->signatureField();
    QCOMPARE(field->text(), QStringLiteral("old-dsa"));
    field->setFocus();
    // Leaving the field without a change must not add an undo step. The signal is sent by name, as
    // if editing had ended.
    QMetaObject::invokeMethod(field, "editingFinished");
    QVERIFY(!m_fixture.undo->canUndo());
    field->selectAll();
    // Eight key presses and Return. The single undo below has to take them all back at once.
    QTest::keyClicks(field, QStringLiteral("MC0CFQ=="));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(appcast->dsaSignature(), QStringLiteral("MC0CFQ=="));
    m_fixture.undo->undo();
    QCOMPARE(appcast->dsaSignature(), QStringLiteral("old-dsa"));
    QVERIFY(!m_fixture.undo->canUndo());
}

void TestSignatureRows::commandsFollowTheFeed()
{
    // Generation 0 cannot make EdDSA signatures; the upload's file is moved away.
    const QString moved = writeFile(QStringLiteral("Moved.zip"), QByteArray(10, 'x'));
    const QString saved = m_update;
    // makeAppcastItem uploads whatever m_update names, so it points at a throwaway file during the
    // call. The shared update file must survive, as other tests sign it.
    m_update = moved;
    QVERIFY(makeAppcastItem(0, true, true));
    m_update = saved;
    // Removed only after the upload was made from it, so the item has an upload whose file is
    // gone.
    QVERIFY(QFile::remove(moved));
    NVLItemSparkleSignatureViewController* ed = openRow(SignatureRows::Kind::EdDSA);
    // Stands in for opening the menu, so that the commands are checked in the state they have when
    // it is shown.
    Q_EMIT ed->actionButton()->menu()->aboutToShow();
    QVERIFY(!ed->generateFromFileAction()->isEnabled());
    QVERIFY(!ed->regenerateForUploadAction()->isEnabled());
    NVLItemSparkleSignatureViewController* dsa = openRow(SignatureRows::Kind::DSA);
    Q_EMIT dsa->actionButton()->menu()->aboutToShow();
    QVERIFY(dsa->generateFromFileAction()->isEnabled());
    // Generation 0 allows DSA, as the enabled command above shows, so here it is the missing file
    // that disables the command.
    QVERIFY(!dsa->regenerateForUploadAction()->isEnabled());

    // Without the appcast extension nothing generates.
    m_fixture.item->feed()->settings()->setUseSparkleExtension(false);
    Q_EMIT dsa->actionButton()->menu()->aboutToShow();
    QVERIFY(!dsa->generateFromFileAction()->isEnabled());
}

void TestSignatureRows::popoverPicture()
{
    // Generation 0 over http requires a DSA signature: an empty one is an error with its popover.
    QVERIFY(makeAppcastItem(0, true, false));
    NVLSparkleItemEnclosure* appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    appcast->setDsaSignature(QString());
    // The signature was changed on the model directly, so the errors are worked out again before
    // the row opens.
    appcast->validate();
    NVLItemSparkleSignatureViewController* dsa = openRow(SignatureRows::Kind::DSA);
    QTRY_VERIFY(dsa->errorButton()->isVisible());
    dsa->errorButton()->click();
    NVLItemEditorErrorPopoverController* popover = dsa->errorPopoverController();
    QTRY_VERIFY(popover->isVisible());
    // Without an upload only "Generate From File…" is offered.
    QList<QPushButton*> visible;
    // findChildren returns hidden buttons as well. isVisibleTo keeps those that are not hidden
    // inside the popover.
    for (QPushButton* button : popover->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(popover)) {
            visible.append(button);
        }
    }
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible.constFirst()->text(), QStringLiteral("Generate From File…"));
    saveScreenshot(*popover, QStringLiteral("signature-popover"));
}

void TestSignatureRows::rowsJoinTheItemForm()
{
    QVERIFY(makeAppcastItem(2, true, false));
    nvl::ManualClock clock;
    m_fixture.window = std::make_unique<QWidget>();
    TestEditorServices editorServices;
    WidgetTestServices alerts;
    EnclosureProbeNotifier probes;
    // Declared after the clock, services and notifier it is given, so it is destroyed before them.
    // It also leaves its parent window before the fixture deletes that window, which would
    // otherwise delete an object on the stack.
    NVLItemEditViewController form(m_fixture.child.get(), m_fixture.item, clock, editorServices.services(clock, alerts),
                                   probes, m_fixture.window.get());
    form.resize(700, 900);
    m_fixture.window->show();
    auto* dsa = form.findChild<NVLItemSparkleDSASignatureViewController*>();
    auto* ed = form.findChild<NVLItemSparkleEdDSASignatureViewController*>();
    QVERIFY(dsa && ed);
    // Shown as the feed's appcast settings ask: the DSA row with its flag, EdDSA for generation 2.
    NVLSparkleItemEnclosure* appcast = m_fixture.item->enclosure()->sparkleEnclosure();
    // The parent widget is checked, as it is the row's container that is shown or hidden in the
    // form. The expected value comes from the model, so the test holds for either answer.
    QCOMPARE(dsa->parentWidget()->isVisibleTo(&form), appcast->showDsaSignature());
    QCOMPARE(ed->parentWidget()->isVisibleTo(&form), appcast->showEdDSASignature());
    QCOMPARE(dsa->signatureField()->text(), QStringLiteral("old-dsa"));
}

// The test class is declared in a .cpp file, so the moc output has to be included below for its
// slots to be found.
QTEST_MAIN(TestSignatureRows)
#include "tst_signaturerows.moc"
