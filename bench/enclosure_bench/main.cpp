// Downloading a file of 200 MB from the loopback HTTP test server through the download sheet until
// it is at the chosen place (the save question answered at once), against `curl -s -o` writing the
// same file into the same folder; the private temporary folder (under TMPDIR) and the chosen folder
// must be on one disk file system, not tmpfs. Median of five runs each, printed as
// "ratio download-sheet VALUE" (ours / curl's); and the largest RssAnon sampled every 10 ms during
// our downloads as "memory download-peak-anon-mb VALUE". Run by hand, offscreen:
//
//   QT_QPA_PLATFORM=offscreen build/default/bench/enclosure_bench/enclosure_bench [megabytes] [runs]

#include "../common/ResidentMemory.h"

#include "itemeditor/NVLDownloadFileController.h"
#include "platform/foundation/OperationQueue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool writeServedFile(const QString& path, int megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (int index = 0; index < megabytes; ++index) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (file.write(chunk) != chunk.size()) {
            return false;
        }
    }
    return true;
}

// One download through the sheet, in milliseconds; peak gets the largest RssAnon seen meanwhile.
double downloadThroughSheet(QWidget& window, const QUrl& url, const QString& target, double& peak, bool& saved)
{
    QEventLoop loop;
    QTimer sampler;
    sampler.setInterval(10);
    QObject::connect(&sampler, &QTimer::timeout, &sampler,
                     [&peak] { peak = std::max(peak, residentMegabytes("RssAnon:")); });
    // The window's queue, as the enclosure row hands it over.
    static nvl::OperationQueue queue;
    auto* sheet = new NVLDownloadFileController(queue);
    sheet->setSaveLocationQuestion(
        [target](QWidget*, const QString&, std::function<void(const QString&)> answer) { answer(target); });
    QElapsedTimer timer;
    timer.start();
    sampler.start();
    sheet->showSheetOnWindow(&window, url, QStringLiteral("big.bin"), [&](int code) {
        saved = code == NVLDownloadFileController::Saved;
        loop.quit();
    });
    loop.exec();
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    sampler.stop();
    QCoreApplication::processEvents();
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const QStorageInfo storage(QDir::tempPath());
    if (storage.fileSystemType() == "tmpfs") {
        std::fprintf(stderr, "TMPDIR (%s) is a tmpfs; set it to a folder on a disk file system\n",
                     qPrintable(QDir::tempPath()));
        return 1;
    }
    QTemporaryDir folder;
    const QString root = folder.filePath(QStringLiteral("served"));
    QDir().mkpath(root);
    if (!writeServedFile(root + QStringLiteral("/big.bin"), megabytes)) {
        std::fprintf(stderr, "The served file could not be written\n");
        return 1;
    }
    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(NIVOLO_SOURCE_DIR "/scripts/test-http-server.py"), QStringLiteral("0"), root});
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "The HTTP server did not start\n");
        return 1;
    }
    const QUrl url(
        QStringLiteral("http://127.0.0.1:%1/files/big.bin").arg(QString::fromLatin1(server.readLine().trimmed())));
    const QString target = folder.filePath(QStringLiteral("download.bin"));
    QWidget window;
    window.resize(640, 400);
    window.show();

    QList<double> ours;
    QList<double> curl;
    double peak = 0;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(target);
        bool saved = false;
        ours.append(downloadThroughSheet(window, url, target, peak, saved));
        if (!saved || QFileInfo(target).size() != qint64(megabytes) * 1024 * 1024) {
            std::fprintf(stderr, "The download through the sheet failed\n");
            return 1;
        }
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url.toString()});
        curl.append(double(timer.nsecsElapsed()) / 1e6);
    }
    server.kill();
    server.waitForFinished();
    std::printf("download sheet %.1f ms, curl %.1f ms (%d MB, %s)\n", median(ours), median(curl), megabytes,
                storage.fileSystemType().constData());
    std::printf("ratio download-sheet %.3f\n", median(ours) / median(curl));
    std::printf("memory download-peak-anon-mb %.1f\n", peak);
    return 0;
}
