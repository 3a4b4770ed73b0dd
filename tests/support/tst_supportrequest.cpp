/*
 * Exercises SupportRequest in a temporary folder: zipping the logs, mailing them, opening the
 * support page and copying an archive elsewhere. A fresh folder and publish log are built before
 * each test, and configuration() points a request at them. Shell scripts stand in for the mail
 * program and alerts are answered by name from a script, so the tests need neither a mail client
 * nor a person. Results are read back from the archive's listing, the files on disk and the alerts
 * recorded.
 */
#include "app/ScriptedUserInteraction.h"
#include "appcore/SupportRequest.h"
#include "connections/NVLPublishLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates or truncates the file, and counts a short write as failure. The parent folder must
// exist, since QFile makes none.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// An unreadable file and an empty one both come back as an empty array, so a comparison means
// something only when the expected content is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The archive's entries as `unzip -l` lists them.
QStringList archiveEntries(const QString& zip)
{
    QProcess unzip;
    // -Z1 prints bare entry names, one per line, without the header and totals that would
    // otherwise have to be stripped.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0) {
        return {};
    }
    QStringList entries = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Sorting makes the result independent of the order in which zip stored the entries. Expected
    // lists must therefore be in sorted order too.
    entries.sort();
    return entries;
}

} // namespace

class SupportRequestTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<NVLPublishLog> m_log;
    // Lives as long as the test object, not one test, which is why init() clears its recorded
    // alerts and scripted answers.
    ScriptedUserInteraction m_interaction;

    // The extra "container" level gives the archive, which is made beside the log folder, a place
    // of its own where the tests can count zip files.
    QString logFolder() const { return m_directory->filePath(QStringLiteral("container/Logs")); }

    // Returned by value, so a test can change its copy freely. The log pointer inside is borrowed
    // from m_log and holds only until cleanup().
    SupportRequest::Configuration configuration() const
    {
        SupportRequest::Configuration configuration;
        configuration.logFolder = logFolder();
        configuration.publishLog = m_log.get();
        configuration.subject = QStringLiteral("Nivolo 5.0.0(500) Support Request");
        return configuration;
    }

    // Turns the callback into a return value by running the event loop for up to 20 seconds. A
    // timeout and a failed zip both give nullopt, so a test that expects failure needs a second
    // sign to tell them apart.
    std::optional<QString> zip(SupportRequest& request)
    {
        std::optional<std::optional<QString>> result;
        request.zipLogFiles([&](const std::optional<QString>& zip) { result = zip; });
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 20000)) {
            return std::nullopt;
        }
        return *result;
    }

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Creates the container, the log folder and the reports folder in one call, and has to
        // precede the write below.
        QVERIFY(QDir().mkpath(logFolder() + QStringLiteral("/DiagnosticReports")));
        QVERIFY(writeFile(logFolder() + QStringLiteral("/Nivolo.log"), "Nivolo 5.0.0(500); Debian\n"));
        m_log = std::make_unique<NVLPublishLog>();
        // Goes to the log object, not to a file made here. The tests later look for this text's
        // file, "Publish Log.txt", in the folder and the archive.
        m_log->writeStringToLog(QStringLiteral("Connected to ftp.example.com\nPASS ********\n"));
        m_interaction.alertsShown.clear();
        m_interaction.alertAnswers.clear();
    }

    void cleanup()
    {
        // The log is destroyed while its folder still exists; resetting the QTemporaryDir then
        // deletes everything the test left in it.
        m_log.reset();
        m_directory.reset();
    }

    // Two requests leave one archive, whose one top folder is the log folder with a current
    // publish log.
    void zipsTheLogFolder()
    {
        SupportRequest request(configuration(), m_interaction);
        // The archive takes the folder's name and sits next to it: container/Logs gives
        // container/Logs.zip.
        QCOMPARE(request.zipPath(), m_directory->filePath(QStringLiteral("container/Logs.zip")));
        QCOMPARE(zip(request), std::optional<QString>(request.zipPath()));
        // Between the two requests the log gains a line and the folder a file. The second archive
        // must list the new file, so a leftover from the first request would not pass.
        m_log->writeStringToLog(QStringLiteral("Uploaded feed.xml\n"));
        QVERIFY(writeFile(logFolder() + QStringLiteral("/DiagnosticReports/Nivolo-2026-12-19-101010.ips"), "{}\n"));
        QCOMPARE(zip(request), std::optional<QString>(request.zipPath()));
        // One match after two requests shows that the second archive replaced the first instead of
        // being added under another name.
        QCOMPARE(QDir(m_directory->filePath(QStringLiteral("container"))).entryList({QStringLiteral("*.zip")}).size(),
                 1);
        QCOMPARE(archiveEntries(request.zipPath()),
                 (QStringList{"Logs/", "Logs/DiagnosticReports/", "Logs/DiagnosticReports/Nivolo-2026-12-19-101010.ips",
                              "Logs/Nivolo.log", "Logs/Publish Log.txt"}));
        const QByteArray publishLog = readFile(logFolder() + QStringLiteral("/Publish Log.txt"));
        QVERIFY(publishLog.contains("Uploaded feed.xml"));
    }

    void zipFailing()
    {
        SupportRequest::Configuration failing = configuration();
        // A path inside the temporary folder where nothing exists, so the program cannot be
        // started whatever the machine has installed.
        failing.zipProgram = m_directory->filePath(QStringLiteral("no-zip-here"));
        SupportRequest request(failing, m_interaction);
        // Does more than silence the warning: Qt Test fails the test if the message never comes.
        // That separates a failed start from a timeout, for which zip() returns nullopt as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot run zip")));
        QCOMPARE(zip(request), std::optional<QString>());
    }

    // Get In Touch zips the logs and opens the mail with one argument per value, never a shell.
    void getInTouchOpensTheMail_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("buttons");
        // Index of the "Get In Touch" button in the row's list. A support page puts its own button
        // first and so moves the index from 0 to 1.
        QTest::addColumn<int>("getInTouch");
        QTest::newRow("no page, no address") << QString() << QString() << QStringList{"Get In Touch", "Cancel"} << 0;
        QTest::newRow("page and address")
            << "help@example.com"
            << "https://example.com/support" << QStringList{"Support Page", "Get In Touch", "Cancel"} << 1;
    }

    void getInTouchOpensTheMail()
    {
        QFETCH(QString, address);
        QFETCH(QString, page);
        QFETCH(QStringList, buttons);
        QFETCH(int, getInTouch);
        const QString recorded = m_directory->filePath(QStringLiteral("mail-arguments"));
        const QString recorder = m_directory->filePath(QStringLiteral("bin/xdg-email"));
        QVERIFY(QDir().mkpath(m_directory->filePath(QStringLiteral("bin"))));
        // Writes each argument on a line of its own, which shows where one ends and the next
        // begins. The list is built under a .part name and then renamed, so the test, which waits
        // for the final name, cannot read it half written.
        QVERIFY(writeFile(recorder, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                        recorded.toUtf8() + ".part'\nmv '" + recorded.toUtf8() + ".part' '" +
                                        recorded.toUtf8() + "'\n"));
        QVERIFY(
            QFile::setPermissions(recorder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // Puts the recorder ahead of any installed xdg-email. The old PATH stays behind it,
        // because the script itself needs mv.
        qputenv("PATH", m_directory->filePath(QStringLiteral("bin")).toUtf8() + ':' + path);

        SupportRequest::Configuration settings = configuration();
        settings.supportAddress = address;
        settings.supportPage = QUrl(page);
        // Declared before the request, as the lambda below holds it by reference. It must stay
        // empty: choosing the mail may not open a URL.
        QList<QUrl> opened;
        settings.openURL = [&](const QUrl& url) {
            opened.append(url);
            return true;
        };
        // A subject a shell would take apart.
        settings.subject = QStringLiteral("Nivolo $(touch pwned); `x` Support Request");
        SupportRequest request(settings, m_interaction);
        // The answer is looked up by the alert's name and must be in place before the request
        // shows that alert.
        m_interaction.alertAnswers.insert(QStringLiteral("getSupportAlert"), UserInteraction::AlertAnswer{getInTouch});
        request.sendSupportRequest(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(recorded); }, 20000));
        // Without an address the mail opens to nobody, and the person is told, with the logs' place.
        QTRY_COMPARE(m_interaction.alertsShown.size(), address.isEmpty() ? 2 : 1);
        qputenv("PATH", path);
        if (address.isEmpty()) {
            const UserInteraction::Alert& told = m_interaction.alertsShown.constLast();
            QCOMPARE(told.name, QStringLiteral("supportMailWithoutAddressAlert"));
            QVERIFY(told.informativeText.contains(QStringLiteral("No support address is set")));
            QVERIFY(told.informativeText.contains(request.zipPath()));
        }
        QStringList shown;
        // The first alert is the one offering the choices. Its titles are compared in order,
        // because the scripted answer is a position in this list.
        for (const auto& button : m_interaction.alertsShown.constFirst().buttons) {
            shown.append(button.title);
        }
        QCOMPARE(shown, buttons);
        // The subject must arrive as one argument, unchanged. The address comes last and is left
        // out entirely when empty, so no blank argument is expected.
        QStringList expected{"--utf8", "--subject", settings.subject, "--attach", request.zipPath()};
        if (!address.isEmpty()) {
            expected.append(address);
        }
        QCOMPARE(QString::fromUtf8(readFile(recorded)).split(u'\n', Qt::SkipEmptyParts), expected);
        QVERIFY(opened.isEmpty());
        // A shell working in the container folder would have run the subject's touch command and
        // left this file there.
        QVERIFY(!QFileInfo::exists(m_directory->filePath(QStringLiteral("container/pwned"))));
    }

    // A desktop without a mail program: xdg-email ends in failure, and the alert says so, with
    // where the zipped logs are and the address to send them to.
    void aMailThatCannotOpenIsReported()
    {
        const QString failing = m_directory->filePath(QStringLiteral("bin/xdg-email"));
        QVERIFY(QDir().mkpath(m_directory->filePath(QStringLiteral("bin"))));
        QVERIFY(
            writeFile(failing, "#!/bin/sh\necho 'xdg-email: no method available for opening mailto' >&2\nexit 3\n"));
        QVERIFY(
            QFile::setPermissions(failing, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        SupportRequest::Configuration settings = configuration();
        // Names the script by its full path, so PATH needs no change here.
        settings.mailProgram = failing;
        settings.supportAddress = QStringLiteral("help@example.com");
        SupportRequest request(settings, m_interaction);
        // Without a support page "Get In Touch" is the first button, so its index is 0.
        m_interaction.alertAnswers.insert(QStringLiteral("getSupportAlert"), UserInteraction::AlertAnswer{0});
        request.sendSupportRequest(nullptr);
        // The first alert is the question, the second the failure report, which can come only
        // after the zip is made and the script has exited.
        QTRY_COMPARE_WITH_TIMEOUT(m_interaction.alertsShown.size(), 2, 20000);
        const UserInteraction::Alert& told = m_interaction.alertsShown.constLast();
        QCOMPARE(told.name, QStringLiteral("supportMailFailedAlert"));
        // The 3 is the script's own exit code, so the alert has to carry the real status and not a
        // general message.
        QVERIFY(told.informativeText.contains(QStringLiteral("status 3")));
        QVERIFY(told.informativeText.contains(request.zipPath()));
        QVERIFY(told.informativeText.contains(QStringLiteral("help@example.com")));
        // The archive has to outlive the failed mail, since the alert tells the person where to
        // find it.
        QVERIFY(QFileInfo::exists(request.zipPath()));
    }

    void supportPageOpens()
    {
        SupportRequest::Configuration settings = configuration();
        settings.supportPage = QUrl(QStringLiteral("https://example.com/support"));
        QList<QUrl> opened;
        settings.openURL = [&](const QUrl& url) {
            opened.append(url);
            return true;
        };
        SupportRequest request(settings, m_interaction);
        // With a support page set, index 0 is "Support Page", the button that comes before "Get In
        // Touch".
        m_interaction.alertAnswers.insert(QStringLiteral("getSupportAlert"), UserInteraction::AlertAnswer{0});
        request.sendSupportRequest(nullptr);
        QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
        QCOMPARE(opened, QList<QUrl>{settings.supportPage});
        // Opening the page needs no logs, so no archive may have been made on the way.
        QVERIFY(!QFileInfo::exists(request.zipPath()));
    }

    // Saving over a file replaces it only once the copy is complete.
    void savingTheLogs()
    {
        const QString destination = m_directory->filePath(QStringLiteral("Saved Logs.zip"));
        // Gives the destination old content, so the copy has to replace a file and not just create
        // one.
        QVERIFY(writeFile(destination, "old"));
        const QString source = m_directory->filePath(QStringLiteral("source.zip"));
        QVERIFY(writeFile(source, "new archive"));
        QVERIFY(SupportRequest::copyLogFiles(source, destination).has_value());
        QCOMPARE(readFile(destination), QByteArray("new archive"));
        // A copy that fails leaves what was there.
        QVERIFY(!SupportRequest::copyLogFiles(m_directory->filePath(QStringLiteral("missing.zip")), destination));
        QCOMPARE(readFile(destination), QByteArray("new archive"));
        // A folder (when zip failed) is copied whole.
        const QString savedFolder = m_directory->filePath(QStringLiteral("Saved Logs"));
        QVERIFY(SupportRequest::copyLogFiles(logFolder(), savedFolder).has_value());
        // init() wrote a known line to the source, so two unreadable files cannot pass as equal
        // here.
        QCOMPARE(readFile(savedFolder + QStringLiteral("/Nivolo.log")),
                 readFile(logFolder() + QStringLiteral("/Nivolo.log")));
        // Looks for leftover partial copies under hidden names. QDir::Hidden is needed because
        // entryList() otherwise leaves dot files out. The finished "Saved Logs" entries do not
        // match, as no dot stands before their name.
        QCOMPARE(QDir(m_directory->path())
                     .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                     .filter(QStringLiteral(".Saved")),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(SupportRequestTest)
#include "tst_supportrequest.moc"
