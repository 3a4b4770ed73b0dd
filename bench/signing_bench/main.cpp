// Signing update files: Ed25519 over a whole file (two hashing passes) against `openssl dgst
// -sha512` of the same file, and DSA (SHA-1 of the file, then one signature) against `openssl dgst
// -sha1`, each the median of five runs. While signing, a sampler reads RssAnon of this process every
// 10 ms; the largest value shows that the file is never held in memory.
//
// Usage: signing_bench [size in MB, default 512]. Prints "ratio ed25519 VALUE", "ratio dsa VALUE"
// and "memory peak-anon-mb VALUE".

#include "platform/crypto/DSASignature.h"
#include "platform/crypto/Ed25519.h"
#include "platform/crypto/StreamedDigest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Writes one file of pseudo-random data into a temporary folder, then times five rounds over it.
// In a round both signers run under a memory sampler, which is stopped before the two openssl
// digests are timed. Each piece of work passes through milliseconds(), which reports a failure as
// -1, and main looks for negative times before it takes any median. The two ratios therefore come
// from complete sets of runs.
const QString DSAKeyPath = QStringLiteral(NIVOLO_SOURCE_DIR "/tests/data/crypto/dsa-private.pem");
constexpr int Rounds = 5;

// The kernel gives the figure in kB, so "RssAnon: 20480 kB" is cut after the label, trimmed, split
// at the space and divided by 1024 to give 20. A missing file or line gives 0, which can never
// raise the peak.
double anonymousResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) {
            return line.mid(8).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Samples RssAnon every 10 ms while it lives and keeps the largest value.
class AnonymousMemorySampler final {
public:
    AnonymousMemorySampler()
        : m_thread([this] {
              while (!m_stop.load()) {
                  const double now = anonymousResidentMegabytes();
                  double peak = m_peak.load();
                  // A failed exchange reloads peak with the stored value, so the loop ends once
                  // now is stored or is no longer larger.
                  while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }
    ~AnonymousMemorySampler() { stop(); }
    // Joining before the load means the last sample is included, at the cost of waiting out a
    // sleep of about 10 ms. The joinable test lets the destructor call this again after main has
    // done so.
    double stop()
    {
        m_stop.store(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_peak.load();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_peak{0};
    // Declared last because members are initialised in order: the thread starts reading m_stop and
    // m_peak at once, so both must already exist.
    std::thread m_thread;
};

// Sorts its own copy, so the caller's list keeps its order. The list must not be empty; five
// values give index 2, the middle one.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool writeUpdateFile(const QString& path, qint64 megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // The state must not start at zero, since the shifts and XORs would then give zero for ever.
    // It carries over from block to block, so the blocks differ, while the fixed start repeats the
    // same file on every run.
    quint32 state = 2463534242u;
    for (qint64 index = 0; index < megabytes; ++index) {
        for (qsizetype offset = 0; offset < block.size(); offset += 4) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            std::memcpy(block.data() + offset, &state, 4);
        }
        if (file.write(block) != block.size()) {
            return false;
        }
    }
    return true;
}

double milliseconds(const std::function<bool()>& work)
{
    QElapsedTimer timer;
    timer.start();
    if (!work()) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// The time measured around this includes starting the process. There is no time limit, and a
// failed start or a nonzero exit code counts as failure.
bool runOpenSSL(const QString& openssl, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(openssl, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Text that is not a number converts to 0, which the size check below rejects.
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    QTemporaryDir directory;
    if (openssl.isEmpty() || !directory.isValid() || megabytes <= 0) {
        err << "needs the openssl command, a temporary folder and a positive size\n";
        return 1;
    }
    const QString path = directory.filePath(QStringLiteral("update.bin"));
    if (!writeUpdateFile(path, megabytes)) {
        err << "cannot write " << path << "\n";
        return 1;
    }

    const QByteArray seed = QByteArray::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    auto pair = nvl::Ed25519::keyPairFromSeed(nvl::SecretBytes::fromBytes(seed.constData(), std::size_t(seed.size())));
    if (!pair) {
        err << pair.error().debugDescription() << "\n";
        return 1;
    }
    const auto signEd25519 = [&] {
        return nvl::Ed25519::signFile(path, pair->expandedSecretKey, pair->publicKey).has_value();
    };
    const auto signDSA = [&] {
        // A failed digest skips the signature and makes the whole run count as failed.
        auto digest = nvl::StreamedDigest::ofFile(nvl::StreamedDigest::Algorithm::SHA1, path);
        return digest && nvl::DSASignature::signSHA1(*digest, DSAKeyPath).has_value();
    };

    // One pass of each first, so that every timed run reads the file from the page cache.
    runOpenSSL(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha512"), path});
    QList<double> ed25519Times, sha512Times, dsaTimes, sha1Times;
    double peakAnonymous = 0;
    for (int round = 0; round < Rounds; ++round) {
        AnonymousMemorySampler sampler;
        ed25519Times.append(milliseconds(signEd25519));
        dsaTimes.append(milliseconds(signDSA));
        peakAnonymous = std::max(peakAnonymous, sampler.stop());
        sha512Times.append(milliseconds([&] {
            return runOpenSSL(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha512"), path});
        }));
        sha1Times.append(milliseconds([&] {
            return runOpenSSL(openssl, {QStringLiteral("dgst"), QStringLiteral("-sha1"), path});
        }));
    }
    // A -1 would sort to the front and shift the median unnoticed, so one failed run ends the
    // benchmark without ratios.
    for (const QList<double>* times : {&ed25519Times, &dsaTimes, &sha512Times, &sha1Times}) {
        if (std::any_of(times->begin(), times->end(), [](double value) { return value < 0; })) {
            err << "a signing or openssl run failed\n";
            return 1;
        }
    }

    out << "file: " << megabytes << " MB\n";
    out << "ed25519: " << median(ed25519Times) << " ms, openssl dgst -sha512 " << median(sha512Times) << " ms\n";
    out << "dsa: " << median(dsaTimes) << " ms, openssl dgst -sha1 " << median(sha1Times) << " ms\n";
    out << "ratio ed25519 " << median(ed25519Times) / median(sha512Times) << "\n";
    out << "ratio dsa " << median(dsaTimes) / median(sha1Times) << "\n";
    out << "memory peak-anon-mb " << peakAnonymous << "\n";
    return 0;
}
