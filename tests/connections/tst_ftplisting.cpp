/*
 * Feeds fixed text to the FTP listing parsers and the MD5 helper and compares what comes back, so
 * it needs no server. Whole listings go through parseDirectoryListing(), which gives a map per
 * entry, and single lines through parseListingLine(), which fills a ListingLine with positions in
 * the caller's bytes. Expected times are built in UTC by the two helpers at the top; the one for
 * dates without a year depends on the day of the run.
 */
#include "connections/NVFTPExtensions.h"
#include "connections/NVLFileListEntry.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace NVFTPExtensions;

namespace {

// Midnight is the default because a listing line with a year has no clock time: "Jan 5 2019"
// equals utc(2019, 1, 5).
QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// The year a listing without one means: the first from last year on that is less than 350 days ago
// or still to come.
QDateTime guessed(int month, int day, int hour, int minute)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // On 10 February 2026, "Mar 3" tries 2025 first, about 344 days back, and keeps it. On 10
    // March 2026 that date is 372 days back, so 2026 is taken. In late December an early January
    // date moves on to next year.
    for (int year = now.date().year() - 1;; ++year) {
        const QDateTime candidate = utc(year, month, day, hour, minute);
        // 30240000 seconds are 350 times 86400. The comparison is strict, so a date exactly 350
        // days old already moves on a year.
        if (candidate.toSecsSinceEpoch() > now.toSecsSinceEpoch() - 30240000) {
            return candidate;
        }
    }
}

} // namespace

class TestFTPListing final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unixListing()
    {
        // The lines mix CRLF and LF ends. A hex escape takes in every hex digit that follows it,
        // so a letter from a to f right after one would change the byte; here "m", "u", a space,
        // "." or another escape follows.
        const QByteArray listing =
            "total 12\r\n"
            "drwxr-xr-x    2 1001     1001         4096 Mar  3 12:30 folder\r\n"
            "-rw-r--r--    1 1001     1001          589 Jan  5  2019 a name  with spaces.txt\r\n"
            "lrwxrwxrwx    1 1001     1001            6 Jan  5  2019 www -> public\r\n"
            "-rw-r--r--    1 owner    group   12345678901 Dec 31  2020 \xc3\xbcml\xc3\xa4ut \xe2\x9c\x93.mp3\n"
            "drwxr-xr-x folder 0 Feb 29  2024 marker\n";
        const QList<QVariantMap> entries = parseDirectoryListing(listing);
        // Six lines give five entries, as "total 12" is none. The indexes below rely on the
        // listing's order being kept.
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries[0].value(NVLFileListEntry::FileName).toString(), QStringLiteral("folder"));
        QCOMPARE(entries[0].value(NVLFileListEntry::FileType).toString(), NVLFileType::Directory);
        QCOMPARE(entries[0].value(NVLFileListEntry::FileSize).toULongLong(), 4096u);
        QCOMPARE(entries[0].value(NVLFileListEntry::DateModified).toDateTime(), guessed(3, 3, 12, 30));
        // The name is the rest of the line, so its double space survives; splitting at spaces
        // would lose it.
        QCOMPARE(entries[1].value(NVLFileListEntry::FileName).toString(), QStringLiteral("a name  with spaces.txt"));
        QCOMPARE(entries[1].value(NVLFileListEntry::FileType).toString(), NVLFileType::Regular);
        QCOMPARE(entries[1].value(NVLFileListEntry::FileSize).toULongLong(), 589u);
        QCOMPARE(entries[1].value(NVLFileListEntry::DateModified).toDateTime(), utc(2019, 1, 5));
        QCOMPARE(entries[2].value(NVLFileListEntry::FileName).toString(), QStringLiteral("www"));
        // A link counts as a folder, and " -> public" is cut from its name without being reported
        // as a destination.
        QCOMPARE(entries[2].value(NVLFileListEntry::FileType).toString(), NVLFileType::Directory);
        QVERIFY(!entries[2].contains(NVLFileListEntry::LinkDestination));
        QCOMPARE(entries[3].value(NVLFileListEntry::FileName).toString(), QStringLiteral("ümläut ✓.mp3"));
        // The size is over 4294967295, so it fails if it ever passes through 32 bits.
        QCOMPARE(entries[3].value(NVLFileListEntry::FileSize).toULongLong(), 12345678901ull);
        // A six-letter field starting with "f" stands for owner and group.
        QCOMPARE(entries[4].value(NVLFileListEntry::FileName).toString(), QStringLiteral("marker"));
        QCOMPARE(entries[4].value(NVLFileListEntry::DateModified).toDateTime(), utc(2024, 2, 29));
    }

    void lineFormats_data()
    {
        // Each row below must stream its values in this column order and with exactly these types.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<QDateTime>("time");
        // The name starts after the tab; "s280" gives the size and "m825718503" the time in
        // seconds since 1970.
        QTest::newRow("EPLF file") << QByteArray("+i8388621.48594,m825718503,r,s280,\tdjb.html") << true
                                   << QStringLiteral("djb.html") << false << quint64(280)
                                   << QDateTime::fromSecsSinceEpoch(825718503, QTimeZone::utc());
        // The "/" fact makes it a folder, and without an "s" fact the size stays 0.
        QTest::newRow("EPLF folder") << QByteArray("+i8388621.50690,m824255907,/,\t514") << true
                                     << QStringLiteral("514") << true << quint64(0)
                                     << QDateTime::fromSecsSinceEpoch(824255907, QTimeZone::utc());
        // Without a tab no name can be found. The values after false are fillers that
        // lineFormats() doesn't compare.
        QTest::newRow("EPLF without tab")
            << QByteArray("+i1,m2,r,s3,name") << false << QString() << false << quint64(0) << QDateTime();
        // ".DIR;1" marks the folder and is cut from its name; a file loses only ";1". The number
        // after the name is not reported as a size.
        QTest::newRow("VMS folder") << QByteArray("CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)")
                                    << true << QStringLiteral("CORE") << true << quint64(0) << utc(1996, 9, 8, 16, 9);
        QTest::newRow("VMS file") << QByteArray("00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)")
                                  << true << QStringLiteral("00README.TXT") << false << quint64(0)
                                  << utc(1996, 12, 30, 17, 44);
        // An unreadable month refuses the whole line instead of giving an entry without a time.
        QTest::newRow("VMS unknown month") << QByteArray("A.TXT;1  2 30-XYZ-1996 17:44 [S]") << false << QString()
                                           << false << quint64(0) << QDateTime();
        // Year 00 means 2000, and 09:09PM becomes 21:09.
        QTest::newRow("MS-DOS folder") << QByteArray("04-27-00  09:09PM       <DIR>          licensed") << true
                                       << QStringLiteral("licensed") << true << quint64(0) << utc(2000, 4, 27, 21, 9);
        // 12 AM is hour 0, so 12:05AM becomes 00:05.
        QTest::newRow("MS-DOS file") << QByteArray("07-18-00  12:05AM               589 readme.htm") << true
                                     << QStringLiteral("readme.htm") << false << quint64(589) << utc(2000, 7, 18, 0, 5);
        QTest::newRow("MS-DOS cut") << QByteArray("07-18-00  12:05AM") << false << QString() << false << quint64(0)
                                    << QDateTime();
        QTest::newRow("UNIX short time field") << QByteArray("-rw-r--r-- 1 u g 5 Jan 5 1 name") << false << QString()
                                               << false << quint64(0) << QDateTime();
        // Digit runs saturate instead of overflowing.
        QTest::newRow("huge size") << QByteArray("-rw-r--r-- 1 u g 99999999999999999999999999999999 Jan 5 2019 big")
                                   << true << QStringLiteral("big") << false << quint64(100'000'000'000'000'000ULL)
                                   << utc(2019, 1, 5);
        // The first byte looks like a UNIX file line, but nothing may be read past the given
        // length.
        QTest::newRow("one byte") << QByteArray("-") << false << QString() << false << quint64(0) << QDateTime();
        QTest::newRow("unknown") << QByteArray("hello world") << false << QString() << false << quint64(0)
                                 << QDateTime();
    }

    void lineFormats()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        ListingLine parsed;
        QCOMPARE(parseListingLine(line.constData(), line.size(), parsed), accepted);
        if (!accepted) {
            return;
        }
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(quint64, size);
        QFETCH(QDateTime, time);
        // The parser gives an offset and a length into the line, so the line must outlive the
        // result. For "EPLF file" they are 35 and 8.
        QCOMPARE(QString::fromUtf8(line.constData() + parsed.nameOffset, parsed.nameLength), name);
        QCOMPARE(parsed.mayChangeInto, folder);
        QCOMPARE(parsed.size, size);
        QCOMPARE(QDateTime::fromSecsSinceEpoch(parsed.time, QTimeZone::utc()), time);
    }

    void chooserAndDOSTokens()
    {
        // Not UNIX-like and long enough: the token parser, which reads date, time, size or <DIR>, name.
        const QList<QVariantMap> dos = parseDirectoryListing("04-27-00  09:09PM       <DIR>          licensed\r\n"
                                                             "07-18-00  02:05PM               589 readme.htm\r\n"
                                                             "garbage\r\n");
        QCOMPARE(dos.size(), 2);
        QCOMPARE(dos[0].value(NVLFileListEntry::FileType).toString(), NVLFileType::Directory);
        // The size key is missing here, not 0, whereas the UNIX folder above carries its 4096.
        QVERIFY(!dos[0].contains(NVLFileListEntry::FileSize));
        QCOMPARE(dos[1].value(NVLFileListEntry::FileName).toString(), QStringLiteral("readme.htm"));
        QCOMPARE(dos[1].value(NVLFileListEntry::FileType).toString(), NVLFileType::Regular);
        QCOMPARE(dos[1].value(NVLFileListEntry::FileSize).toULongLong(), 589u);
        // EPLF listings take the same way and give nothing there.
        QVERIFY(parseDirectoryListing("+i8388621.48594,m825718503,r,s280,\tdjb.html\r\n").isEmpty());
        QVERIFY(parseDirectoryListing(QByteArray()).isEmpty());
        // The bytes ff and fe never occur in UTF-8, so the entry is dropped rather than shown
        // under a garbled name.
        QVERIFY(parseDirectoryListing("-rw-r--r-- 1 u g 5 Jan 5 2019 \xff\xfe bad\r\n").isEmpty());
        QVERIFY(parseDOSListing("07-18-00 02:05PM \xff").isEmpty());
    }

    // Runs of digits in any field saturate: no overflow (the asan preset checks), the line still read.
    void hugeNumbersStayBounded()
    {
        // Forty digits are far beyond the 20 that an unsigned 64-bit number can hold.
        const QByteArray nines(40, '9');
        const QByteArrayList lines = {"07-18-" + nines + "  " + nines + ":" + nines + "PM  " + nines + " x",
                                      "A.TXT;1  2 " + nines + "-SEP-" + nines + " " + nines + ":" + nines + " [S]",
                                      "-rw-r--r-- 1 u g 5 Jan " + nines + " " + nines + " x"};
        for (const QByteArray& line : lines) {
            ListingLine parsed;
            // Unlike an unknown month name, an absurd number doesn't refuse the line. The
            // resulting time is left unchecked.
            QVERIFY2(parseListingLine(line.constData(), line.size(), parsed), line.constData());
            QVERIFY(parsed.nameLength > 0);
        }
    }

    void md5()
    {
        // Empty input has a digest of its own and must not give an empty result.
        QCOMPARE(MD5Checksum(QByteArray()).toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
        QCOMPARE(MD5Checksum("The quick brown fox jumps over the lazy dog").toHex(),
                 QByteArray("9e107d9d372bb6826bd81d3542a419d6"));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFTPListing)
#include "tst_ftplisting.moc"
