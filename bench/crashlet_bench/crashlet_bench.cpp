// The launch's crash check against listing the same folders with find: two folders of 2,000
// reports of 50 KB each and 500 files of other applications; the client starts the helper, sends
// the request and reads the answer. Prints `ratio crash-check VALUE` (the check's time over
// find's, medians of several runs) and both times in milliseconds.

#include "corvantine/CVNCrashReportCheck.h"
#include "interchange/CrashLogRequest.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// Both counts apply to each folder: 2,500 files, about 128 MB.
constexpr int ReportsPerFolder = 2000;
constexpr int OtherFiles = 500;
// Odd, so the median is a measured value: index 3 of the seven sorted times.
constexpr int Rounds = 7;

// Every file gets the same bytes, so only the name sets the application's reports apart from the
// others. Stops with false at the first folder or file that cannot be written.
bool fill(const QString& folder, qint64 baseTime)
{
    if (!QDir().mkpath(folder)) {
        return false;
    }
    const QByteArray report = "{\"app_name\":\"Nivolo\",\"build_version\":\"0\"}\n" + QByteArray(50 * 1024, 'x');
    for (int number = 0; number < ReportsPerFolder + OtherFiles; ++number) {
        const bool ours = number < ReportsPerFolder;
        // Zero-padding makes the names sort by number: 7 becomes Nivolo-00007.crash. The other
        // files carry on counting, from Other-2000.crash to Other-2499.crash.
        const QString name = ours ? QStringLiteral("Nivolo-%1.crash").arg(number, 5, 10, QLatin1Char('0'))
                                  : QStringLiteral("Other-%1.crash").arg(number);
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::ReadWrite) || file.write(report) != report.size()) {
            return false;
        }
        // Times rise by one second per file, so the newest report is number 1999 and the 500 files
        // of other applications are all newer than it. The file has to be open for setFileTime.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(baseTime + number), QFileDevice::FileModificationTime);
    }
    return true;
}

// Sorts its own copy, leaving the caller's list in order; the list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    // Set before the log folders are asked for; processes started later inherit it.
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    const QStringList folders =
        nvl::interchange::CrashLogFolders::crashLogFolders(nvl::interchange::CrashLogFolders::logFolder());
    // Starting 100,000 seconds back keeps every file time in the past: the last is 2,499 seconds
    // after the start.
    const qint64 now = QDateTime::currentSecsSinceEpoch() - 100000;
    for (const QString& folder : folders) {
        if (!fill(folder, now)) {
            std::fprintf(stderr, "cannot write the fixture\n");
            return 1;
        }
    }
    const CVNCrashReportCheck check({QStringLiteral(CRASHLET_EXECUTABLE), std::chrono::seconds(30)});
    QList<double> checks;
    QList<double> finds;
    // Check and find alternate within each round, so a change in the machine's load falls on both.
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto answer = check.check(QStringLiteral("Nivolo"), 0);
        checks.append(double(timer.nsecsElapsed()) / 1e6);
        // Either a failed check or an empty answer ends the run, since its time would not stand
        // for finding a report.
        if (!answer || !answer->has_value()) {
            std::fprintf(stderr, "the check found nothing\n");
            return 1;
        }
        // Restarted before the process is created, so find's time includes its launch, as the
        // check's includes the helper's.
        timer.restart();
        QProcess find;
        // Searches only the first two folders, without descending, and prints modification time
        // and path for each matching name. No shell is involved; find itself turns the backslash
        // and n into a line break.
        find.start(QStringLiteral("find"),
                   {folders[0], folders[1], QStringLiteral("-maxdepth"), QStringLiteral("1"), QStringLiteral("-name"),
                    QStringLiteral("Nivolo-*"), QStringLiteral("-printf"), QStringLiteral("%T@ %p\\n")});
        find.waitForFinished(30000);
        (void)find.readAllStandardOutput();
        finds.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const double checkTime = median(checks);
    const double findTime = median(finds);
    std::printf("ms crash-check-time %.1f\n", checkTime);
    std::printf("ms find-time %.1f\n", findTime);
    // Medians of 30 ms and 20 ms give 1.50; below 1 the check is the faster.
    std::printf("ratio crash-check %.2f\n", checkTime / findTime);
    return 0;
}
