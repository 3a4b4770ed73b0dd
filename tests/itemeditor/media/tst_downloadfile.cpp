/*
 * Runs the download sheet against a local HTTP server, from the transfer through the save question
 * to the final file. Most tests go through start, which shortens the time-outs, answers the save
 * question from a function and collects what the sheet reports in an Outcome; saveDialogAndPicture
 * builds its sheets itself to get the real dialog. A test waits for the code in its Outcome, then
 * checks the target file and that the private temporary folder is empty again. The server, the
 * window and the target folder are shared by the tests, while cleanup removes the sheets left on
 * the window.
 */
#include "../../ScreenshotFile.h"
#include "../../TestServers.h"
#include "../../platform/net/TestHTTPServer.h"

#include "itemeditor/NVLDownloadFileController.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// The download sheet against the loopback HTTP test server: what is saved is what was served, byte
// for byte; error answers end with the alert and no save dialog; cancelling, in the transfer or in
// the save dialog, leaves no temporary file; a file at the chosen place is replaced whole.
class TestDownloadFile final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void savedFileIsTheServedFile_data();
    void savedFileIsTheServedFile();
    void failuresEndWithTheAlert_data();
    void failuresEndWithTheAlert();
    void cancellingTheStalledDownloadSaysNothing();
    void cancellingTheSaveDialogKeepsNothing();
    void existingFileIsReplacedWhole();
    void saveDialogAndPicture();

private:
    // Filled by callbacks that hold a reference to it, so it has to outlive the sheet's work.
    struct Outcome {
        // Stays -1 until the sheet ends, which tells "still open" from Saved and NotSaved.
        int code = -1;
        int questions = 0;
        QUrl downloadedFileURL;
        // Copied when the transfer finishes, because the sheet and its label may be gone by the
        // time a test looks.
        QString progressText;
        // Turns null when the sheet is deleted, so tests can wait for that.
        QPointer<NVLDownloadFileController> sheet;
    };
    // Runs the sheets' downloads, as the window's queue does.
    nvl::OperationQueue m_queue;
    // Starts the sheet for url; the save question gets answer's path (empty: Cancel).
    NVLDownloadFileController* start(const QUrl& url, Outcome& outcome, std::function<QString()> answer);
    static QStringList temporaryFiles();
    // Files of the private temporary folder this process holds open, named or not.
    static int openTemporaryFiles();
    // Empty when the hash could not be computed, so a comparison of two hashes needs a check that
    // they are not empty.
    static QByteArray sha256(const QString& path);

    std::unique_ptr<TestHTTPServer> m_server;
    std::unique_ptr<QWidget> m_window;
    QTemporaryDir m_target;
    QByteArray m_served;
};

void TestDownloadFile::initTestCase()
{
    m_server = TestHTTPServer::connect();
    if (!m_server) {
        NIVOLO_SKIP_WITHOUT_SERVER("the HTTP test server is not running (scripts/with-test-servers.sh --only http)");
    }
    QVERIFY(m_target.isValid());
    // 3 MiB and 17 bytes, 3145745 in all: the odd end makes sure that a last, partly filled block
    // is written too.
    m_served.resize(3 * 1024 * 1024 + 17);
    // A fixed seed gives the same bytes on each run; bounded(256) yields values from 0 to 255.
    QRandomGenerator generator(45);
    for (char& byte : m_served) {
        byte = char(generator.bounded(256));
    }
    QVERIFY(m_server->writeFile(QStringLiteral("episode.mp3"), m_served));
    m_window = std::make_unique<QWidget>();
    m_window->resize(640, 400);
    m_window->show();
    // An empty path would make QDir list the current directory, and the checks for leftover files
    // would look in the wrong place.
    QVERIFY(!nvl::FileUtilities::privateTemporaryFolder().isEmpty());
}

void TestDownloadFile::cleanup()
{
    // The list is a copy, so deleting while walking it is fine. Direct children are enough, as
    // each takes its own children along; listing those too would delete them twice.
    for (QWidget* child : m_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
}

NVLDownloadFileController* TestDownloadFile::start(const QUrl& url, Outcome& outcome, std::function<QString()> answer)
{
    auto* sheet = new NVLDownloadFileController(m_queue);
    nvl::HTTPSessionConfiguration configuration = NVLDownloadFileController::defaultConfiguration();
    // One second each, so that a server that goes silent ends a test soon. The wait in the stalled
    // test relies on this value.
    configuration.connectTimeout = std::chrono::seconds(1);
    configuration.stallTimeout = std::chrono::seconds(1);
    sheet->setConfiguration(configuration);
    // Stands in for the save dialog: it counts the question and replies at once. The answer is
    // computed when the question comes, not when the sheet is started.
    sheet->setSaveLocationQuestion(
        [&outcome, answer](QWidget*, const QString&, std::function<void(const QString&)> reply) {
            ++outcome.questions;
            reply(answer());
        });
    // With the sheet as context object, the connection ends together with the sheet it reads from.
    connect(sheet, &NVLDownloadFileController::downloadFinished, sheet,
            [&outcome, sheet] { outcome.progressText = sheet->additionalLabel()->text(); });
    outcome.sheet = sheet;
    // Reads the file's URL while the sheet still exists, since tests look at the Outcome
    // afterwards.
    sheet->showSheetOnWindow(m_window.get(), url, QStringLiteral("episode.mp3"), [&outcome, sheet](int code) {
        outcome.code = code;
        outcome.downloadedFileURL = sheet->downloadedFileURL();
    });
    return sheet;
}

QStringList TestDownloadFile::temporaryFiles()
{
    // Hidden and system entries are listed too, so a leftover under any kind of name shows up.
    return QDir(nvl::FileUtilities::privateTemporaryFolder())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

int TestDownloadFile::openTemporaryFiles()
{
    const QString folder = nvl::FileUtilities::privateTemporaryFolder();
    int count = 0;
    // On Linux each entry here is a link to what a descriptor has open, so files without a name in
    // the folder are seen as well. System keeps links whose target path does not exist.
    for (const QFileInfo& descriptor :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        // The slash keeps a neighbour apart: with the folder /tmp/a, a file in /tmp/ab is not
        // counted.
        count += descriptor.symLinkTarget().startsWith(folder + QLatin1Char('/')) ? 1 : 0;
    }
    return count;
}

QByteArray TestDownloadFile::sha256(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), {path});
    // False also when the program cannot be started or takes more than 30 seconds.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    // sha256sum prints the hash, blanks and the file name; the part before the first blank is the
    // hash.
    return process.readAllStandardOutput().split(' ').value(0);
}

void TestDownloadFile::savedFileIsTheServedFile_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("announcesLength");
    QTest::newRow("with a length") << QString() << true;
    QTest::newRow("without a length") << QStringLiteral("nolength=1") << false;
}

void TestDownloadFile::savedFileIsTheServedFile()
{
    QFETCH(QString, query);
    QFETCH(bool, announcesLength);
    // The flag becomes 1 or 0 in the name, so the two rows save to saved-1.mp3 and saved-0.mp3 and
    // neither finds the other's file.
    const QString target = m_target.filePath(QStringLiteral("saved-%1.mp3").arg(announcesLength));
    Outcome outcome;
    start(m_server->fileURL(QStringLiteral("episode.mp3"), query), outcome, [target] { return target; });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.code, int(NVLDownloadFileController::Saved), 20000);
    QCOMPARE(outcome.questions, 1);
    QCOMPARE(sha256(target), sha256(m_server->filePath(QStringLiteral("episode.mp3"))));
    // Two failed hashes would both be empty and compare as equal, so this check gives the one
    // above its meaning.
    QVERIFY(!sha256(target).isEmpty());
    QCOMPARE(outcome.downloadedFileURL, QUrl::fromLocalFile(target));
    // "3 MB of 3 MB" with a total, the bytes alone without one.
    QCOMPARE(outcome.progressText.contains(QStringLiteral(" of ")), announcesLength);
    QVERIFY(!outcome.progressText.isEmpty());
    // The temporary file may go a little after the end is reported, hence the wait.
    QTRY_VERIFY(temporaryFiles().isEmpty());
    // Readable as any file the person makes, not private like the temporary one.
    QVERIFY(QFileInfo(target).permissions().testFlag(QFileDevice::ReadOwner));
}

void TestDownloadFile::failuresEndWithTheAlert_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("informative");
    QTest::newRow("404") << QStringLiteral("status/404") << QStringLiteral("Not Found");
    QTest::newRow("500") << QStringLiteral("status/500") << QStringLiteral("Internal Server Error");
    // No status text belongs to a stall, so the empty string makes the test leave out the
    // informative text and the label.
    QTest::newRow("stalled") << QStringLiteral("stall/1000") << QString();
    QTest::newRow("missing file") << QStringLiteral("files/none/such.mp3") << QStringLiteral("Not Found");
}

void TestDownloadFile::failuresEndWithTheAlert()
{
    QFETCH(QString, route);
    QFETCH(QString, informative);
    Outcome outcome;
    // The path given as answer must never be asked for; the count of questions at the end confirms
    // it.
    NVLDownloadFileController* sheet =
        start(m_server->url(route), outcome, [] { return QStringLiteral("/nowhere/never-asked"); });
    QMessageBox* alert = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((alert = sheet->findChild<QMessageBox*>(QStringLiteral("downloadFileFailedAlert"))),
                             10000);
    QCOMPARE(alert->text(), QStringLiteral("The file could not be downloaded."));
    if (!informative.isEmpty()) {
        QCOMPARE(alert->informativeText(), informative);
        // The server's error page is not the file: the sheet under the alert counts none of it.
        QVERIFY2(sheet->additionalLabel()->text().isEmpty(), qPrintable(sheet->additionalLabel()->text()));
    }
    // The sheet has not ended yet: it reports NotSaved once the alert is answered.
    QCOMPARE(outcome.code, -1);
    // Falls back to the first button when the alert has no standard OK button.
    alert->button(QMessageBox::Ok) ? alert->button(QMessageBox::Ok)->click() : alert->buttons().constFirst()->click();
    QTRY_COMPARE(outcome.code, int(NVLDownloadFileController::NotSaved));
    QCOMPARE(outcome.questions, 0);
    QTRY_VERIFY(temporaryFiles().isEmpty());
}

void TestDownloadFile::cancellingTheStalledDownloadSaysNothing()
{
    Outcome outcome;
    NVLDownloadFileController* sheet =
        start(m_server->url(QStringLiteral("stall/5000")), outcome, [] { return QString(); });
    // The announced megabyte shows as a fraction once the first bytes are in.
    QTRY_VERIFY_WITH_TIMEOUT(sheet->additionalLabel()->text().contains(QStringLiteral(" of ")), 5000);
    // With a known length the bar has a real range. A maximum of 0 would be Qt's busy indicator
    // without progress.
    QCOMPARE(sheet->progressIndicator()->maximum(), 1000);
    // The body goes into the private folder (an unnamed file there while Qt can make one).
    QVERIFY(openTemporaryFiles() > 0);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    // Compared without waiting, so the cancel button has to end the sheet within the click.
    QCOMPARE(outcome.code, int(NVLDownloadFileController::NotSaved));
    // Past the stall time-out: the transfer's end brings no alert.
    QTest::qWait(1500);
    // The sheet may already be deleted, so the pointer is tested before its children are searched.
    QVERIFY(!outcome.sheet || !outcome.sheet->findChild<QMessageBox*>());
    QVERIFY(m_window->findChildren<QMessageBox*>().isEmpty());
    QTRY_VERIFY(!outcome.sheet);
    QTRY_VERIFY(temporaryFiles().isEmpty());
    QTRY_COMPARE(openTemporaryFiles(), 0);
    QCOMPARE(outcome.questions, 0);
}

void TestDownloadFile::cancellingTheSaveDialogKeepsNothing()
{
    Outcome outcome;
    // The empty answer stands for Cancel. The download itself completes, so the question is asked
    // once and the file is then dropped.
    start(m_server->fileURL(QStringLiteral("episode.mp3")), outcome, [] { return QString(); });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.code, int(NVLDownloadFileController::NotSaved), 20000);
    QCOMPARE(outcome.questions, 1);
    QVERIFY(m_window->findChildren<QMessageBox*>().isEmpty());
    QTRY_VERIFY(temporaryFiles().isEmpty());
    // Looks in the target folder for a hidden file named after the download, since a cancelled
    // save must leave nothing there either.
    QVERIFY(QDir(m_target.path()).entryList({QStringLiteral(".episode*")}, QDir::Hidden | QDir::Files).isEmpty());
}

void TestDownloadFile::existingFileIsReplacedWhole()
{
    const QString target = m_target.filePath(QStringLiteral("existing.mp3"));
    {
        // The block closes the file, and so writes out its buffer, before the download starts. At
        // 8 MiB it is longer than the new one, so writing over it without cutting it off would
        // leave old bytes at the end.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(8 * 1024 * 1024, 'x'));
    }
    Outcome outcome;
    start(m_server->fileURL(QStringLiteral("episode.mp3")), outcome, [target] { return target; });
    QTRY_COMPARE_WITH_TIMEOUT(outcome.code, int(NVLDownloadFileController::Saved), 20000);
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.size(), m_served.size());
    QVERIFY(saved.readAll() == m_served);
    // Nothing temporary stays beside it.
    const QStringList siblings =
        QDir(m_target.path()).entryList({QStringLiteral("*existing*")}, QDir::Hidden | QDir::Files | QDir::System);
    QCOMPARE(siblings, QStringList{QStringLiteral("existing.mp3")});

    // A place that cannot be written: "could not be saved", and the download is gone.
    Outcome refused;
    // A folder cannot be created under /proc, so the save fails although the download itself
    // succeeded.
    NVLDownloadFileController* sheet = start(m_server->fileURL(QStringLiteral("episode.mp3")), refused,
                                             [] { return QStringLiteral("/proc/no-such-folder/episode.mp3"); });
    QMessageBox* alert = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((alert = sheet->findChild<QMessageBox*>(QStringLiteral("downloadFileFailedAlert"))),
                             20000);
    QCOMPARE(alert->text(), QStringLiteral("The file could not be saved."));
    alert->buttons().constFirst()->click();
    QTRY_COMPARE(refused.code, int(NVLDownloadFileController::NotSaved));
    QTRY_VERIFY(temporaryFiles().isEmpty());
}

void TestDownloadFile::saveDialogAndPicture()
{
    // The sheet itself, caught while it waits on the stalled transfer.
    Outcome stalled;
    // Not made by start, so the default time-outs apply and the sheet stays in its transfer long
    // enough to be pictured.
    auto* sheet = new NVLDownloadFileController(m_queue);
    stalled.sheet = sheet;
    sheet->showSheetOnWindow(m_window.get(), m_server->url(QStringLiteral("stall/300000")),
                             QStringLiteral("episode.mp3"), [&stalled](int code) { stalled.code = code; });
    QTRY_VERIFY_WITH_TIMEOUT(sheet->additionalLabel()->text().contains(QStringLiteral(" of ")), 5000);
    saveScreenshot(*sheet, QStringLiteral("download-file-sheet"));
    sheet->cancelOperation();
    QCOMPARE(stalled.code, int(NVLDownloadFileController::NotSaved));

    // The real save dialog: its title, the proposed name, and its answer.
    const QString target = m_target.filePath(QStringLiteral("from-dialog.mp3"));
    Outcome outcome;
    // No save question is set on this sheet either, so it opens its own file dialog, found below
    // by its object name.
    auto* second = new NVLDownloadFileController(m_queue);
    outcome.sheet = second;
    second->showSheetOnWindow(m_window.get(), m_server->fileURL(QStringLiteral("episode.mp3")),
                              QStringLiteral("proposed.mp3"), [&outcome](int code) { outcome.code = code; });
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = second->findChild<QFileDialog*>(QStringLiteral("saveDownloadedFileDialog"))),
                             20000);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Downloaded File"));
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QStringLiteral("proposed.mp3"));
    dialog->setDirectory(m_target.path());
    dialog->selectFile(target);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_COMPARE(outcome.code, int(NVLDownloadFileController::Saved));
    QCOMPARE(sha256(target), sha256(m_server->filePath(QStringLiteral("episode.mp3"))));

    // Escape on the sheet while its save dialog is open ends it and keeps nothing.
    Outcome escaped;
    auto* third = new NVLDownloadFileController(m_queue);
    escaped.sheet = third;
    third->showSheetOnWindow(m_window.get(), m_server->fileURL(QStringLiteral("episode.mp3")),
                             QStringLiteral("proposed.mp3"), [&escaped](int code) { escaped.code = code; });
    QTRY_VERIFY_WITH_TIMEOUT(third->findChild<QFileDialog*>(QStringLiteral("saveDownloadedFileDialog")), 20000);
    // While the question is open the finished download waits in the temporary folder under a name,
    // so the later check for an empty folder shows a real removal.
    QVERIFY(!temporaryFiles().isEmpty());
    third->cancelOperation();
    QCOMPARE(escaped.code, int(NVLDownloadFileController::NotSaved));
    // Deletion follows the end of the sheet later, so it is waited for, while the code above is
    // compared at once.
    QTRY_VERIFY(!escaped.sheet);
    QTRY_VERIFY(temporaryFiles().isEmpty());
}

QTEST_MAIN(TestDownloadFile)
#include "tst_downloadfile.moc"
