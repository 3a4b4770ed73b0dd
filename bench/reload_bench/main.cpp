// Feed retrieval: reloading a 2,000-item feed into a feed that already holds those items (all
// matched by guid) against reading the same document into a new feed, both with their save; and
// downloading a 200 MB file from a loopback HTTP server through the HTTP layer into a file against
// `curl -o` of the same file. Medians of five runs, measured in the same run. Prints
// "ratio reload VALUE" and "ratio download VALUE". Run by hand: reload_bench [item count] [MB].

#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLReloader.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/net/HTTPSession.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace nvl;

namespace {

// An odd number of samples lets median return one that was really measured: with five sorted
// values it picks index 2, the third. Both loops measure the two sides alternately within each
// run, so a slow spell on the machine tends to fall on both sides of the ratio.
constexpr int Runs = 5;

// The text depends on nothing but the count, so item 7 has the guid "episode-7" in every document.
// That is what lets a reload match each incoming item to a stored one.
QByteArray feedDocument(int count)
{
    QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                          "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel>"
                          "<title>Harbour Talk</title><link>https://example.org/</link>"
                          "<description>Stories from the coast.</description>";
    for (int index = 0; index < count; ++index) {
        const QByteArray number = QByteArray::number(index);
        // The markup in the description is entity-escaped, so the XML parser hands it over as text
        // instead of seeing a child element.
        document += "<item><title>Episode " + number + "</title><link>https://example.org/episodes/" + number +
                    "</link><guid isPermaLink=\"false\">episode-" + number +
                    "</guid><pubDate>Mon, 01 Jan 2024 10:00:00 GMT</pubDate><description>&lt;p&gt;Notes for episode " +
                    number +
                    ": tides, fog signals and the boats that never came back.&lt;/p&gt;</description>"
                    "<enclosure url=\"https://example.org/media/" +
                    number +
                    ".mp3\" length=\"12345678\" type=\"audio/mpeg\"/><itunes:duration>42:10</itunes:duration>"
                    "<category>Coast</category></item>";
    }
    return document + "</channel></rss>";
}

// The list is taken by value, so sorting leaves the caller's samples in the order they were
// measured. It must not be empty, and an even count yields the upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <class Work>
double timed(Work work)
{
    // The result is in milliseconds with the fraction kept: 2,500,000 ns gives 2.5.
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

bool reloadRatio(const QTemporaryDir& folder, int count)
{
    auto model = NVLLibraryObject::loadLibraryModel();
    // Both branches must have the same type, so a model error is wrapped in a store result. The
    // single check below then covers a failed model load as well as a failed open.
    auto store = model ? PersistentStore::open(folder.filePath(QStringLiteral("bench.sqlite")), *model)
                       : Result<std::shared_ptr<PersistentStore>>(Unexpected(model.error()));
    if (!store) {
        std::fprintf(stderr, "No store: %s\n", qPrintable(store.error().debugDescription()));
        return false;
    }
    ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
    context.setPersistentStore(*store);
    const QByteArray document = feedDocument(count);
    // The first read and its save happen outside the timers, so that even the first timed reload
    // finds its items already in the feed.
    auto existing = NVLFeedXMLReader::feedWithData(document, &context);
    if (!existing || !context.save()) {
        std::fprintf(stderr, "Cannot set up the feed\n");
        return false;
    }
    QList<double> reloads;
    QList<double> reads;
    for (int run = 0; run < Runs; ++run) {
        // The save is inside the timer on both sides, so each figure covers parsing, changing the
        // objects and writing them to the store.
        reloads.append(timed([&] {
            if (!NVLFeedXMLReloader::reloadFromData(**existing, document) || !context.save()) {
                std::fprintf(stderr, "Reload failed\n");
            }
        }));
        // The existing feed is not passed here, only the context, so the items are built anew
        // instead of being matched.
        reads.append(timed([&] {
            if (!NVLFeedXMLReader::feedWithData(document, &context) || !context.save()) {
                std::fprintf(stderr, "Read failed\n");
            }
        }));
    }
    std::printf("reload %.1f ms, read %.1f ms (%d items)\n", median(reloads), median(reads), count);
    // A value below 1 means reloading is the faster side: 50 ms against 200 ms prints 0.250.
    std::printf("ratio reload %.3f\n", median(reloads) / median(reads));
    return true;
}

bool downloadRatio(const QTemporaryDir& folder, int megabytes)
{
    const QString root = folder.filePath(QStringLiteral("served"));
    QDir().mkpath(root);
    {
        // The enclosing block closes the file, and so flushes it, before the server can be asked
        // for it.
        QFile file(root + QStringLiteral("/big.bin"));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        // The buffer can start uninitialized because every pass overwrites all of it: 1,048,576
        // bytes are 262,144 values of four bytes.
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        for (int index = 0; index < megabytes; ++index) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
    }
    QProcess server;
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(NIVOLO_SOURCE_DIR "/scripts/test-http-server.py"), QStringLiteral("0"), root});
    // The script's first line of output carries the port used in the URL below, so nothing can be
    // requested until it arrives. Ten seconds without output, or a process that cannot start, ends
    // this part.
    if (!server.waitForReadyRead(10000)) {
        std::fprintf(stderr, "The HTTP server did not start\n");
        return false;
    }
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/files/big.bin").arg(QString::fromLatin1(server.readLine().trimmed()));
    const QString target = folder.filePath(QStringLiteral("download.bin"));
    QList<double> ours;
    QList<double> curl;
    for (int run = 0; run < Runs; ++run) {
        // The session is created inside the timer, as the start of the curl process is on the
        // other side. Both write to the same target path.
        ours.append(timed([&] {
            HTTPSession session;
            if (!session.downloadToFile(HTTPRequest(QUrl(url)), target)) {
                std::fprintf(stderr, "Download failed\n");
            }
        }));
        curl.append(timed([&] {
            QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url});
        }));
    }
    // The process is ended and waited for here, because destroying a QProcess that is still
    // running prints a warning and blocks until it has gone.
    server.kill();
    server.waitForFinished();
    std::printf("download %.1f ms, curl %.1f ms (%d MB)\n", median(ours), median(curl), megabytes);
    std::printf("ratio download %.3f\n", median(ours) / median(curl));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 200;
    QTemporaryDir folder;
    // The variable is set before the first library call, so whatever reads it later in this
    // process sees a path inside the temporary folder.
    qputenv("NIVOLO_CONTAINER_DIR", folder.filePath(QStringLiteral("container")).toUtf8());
    UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    // Both results are stored before they are combined, so a failed reload part does not keep the
    // download part from running.
    const bool reloaded = reloadRatio(folder, count);
    const bool downloaded = downloadRatio(folder, megabytes);
    return reloaded && downloaded ? 0 : 1;
}
