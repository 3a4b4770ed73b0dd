/*
 * Exercises the crash reporting at three depths: the Crashlet class called in-process on log files
 * written by hand, the client that runs the helper executable and waits for its answer, and a real
 * program that crashes, whose report travels through both. Before each test function or data row a
 * fresh temporary directory is created and its path exported in the environment, which child
 * processes inherit, so logs from one row cannot reach the next. An answer has two levels: whether
 * the check worked at all, and whether it found a report.
 */
#include "corvantine/CVNCrashReportCheck.h"
#include "corvantine/CVNCrashReportController.h"
#include "crashlet/Crashlet.h"
#include "interchange/CrashLogRequest.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace nvl;

namespace {

// The reference date's offset from the Unix epoch.
constexpr qint64 ReferenceOffset = 978307200;
// The time of the last report in the hand-written cases, in seconds since the reference date:
// 800000000 + 978307200 = 1778307200 in Unix seconds. Rows shift it by a few seconds to place a
// log before or after that moment.
constexpr double T = 800000000;

// One log to be put on disk for a row. The modification time is set explicitly, so the order of
// writing does not decide which log is newest.
struct LogFile {
    QString folder; // "CrashReporter" or "DiagnosticReports"
    QString name;
    QByteArray content;
    double modified; // seconds since 2001
};
using LogFiles = QList<LogFile>;
// The file names and report texts the answer frames, in order.
using Frames = QList<std::pair<QString, QString>>;

// Builds the expected answer independently of Crashlet, so a change in the layout there shows up
// as a failed comparison. Each report gets a line of 80 stars, its file name, a second line of
// stars and then its text, with blank lines between; several reports simply follow one another.
QString frame(const Frames& frames)
{
    const QString stars(80, u'*');
    QString answer;
    for (const auto& [name, report] : frames) {
        answer += QStringLiteral("\n\n") + stars + u'\n' + name + QStringLiteral("\n\n") + stars +
                  QStringLiteral("\n\n") + report;
    }
    return answer;
}

// The first line of an .ips log: a JSON object on a single line, ended by the newline that
// separates it from the body. The version is inserted unescaped, so it must contain no quotes or
// backslashes.
QByteArray ipsHeader(const QString& version)
{
    return R"({"app_name":"Nivolo","build_version":")" + version.toUtf8() +
           R"(","timestamp":"2026-12-19 10:00:00 +0000"})" + '\n';
}

// Writes the file and then sets its modification time; false if any step fails.
bool writeFile(const QString& path, const QByteArray& content, double modified)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return false;
    }
    // Closing flushes the buffered bytes. Were they written after the time is set, the file system
    // would put the current time in its place.
    file.close();
    // setFileTime needs an open file. ReadWrite keeps the content, whereas WriteOnly alone would
    // truncate it.
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    // Milliseconds since the Unix epoch: T + 1 becomes (800000001 + 978307200) * 1000 =
    // 1778307201000.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(qint64((modified + ReferenceOffset) * 1000), Qt::UTC);
    return file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Creates a small shell script to be run in place of the helper and returns its path, or an empty
// string if it cannot be written.
QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\n" + body + '\n') < 0) {
        return {};
    }
    // The script must be complete on disk and no longer open for writing before it is executed.
    file.close();
    // A newly created file has no execute permission, and without it the script could not be
    // started.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// Lets the two list types travel as test data columns. The macro specializes a Qt template, so it
// stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(LogFiles)
Q_DECLARE_METATYPE(Frames)

class CrashletTest final : public QObject {
    Q_OBJECT

private:
    // Replaced by init() and removed with all its files by cleanup(), so every data row starts
    // with empty folders.
    std::unique_ptr<QTemporaryDir> m_directory;

    QString logFolder() const { return interchange::CrashLogFolders::logFolder(); }
    QString folder(const QString& name) const { return logFolder() + u'/' + name; }

    // A failed QVERIFY returns from this function only: the test is marked as failed, but its
    // caller runs on.
    void writeLogs(const LogFiles& files)
    {
        for (const LogFile& file : files) {
            QVERIFY(QDir().mkpath(folder(file.folder)));
            QVERIFY(writeFile(folder(file.folder) + u'/' + file.name, file.content, file.modified));
        }
    }

    // By default the real helper with a generous ten seconds; clientAgainstHelpers() passes a
    // short timeout and a helper of its own.
    CVNCrashReportCheck client(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                               const QString& helper = QStringLiteral(CRASHLET_EXECUTABLE))
    {
        return CVNCrashReportCheck({helper, timeout});
    }

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Set for this process and thereby for the crash program and the helper it starts. The
        // container folder is not created here.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory->filePath(QStringLiteral("container")).toUtf8());
    }

    void cleanup() { m_directory.reset(); }

    // Each row lists the logs on disk and the frames expected for them. Empty frames mean that no
    // answer at all is expected, not an empty text.
    void newestLogs_data()
    {
        QTest::addColumn<LogFiles>("files");
        QTest::addColumn<Frames>("frames");
        const QString cr = QStringLiteral("CrashReporter");
        const QString dr = QStringLiteral("DiagnosticReports");
        const QByteArray version = NIVOLO_VERSION;
        // The same divider that frame() puts between a name and its report, here inside a log's
        // own content.
        const QByteArray separator = "\n\n" + QByteArray(80, '*') + "\n\n";

        // A log dated exactly at the last report is not new; only a strictly later one counts, as
        // the next row shows.
        QTest::newRow("at the last report") << LogFiles{{dr, "Nivolo-a.crash", "report", T}} << Frames{};
        QTest::newRow("a second later") << LogFiles{{dr, "Nivolo-a.crash", "report", T + 1}}
                                        << Frames{{"Nivolo-a.crash", "report"}};
        // The names sort the opposite way to the dates, so choosing by name would give the wrong
        // log.
        QTest::newRow("newer by date, whatever the name")
            << LogFiles{{dr, "Nivolo-z.crash", "older", T + 5}, {dr, "Nivolo-a.crash", "newer", T + 10}}
            << Frames{{"Nivolo-a.crash", "newer"}};
        QTest::newRow("newest is old") << LogFiles{{dr, "Nivolo-z.crash", "older", T - 5},
                                                   {dr, "Nivolo-a.crash", "x", T}}
                                       << Frames{};
        // The name begins with the application's name but goes on with another letter where the
        // hyphen should be.
        QTest::newRow("another application") << LogFiles{{dr, "NivoloX-a.crash", "theirs", T + 10}} << Frames{};
        // The header line is checked against the build but stays in the answer: the frame holds
        // the whole file.
        QTest::newRow("ips of this build") << LogFiles{{dr, "Nivolo-a.ips", ipsHeader(version) + "body", T + 10}}
                                           << Frames{{"Nivolo-a.ips", QString::fromUtf8(ipsHeader(version) + "body")}};
        QTest::newRow("ips of another build")
            << LogFiles{{dr, "Nivolo-a.ips", ipsHeader("0.0.1") + "body", T + 10}} << Frames{};
        QTest::newRow("ips without build_version") << LogFiles{{dr, "Nivolo-a.ips",
                                                                R"({"app_name":"Nivolo"})"
                                                                "\nbody",
                                                                T + 10}}
                                                   << Frames{};
        QTest::newRow("ips header unparsable")
            << LogFiles{{dr, "Nivolo-a.ips", "{not json}\nbody", T + 10}} << Frames{};
        QTest::newRow("ips without a brace") << LogFiles{{dr, "Nivolo-a.ips", "plain text", T + 10}} << Frames{};
        // The same foreign header that rules out an .ips log is ordinary text in a .crash log.
        QTest::newRow("no header check for other logs")
            << LogFiles{{dr, "Nivolo-a.crash", ipsHeader("0.0.1") + "body", T + 10}}
            << Frames{{"Nivolo-a.crash", QString::fromUtf8(ipsHeader("0.0.1") + "body")}};
        // Only what follows the divider is reported; the first report is dropped.
        QTest::newRow("two reports in one file")
            << LogFiles{{dr, "Nivolo-a.crash", "first report" + separator + "second report", T + 10}}
            << Frames{{"Nivolo-a.crash", "second report"}};
        // The files are listed in the reverse of the expected order, so the answer cannot merely
        // repeat the order of writing.
        QTest::newRow("one in each folder, CrashReporter first")
            << LogFiles{{dr, "Nivolo-b.crash", "diagnostic", T + 10}, {cr, "Nivolo-a.crash", "reporter", T + 20}}
            << Frames{{"Nivolo-a.crash", "reporter"}, {"Nivolo-b.crash", "diagnostic"}};
        QTest::newRow("empty log") << LogFiles{{dr, "Nivolo-a.crash", " \n\n ", T + 10}} << Frames{};
        // The single byte 0xe9 at the end is not valid UTF-8, so the text has to be read as
        // Latin-1, where it is é.
        QTest::newRow("Latin-1") << LogFiles{{dr, "Nivolo-a.crash", "caf\xe9", T + 10}}
                                 << Frames{{"Nivolo-a.crash", QStringLiteral("café")}};
        // The length 6 is given because the content has zero bytes, at which a plain literal would
        // end: two bytes of mark, then two for each letter. The literal is split after \xfe
        // because the following a would otherwise be read as another hexadecimal digit.
        QTest::newRow("UTF-16 with a mark") << LogFiles{{dr, "Nivolo-a.crash",
                                                         QByteArray("\xff\xfe"
                                                                    "a\0b\0",
                                                                    6),
                                                         T + 10}}
                                            << Frames{{"Nivolo-a.crash", QStringLiteral("ab")}};
        // With no files writeLogs() does not create the folders either, so missing folders must
        // also give no answer.
        QTest::newRow("nothing") << LogFiles{} << Frames{};
    }

    void newestLogs()
    {
        QFETCH(LogFiles, files);
        QFETCH(Frames, frames);
        writeLogs(files);
        // Called directly in this process, without the helper executable, so a failure here lies
        // in the choice or framing of logs and not in the exchange with the helper.
        Crashlet crashlet(interchange::CrashLogFolders::crashLogFolders(logFolder()), QStringLiteral(NIVOLO_VERSION));
        const std::optional<QString> answer = crashlet.checkForCrashReport(QStringLiteral("Nivolo"), T);
        QCOMPARE(answer.has_value(), !frames.isEmpty());
        if (answer) {
            QCOMPARE(*answer, frame(frames));
        }
    }

    // A FIFO would block a read and a huge file would be read whole: neither hangs nor answers.
    void specialFiles()
    {
        const QString reports = folder(QStringLiteral("DiagnosticReports"));
        QVERIFY(QDir().mkpath(reports));
        // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
        // wait forever.
        QVERIFY(::mkfifo(QFile::encodeName(reports + QStringLiteral("/Nivolo-fifo.crash")).constData(), 0600) == 0);
        const QString big = folder(QStringLiteral("CrashReporter"));
        QVERIFY(QDir().mkpath(big));
        // 20 * 1024 * 1024 = 20971520 bytes, dated after T so that its age alone does not rule it
        // out.
        QVERIFY(writeFile(big + QStringLiteral("/Nivolo-big.ips"), QByteArray(20 * 1024 * 1024, 'x'), T + 10));
        QElapsedTimer timer;
        timer.start();
        auto answer = client().check(QStringLiteral("Nivolo"), T);
        // error() is asked for only when there is no value, hence the conditional in the message.
        QVERIFY2(answer.has_value(), qPrintable(answer ? QString() : answer.error().localizedDescription()));
        QVERIFY(!answer->has_value());
        // Half of the client's ten seconds, so a helper that was stuck until the timeout cannot
        // pass.
        QVERIFY(timer.elapsed() < 5000);
    }

    // Each script plays one way a helper can behave. An empty script means that the executable
    // does not exist, and the error column holds words that the message must contain.
    void clientAgainstHelpers_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("error");
        QTest::newRow("says nothing") << QByteArray("cat >/dev/null") << true << QString();
        // exec replaces the shell with sleep, so ending the helper's process ends the sleep too
        // and leaves no child behind.
        QTest::newRow("never answers") << QByteArray("exec sleep 30") << false << "did not answer in time";
        QTest::newRow("answers too much") << QByteArray("head -c 40000000 /dev/zero") << false << "too long";
        QTest::newRow("fails") << QByteArray("exit 1") << false << "failed";
        QTest::newRow("missing") << QByteArray() << false << "not found";
    }

    void clientAgainstHelpers()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, answered);
        QFETCH(QString, error);
        const QString helper = script.isEmpty() ? m_directory->filePath(QStringLiteral("nowhere/crashlet"))
                                                : writeScript(m_directory->path(), QStringLiteral("helper"), script);
        QElapsedTimer timer;
        timer.start();
        auto answer = client(std::chrono::milliseconds(500), helper).check(QStringLiteral("Nivolo"), 0);
        // Well above the timeout of 500 ms and far below the 30 s sleep, so this shows that the
        // client stops waiting by itself.
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(answer.has_value(), answered);
        if (answer) {
            // A helper that ends normally without output means no report, which is not an error.
            QVERIFY(!answer->has_value());
        } else {
            QVERIFY2(answer.error().localizedDescription().contains(error),
                     qPrintable(answer.error().localizedDescription()));
        }
    }

    void requestLine()
    {
        // The fraction must survive the round trip. QCOMPARE allows doubles a relative difference
        // of about 1e-12, here some 0.0008, so losing the .25 would be noticed.
        const interchange::CrashLogRequest request{QStringLiteral("Nivolo"), 787654321.25};
        const auto decoded = interchange::CrashLogRequest::decode(request.encoded());
        QVERIFY(decoded);
        QCOMPARE(decoded->appName, request.appName);
        QCOMPARE(decoded->lastReportInterval, request.lastReportInterval);
        // Refused in turn: an empty application name, a missing interval, and text that is not
        // JSON.
        QVERIFY(!interchange::CrashLogRequest::decode(R"({"appName":"","lastReportInterval":0})"));
        QVERIFY(!interchange::CrashLogRequest::decode(R"({"appName":"Nivolo"})"));
        QVERIFY(!interchange::CrashLogRequest::decode("not json"));
        // The helper refuses a bad request with its own status.
        QProcess helper;
        helper.start(QStringLiteral(CRASHLET_EXECUTABLE));
        // Valid JSON, but an array where an object is expected.
        helper.write("[]\n");
        helper.closeWriteChannel();
        QVERIFY(helper.waitForFinished(5000));
        QCOMPARE(helper.exitCode(), 2);
    }

    // A real crash leaves one report that the helper finds and the launch check offers once.
    void crashes_data()
    {
        // The mode is the crash program's argument. Empty words or an empty first frame leave that
        // check out; fault tells whether the report must give an address.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("firstFrame");
        QTest::addColumn<bool>("fault");
        QTest::newRow("null pointer") << "null"
                                      << "SIGSEGV" << QString() << "writeThroughNull" << true;
        QTest::newRow("abort") << "abort"
                               << "SIGABRT" << QString() << QString() << false;
        // An uncaught exception ends in std::terminate, which aborts, so the signal is SIGABRT and
        // only the text tells it from a plain abort.
        QTest::newRow("uncaught exception") << "exception"
                                            << "SIGABRT"
                                            << "boom" << QString() << false;
        QTest::newRow("runaway recursion") << "recursion"
                                           << "SIGSEGV" << QString() << QString() << true;
        // An alternate signal stack belongs to a single thread, so one set up for the main thread
        // does not help a worker that has used up its own stack.
        QTest::newRow("runaway recursion on a worker thread") << "worker-recursion"
                                                              << "SIGSEGV" << QString() << QString() << true;
        QTest::newRow("kill -SEGV") << "kill"
                                    << "SIGSEGV"
                                    << "Sent by process: " << QString() << false;
        QTest::newRow("fatal message") << "fatal"
                                       << "SIGABRT"
                                       << "the model is gone" << QString() << false;
    }

    // Follows one crash from end to end: the program dies, its report file is examined, the helper
    // finds it, the controller offers it, and a second check finds nothing new.
    void crashes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, signal);
        QFETCH(QString, words);
        QFETCH(QString, firstFrame);
        QFETCH(bool, fault);
        QProcess program;
        // Whatever the dying program leaves in its working directory, such as a core file,
        // disappears with the temporary directory.
        program.setWorkingDirectory(m_directory->path());
        program.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        program.setStandardErrorFile(m_directory->filePath(QStringLiteral("stderr.txt")));
        program.start(QStringLiteral(CRASH_PROGRAM), {mode});
        QVERIFY(program.waitForFinished(20000));
        // Death by a signal is required. A normal exit fails here: status 2 means a wrong argument
        // count or that the reporting could not be installed, 3 that the mode did not end the
        // program.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);

        const QString reports = folder(QStringLiteral("DiagnosticReports"));
        // Qt gives each class of permissions a hexadecimal digit. The mask drops the owner digit
        // and keeps user, group and others, so the folder must be 0700 and the file below 0600.
        QCOMPARE(QFileInfo(reports).permissions() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        const QStringList found = QDir(reports).entryList({QStringLiteral("Nivolo-*.ips")}, QDir::Files);
        QCOMPARE(found.size(), 1);
        QVERIFY(
            QRegularExpression(QStringLiteral(R"(^Nivolo-\d{4}-\d\d-\d\d-\d{6}\.ips$)")).match(found[0]).hasMatch());
        const QString path = reports + u'/' + found[0];
        QCOMPARE(QFileInfo(path).permissions() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);

        // Python's json reads the first line.
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import json,sys; h=json.loads(open(sys.argv[1]).readline());"
                                     "print(h['app_name'], h['build_version'], h['timestamp'])"),
                      path});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(python.exitCode(), 0);
        // The timestamp has spaces of its own and so falls into several parts; only the two fields
        // before it are compared.
        const QStringList header = QString::fromUtf8(python.readAllStandardOutput()).split(u' ');
        QCOMPARE(header.value(0), QStringLiteral("Nivolo"));
        QCOMPARE(header.value(1), QStringLiteral(NIVOLO_VERSION));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("Signal: ") + signal), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Backtrace:")));
        // A fault has an address; a signal that was sent has none (its sender's pid is no address).
        QCOMPARE(text.contains(QStringLiteral("Fault address: 0x")), fault);
        if (!firstFrame.isEmpty()) {
            // 11 is the length of "Backtrace:" and its newline, so the text begins with the
            // innermost frame.
            const QString backtrace = text.mid(text.indexOf(QStringLiteral("Backtrace:\n")) + 11);
            QVERIFY2(backtrace.section(u'\n', 0, 0).contains(firstFrame), qPrintable(backtrace));
        }
        if (!words.isEmpty()) {
            QVERIFY2(text.contains(words), qPrintable(text));
        }
        // The report must not reveal the home folder. Every string contains the empty one, so an
        // unset HOME has to be let through separately.
        QVERIFY(!text.contains(qEnvironmentVariable("HOME")) || qEnvironmentVariable("HOME").isEmpty());

        // The launch check: the helper frames it; the window is offered it once.
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        // The defaults outlive a row; a date kept from the row before could hide this report.
        defaults.remove(CVNCrashReportController::LastCrashReportDateKey);
        // Reads the date anew at each call, because the second check below must see what
        // reportCrash() has changed.
        const auto lastReport = [&] { return defaults.doubleForKey(CVNCrashReportController::LastCrashReportDateKey); };
        auto answer = client().check(QStringLiteral("Nivolo"), lastReport());
        QVERIFY(answer && answer->has_value());
        QVERIFY(answer->value().contains(found[0]));
        QVERIFY(answer->value().contains(QStringLiteral("Signal: ") + signal));
        int offered = 0;
        // The callback takes the place of the window: it counts the offer and answers at once. It
        // captures a local by reference and the count is compared right afterwards, so it has to
        // run before reportCrash() returns.
        CVNCrashReportController::reportCrash(answer->value(),
                                              [&](const QString&, const CVNCrashReportController::Answered& answered) {
                                                  ++offered;
                                                  answered({});
                                              });
        QCOMPARE(offered, 1);
        auto again = client().check(QStringLiteral("Nivolo"), lastReport());
        QVERIFY(again);
        // The log is still on disk; only the date of the last report keeps it from being offered
        // again.
        QVERIFY(!again->has_value());
    }
};

// Creates a QCoreApplication only, so the test needs no display.
QTEST_GUILESS_MAIN(CrashletTest)
#include "tst_crashlet.moc"
