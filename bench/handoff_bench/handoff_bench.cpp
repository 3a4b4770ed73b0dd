// The hand-over of a link to the running Nivolo: with one `nivolo` running on a small library, a
// second `nivolo 'nivolo://add?title=T'` from its start until it exits, against `nivolo --version`
// started the same way in the same run. Prints `ratio url-handoff` (the median hand-over over the
// median --version run) and both medians in milliseconds.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Rounds = 9;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from start to exit; negative when the run failed.
double timeRun(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(NIVOLO_EXECUTABLE), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("NIVOLO_CONTAINER_DIR", home.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    qputenv("HOME", home.path().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    // The running instance, on a library of one imported feed.
    QProcess running;
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    running.start(QStringLiteral(NIVOLO_EXECUTABLE), {QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml")});
    const QString log = home.filePath(QStringLiteral("container/Logs/Nivolo.log"));
    QElapsedTimer waited;
    waited.start();
    while (true) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Library loaded from")) {
            break;
        }
        if (waited.elapsed() > 60000 || running.state() == QProcess::NotRunning) {
            std::fputs("handoff_bench: the running instance never loaded its library\n", stderr);
            return 1;
        }
        QThread::msleep(50);
    }
    QThread::msleep(500);

    std::vector<double> handoffs;
    std::vector<double> versions;
    for (int round = 0; round < Rounds; ++round) {
        const double version = timeRun({QStringLiteral("--version")});
        const double handoff = timeRun({QStringLiteral("nivolo://add?title=T")});
        if (version < 0 || handoff < 0) {
            std::fputs("handoff_bench: a launch failed\n", stderr);
            running.kill();
            return 1;
        }
        versions.push_back(version);
        handoffs.push_back(handoff);
    }
    running.terminate();
    running.waitForFinished(30000);

    const double handoff = median(handoffs);
    const double version = median(versions);
    std::printf("ms version %.1f\n", version);
    std::printf("ms url-handoff %.1f\n", handoff);
    std::printf("ratio url-handoff %.3f\n", handoff / version);
    return 0;
}
