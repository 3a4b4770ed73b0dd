// A mutation loop over the FTP listing parser, run by hand for a few minutes under the asan preset
// (bash scripts/build.sh asan; build/asan/bench/ftplisting_fuzz/ftplisting_fuzz [ROUNDS] [SEED]):
// every listing format is mutated by byte changes, insertions, cuts and long digit runs, and
// AddressSanitizer and UndefinedBehaviorSanitizer stop at the first fault.
#include "connections/NVFTPExtensions.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray Seeds[] = {
    "total 8\r\ndrwxr-xr-x 2 u g 4096 Mar  3 12:30 folder\r\n-rw-r--r-- 1 u g 589 Jan 5 2019 a b.txt\r\n"
    "lrwxrwxrwx 1 u g 6 Jan 5 2019 www -> public\r\n",
    "+i8388621.48594,m825718503,r,s280,\tdjb.html\r\n+i1,/,\t514\r\n",
    "CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)\r\n"
    "00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)\r\n",
    "04-27-00  09:09PM       <DIR>          licensed\r\n07-18-00  12:05AM               589 readme.htm\r\n",
    "drwxr-xr-x folder 0 Feb 29  2024 marker\n",
};

void mutate(QByteArray& data, QRandomGenerator& random)
{
    static const char inserted[] = " -:;<>\t\r\n0123456789";
    const int edits = random.bounded(1, 8);
    for (int edit = 0; edit < edits; ++edit) {
        const int at = data.isEmpty() ? 0 : random.bounded(int(data.size()));
        switch (random.bounded(4)) {
        case 0:
            if (!data.isEmpty()) {
                data[at] = char(random.bounded(256));
            }
            break;
        case 1:
            data.insert(at, inserted[random.bounded(int(sizeof(inserted) - 1))]);
            break;
        case 2:
            data.remove(at, random.bounded(1, 6));
            break;
        default:
            data.insert(at, QByteArray(random.bounded(1, 40), '9'));
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long rounds = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    QRandomGenerator random(argc > 2 ? quint32(std::atol(argv[2])) : 42u);
    quint64 entries = 0;
    for (long round = 0; round < rounds; ++round) {
        QByteArray data = Seeds[random.bounded(int(std::size(Seeds)))];
        mutate(data, random);
        entries += quint64(NVFTPExtensions::parseDirectoryListing(data).size());
        for (const QByteArray& line : data.split('\n')) {
            NVFTPExtensions::ListingLine parsed;
            NVFTPExtensions::parseListingLine(line.constData(), line.size(), parsed);
        }
    }
    std::printf("%ld listings, %llu entries\n", rounds, static_cast<unsigned long long>(entries));
    return 0;
}
