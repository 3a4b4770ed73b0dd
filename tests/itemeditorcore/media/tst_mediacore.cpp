/*
 * Exercises the download rules and the signature rows through plain function calls with prepared
 * input. DownloadFileRules turns byte counts into progress, judges HTTP statuses and URL schemes,
 * and moves a finished download to its target. SignatureRows works from a context of five flags to
 * say which commands are enabled, and turns an error into the texts of an alert. The move case
 * writes real files in temporary folders, which are removed when it ends. An application without a
 * GUI is enough for all of it.
 */
#include "itemeditorcore/DownloadFileRules.h"
#include "itemeditorcore/SignatureRows.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

// What the media rows decide without a widget.
class TestMediaCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void downloadProgress_data();
    void downloadProgress();
    void failureStatus();
    void movingIntoPlace_data();
    void movingIntoPlace();
    void signatureCommands_data();
    void signatureCommands();
    void signatureFailureAlerts_data();
    void signatureFailureAlerts();
};

void TestMediaCore::downloadProgress_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("text");
    // A fixed locale keeps the size texts independent of the machine's settings. The expected
    // texts use the same formatter, so its choice of units is not pinned here.
    const QLocale c(QLocale::C);
    // A total of -1 means that the size is unknown, which gives a busy display. With no bytes
    // received the text stays empty instead of reporting a size of zero.
    QTest::newRow("nothing yet, no total") << qint64(0) << qint64(-1) << true << 0 << QString();
    QTest::newRow("bytes, no total") << qint64(1536) << qint64(-1) << true << 0 << c.formattedDataSize(1536);
    // A total of 0 is treated like an unknown one: 10 of 0 has no ratio, so the display is busy
    // and only the received size is shown.
    QTest::newRow("zero total") << qint64(10) << qint64(0) << true << 0 << c.formattedDataSize(10);
    // 1048576 of 2097152 bytes is one half, thus 500 permille.
    QTest::newRow("half")
        << qint64(1024 * 1024) << qint64(2 * 1024 * 1024) << false << 500
        << QStringLiteral("%1 of %2").arg(c.formattedDataSize(1024 * 1024), c.formattedDataSize(2 * 1024 * 1024));
    // 300 of 200 bytes would be 1500 permille. The value is capped at 1000, the full bar, while
    // the text still gives the real counts.
    QTest::newRow("more than announced")
        << qint64(300) << qint64(200) << false << 1000
        << QStringLiteral("%1 of %2").arg(c.formattedDataSize(300), c.formattedDataSize(200));
}

void TestMediaCore::downloadProgress()
{
    QFETCH(qint64, received);
    QFETCH(qint64, expected);
    QFETCH(bool, busy);
    QFETCH(int, permille);
    QFETCH(QString, text);
    const DownloadFileRules::Progress progress = DownloadFileRules::progress(received, expected, QLocale(QLocale::C));
    QCOMPARE(progress.busy, busy);
    QCOMPARE(progress.permille, permille);
    QCOMPARE(progress.text, text);
}

void TestMediaCore::failureStatus()
{
    // 304 is not a failure and 400 is, so the limit lies between them and a redirect status alone
    // does not fail a download.
    QVERIFY(!DownloadFileRules::isFailureStatus(200));
    QVERIFY(!DownloadFileRules::isFailureStatus(304));
    QVERIFY(DownloadFileRules::isFailureStatus(400));
    QVERIFY(DownloadFileRules::isFailureStatus(503));
    // The status does not become the error code: 404 gives code 10001, and the text carries the
    // reason phrase.
    const nvl::Error error = DownloadFileRules::statusError(404);
    QCOMPARE(error.domain(), QStringLiteral("NVLDownloadFileErrorDomain"));
    QCOMPARE(error.code(), 10001);
    QCOMPARE(error.localizedDescription(), QStringLiteral("Not Found"));
    QVERIFY(DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("https://example.com/a.mp3"))));
    // Schemes match in either case, as QUrl turns them to lower case when parsing. The ftp and
    // file addresses below are refused, so a local path cannot be used as a download.
    QVERIFY(DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("HTTP://example.com/a.mp3"))));
    QVERIFY(!DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("ftp://example.com/a.mp3"))));
    QVERIFY(!DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("file:///etc/passwd"))));
}

void TestMediaCore::movingIntoPlace_data()
{
    QTest::addColumn<QString>("targetFolder");
    QTest::addColumn<bool>("existing");
    QTest::newRow("same file system") << QString() << false;
    QTest::newRow("same file system, replacing") << QString() << true;
    // /dev/shm is a tmpfs of its own where there is one: the copy and rename road.
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    // A plain rename cannot cross file systems. The extra rows are added only where /dev/shm is
    // writable and on another device than the temporary folder; otherwise they would just repeat
    // the first two. On such a machine the case runs with two rows.
    if (shm.isValid() && shm.device() != QStorageInfo(QDir::tempPath()).device() &&
        QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        QTest::newRow("other file system") << QStringLiteral("/dev/shm") << false;
        QTest::newRow("other file system, replacing") << QStringLiteral("/dev/shm") << true;
    }
}

void TestMediaCore::movingIntoPlace()
{
    QFETCH(QString, targetFolder);
    QFETCH(bool, existing);
    QTemporaryDir sourceFolder;
    // QTemporaryDir replaces the XXXXXX with random letters. The target folder decides which file
    // system the move ends on, while the source always lies in the default temporary folder.
    QTemporaryDir targets(targetFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/media-XXXXXX")
                                                 : targetFolder + QStringLiteral("/media-XXXXXX"));
    QVERIFY(sourceFolder.isValid() && targets.isValid());
    const QString source = sourceFolder.filePath(QStringLiteral("download"));
    const QString target = targets.filePath(QStringLiteral("episode.mp3"));
    // 3 MiB plus 5 plus 3 bytes makes 3145736, which is no whole number of MiB. A copy done in
    // blocks has to handle a partial last one, and the differing final bytes reveal a lost tail.
    const QByteArray contents = QByteArray(3 * 1024 * 1024 + 5, 'a') + QByteArray("end");
    {
        // The inner scope closes the file and so flushes it; the move must find the full contents
        // on disk.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(contents);
    }
    if (existing) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old contents, longer than nothing");
    }
    const auto moved = DownloadFileRules::moveFileIntoPlace(source, target);
    QVERIFY2(moved, qPrintable(moved ? QString() : moved.error().debugDescription()));
    // The source has to be gone on the copying route as well, where removing it is a step of its
    // own.
    QVERIFY(!QFile::exists(source));
    QFile result(target);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QVERIFY(result.readAll() == contents);
    // Hidden and system entries are listed too, so a temporary file left beside the target by a
    // copy would fail the comparison.
    QCOMPARE(QDir(targets.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("episode.mp3")});

    // A folder that is not there: the source stays, nothing appears.
    {
        // The first move took the source away, so it is written again for the failing one.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // The parent folder does not exist and the move must report failure. The source may be removed
    // only after a successful move, or the download would be lost.
    QVERIFY(!DownloadFileRules::moveFileIntoPlace(source, targets.filePath(QStringLiteral("missing/episode.mp3"))));
    QVERIFY(QFile::exists(source));
}

void TestMediaCore::signatureCommands_data()
{
    QTest::addColumn<bool>("appcast");
    QTest::addColumn<bool>("edDSA");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("signing");
    // DSA from file, DSA for upload, EdDSA from file, EdDSA for upload.
    QTest::addColumn<QList<bool>>("enabled");
    // Without the appcast extension all four commands are off, even though the key, upload and
    // file flags would allow them.
    QTest::newRow("no appcast extension")
        << false << true << true << true << false << QList<bool>{false, false, false, false};
    // With the EdDSA flag off the two DSA commands keep working and only the EdDSA pair is
    // disabled.
    QTest::newRow("generation 0") << true << false << true << true << false << QList<bool>{true, true, false, false};
    QTest::newRow("all there") << true << true << true << true << false << QList<bool>{true, true, true, true};
    QTest::newRow("no upload") << true << true << false << false << false << QList<bool>{true, false, true, false};
    // The upload is known but its file cannot be reached. The enabled list equals the one for no
    // upload, yet the regenerate commands are still shown, which the last check of the test tells
    // apart.
    QTest::newRow("upload file moved") << true << true << true << false << false
                                       << QList<bool>{true, false, true, false};
    // While a signature is being made all four are off, so a second run cannot be started on top
    // of it.
    QTest::newRow("signing") << true << true << true << true << true << QList<bool>{false, false, false, false};
}

void TestMediaCore::signatureCommands()
{
    QFETCH(bool, appcast);
    QFETCH(bool, edDSA);
    QFETCH(bool, upload);
    QFETCH(bool, reachable);
    QFETCH(bool, signing);
    QFETCH(QList<bool>, enabled);
    // The five flags are all bool and matched by position, so two swapped ones would still
    // compile. The order here has to follow the fields of Context.
    const SignatureRows::Context context{appcast, edDSA, upload, reachable, signing};
    using SignatureRows::Kind;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The order of the four calls must match the order of the enabled column.
    QCOMPARE((QList<bool>{SignatureRows::canGenerateFromFile(Kind::DSA, context),
                          SignatureRows::canRegenerateForUpload(Kind::DSA, context),
                          SignatureRows::canGenerateFromFile(Kind::EdDSA, context),
                          SignatureRows::canRegenerateForUpload(Kind::EdDSA, context)}),
             enabled);
    // Visibility follows the upload flag alone, also in the rows where the extension is off or
    // signing is under way.
    QCOMPARE(SignatureRows::showsRegenerateForUpload(context), upload);
}

void TestMediaCore::signatureFailureAlerts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<nvl::Error>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<bool>("offersKeyFile");
    nvl::Error noKey(NVLSparkleItemEnclosure::ErrorDomain, NVLSparkleItemEnclosure::NoPrivateKeyFileError,
                     QStringLiteral("No Private Key File specified."));
    // This suggestion is set but must not appear: the expected informative text for a missing key
    // file is the alert's own, together with the offer to choose a file.
    noKey.setUserInfoValue(nvl::ErrorKey::LocalizedRecoverySuggestion,
                           QStringLiteral("Choose a private key file in Sparkle Settings."));
    nvl::Error suggested(QStringLiteral("Other"), 1, QStringLiteral("Key unreadable."));
    suggested.setUserInfoValue(nvl::ErrorKey::LocalizedRecoverySuggestion, QStringLiteral("Pick another key."));
    const nvl::Error signing(NVLSparkleItemEnclosure::ErrorDomain, NVLSparkleItemEnclosure::SigningError,
                             QStringLiteral("Unable to encrypt SHA1 hash."));
    QTest::newRow("DSA, no key file") << 0 << noKey << QStringLiteral("No Private Key File specified.")
                                      << QStringLiteral("Choose a key file now, or choose it later in Settings.")
                                      << true;
    // An error with a recovery suggestion supplies both texts itself: its description is the
    // message and the suggestion goes below it.
    QTest::newRow("DSA, suggestion") << 0 << suggested << QStringLiteral("Key unreadable.")
                                     << QStringLiteral("Pick another key.") << false;
    // With no suggestion set, the message is a general sentence naming the signature kind, and the
    // error's description moves down to the informative text.
    QTest::newRow("DSA, signing") << 0 << signing << QStringLiteral("Could not generate DSA Signature.")
                                  << QStringLiteral("Unable to encrypt SHA1 hash.") << false;
    // The same error as in the DSA row above. For EdDSA the general sentence is used and the
    // description goes below it, so the suggestion to pick another key is dropped.
    QTest::newRow("EdDSA, suggestion ignored")
        << 1 << suggested << QStringLiteral("Could not generate EdDSA Signature.") << QStringLiteral("Key unreadable.")
        << false;
}

void TestMediaCore::signatureFailureAlerts()
{
    QFETCH(int, kind);
    QFETCH(nvl::Error, error);
    QFETCH(QString, message);
    QFETCH(QString, informative);
    QFETCH(bool, offersKeyFile);
    // The table stores the kind as an int: 0 is DSA and any other value is EdDSA.
    const SignatureRows::FailureAlert alert =
        SignatureRows::failureAlert(kind == 0 ? SignatureRows::Kind::DSA : SignatureRows::Kind::EdDSA, error);
    QCOMPARE(alert.message, message);
    QCOMPARE(alert.informativeText, informative);
    QCOMPARE(alert.offersKeyFileChoice, offersKeyFile);
}

QTEST_GUILESS_MAIN(TestMediaCore)
#include "tst_mediacore.moc"
