/*
 * Checks the media metadata reader on short audio files that ffmpeg makes once, before the first
 * test. For intact files ffprobe supplies the expected duration, tags and chapters; links and
 * pictures come from an ID3 tag that the fixtures assemble byte by byte. Further tests hand the
 * reader damaged bytes, plain text, a missing file, other protocols and a cancelled request. Tests
 * that need files of their own write them under new names, so the generated ones stay unchanged
 * for the rest.
 */
#include "MediaFixtures.h"

#include "platform/media/MediaMetadataReader.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

class TestMediaMetadata final : public QObject {
    Q_OBJECT

private:
    // Created together with the test object and removed with its contents when that object is
    // destroyed. Creation can fail, hence the isValid() check before anything is written.
    QTemporaryDir m_folder;

    QString path(const QString& name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!MediaFixtures::haveTools()) {
            QSKIP("ffmpeg and ffprobe are not installed (scripts/install-deps.sh installs them)");
        }
        QVERIFY(m_folder.isValid());
        const QDir folder(m_folder.path());
        QVERIFY(MediaFixtures::makeTaggedAudio(folder, QStringLiteral("tagged.mp3"), QStringLiteral("libmp3lame")));
        QVERIFY(MediaFixtures::makeTaggedAudio(folder, QStringLiteral("tagged.m4a"), QStringLiteral("aac")));
        // Made without any tag, so that the tag id3ChapterLinksAndPictures puts in front is the
        // only source of title and chapters.
        QVERIFY(
            MediaFixtures::makeTaggedAudio(folder, QStringLiteral("bare.mp3"), QStringLiteral("libmp3lame"), false));
    }

    void agreesWithFFprobe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mp3") << QStringLiteral("tagged.mp3");
        QTest::newRow("m4a") << QStringLiteral("tagged.m4a");
    }

    // Takes ffprobe's answer as the reference, since duration and chapter times depend on the
    // encoder and cannot all be written down as constants.
    void agreesWithFFprobe()
    {
        QFETCH(QString, name);
        const QJsonObject reference = MediaFixtures::probe(path(name));
        QVERIFY(!reference.isEmpty());
        auto metadata = MediaMetadataReader::read(QUrl::fromLocalFile(path(name)));
        QVERIFY2(metadata, metadata ? "" : qPrintable(metadata.error().debugDescription()));

        const QJsonObject format = reference.value(QStringLiteral("format")).toObject();
        QCOMPARE(metadata->duration, format.value(QStringLiteral("duration")).toString().toDouble());
        const QJsonObject tags = format.value(QStringLiteral("tags")).toObject();
        QCOMPARE(metadata->title, tags.value(QStringLiteral("title")).toString());
        QCOMPARE(metadata->artist, tags.value(QStringLiteral("artist")).toString());
        // Two empty titles would also agree with each other, so the text the fixture wrote is
        // checked as well.
        QCOMPARE(metadata->title, QStringLiteral("Test Episode"));
        QVERIFY(!metadata->hasVideo);

        const QJsonArray chapters = reference.value(QStringLiteral("chapters")).toArray();
        // Must come before the loop, which counts by ffprobe's chapters but also indexes the
        // reader's list. The fixed count of 2 below keeps the loop from passing on two empty
        // lists.
        QCOMPARE(metadata->chapters.size(), chapters.size());
        QCOMPARE(chapters.size(), 2);
        for (qsizetype index = 0; index < chapters.size(); ++index) {
            const QJsonObject chapter = chapters[index].toObject();
            QCOMPARE(metadata->chapters[index].startTime,
                     chapter.value(QStringLiteral("start_time")).toString().toDouble());
            QCOMPARE(metadata->chapters[index].title,
                     chapter.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString());
        }
    }

    void id3ChapterLinksAndPictures()
    {
        QFile bare(path(QStringLiteral("bare.mp3")));
        QVERIFY(bare.open(QIODevice::ReadOnly));
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
        // Start and end are in milliseconds, followed by title, link, picture and picture type.
        // The empty fields of the second chapter produce no frames at all, so its link and picture
        // must read as empty.
        const QByteArray tag = MediaFixtures::id3ChapterTag({
            {0, 2000, "Intro", "https://example.com/intro", png, "image/png"},
            {2000, 5000, "Main Part", {}, {}, {}},
        });
        QFile chaptered(path(QStringLiteral("chaptered.mp3")));
        QVERIFY(chaptered.open(QIODevice::WriteOnly));
        // An ID3v2 tag belongs in front of the audio data. Closing the file afterwards flushes it,
        // which is needed because the reader opens it anew by its name.
        chaptered.write(tag + bare.readAll());
        chaptered.close();

        MediaReadOptions options;
        // Chapter pictures are read only on request; the second read below, with default options,
        // must return none.
        options.readChapterPictures = true;
        auto metadata = MediaMetadataReader::read(QUrl::fromLocalFile(chaptered.fileName()), options);
        QVERIFY2(metadata, metadata ? "" : qPrintable(metadata.error().debugDescription()));
        QCOMPARE(metadata->title, QStringLiteral("Tagged Episode"));
        QCOMPARE(metadata->chapters.size(), 2);
        QCOMPARE(metadata->chapters[0].title, QStringLiteral("Intro"));
        QCOMPARE(metadata->chapters[0].link, QStringLiteral("https://example.com/intro"));
        QCOMPARE(metadata->chapters[0].picture.data, png);
        QCOMPARE(metadata->chapters[0].picture.type, QStringLiteral("image/png"));
        // The tag says 2000 milliseconds, while the reader reports seconds.
        QCOMPARE(metadata->chapters[1].startTime, 2.0);
        QVERIFY(metadata->chapters[1].link.isEmpty());
        QVERIFY(metadata->chapters[1].picture.isEmpty());

        // Without pictures asked for, the links still come.
        auto withoutPictures = MediaMetadataReader::read(QUrl::fromLocalFile(chaptered.fileName()));
        QVERIFY(withoutPictures);
        QCOMPARE(withoutPictures->chapters[0].link, QStringLiteral("https://example.com/intro"));
        QVERIFY(withoutPictures->chapters[0].picture.isEmpty());
    }

    // Cut and scrambled media never crash the reader: it answers with metadata or an error.
    void damagedMedia_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mp3") << QStringLiteral("tagged.mp3");
        QTest::newRow("m4a") << QStringLiteral("tagged.m4a");
    }

    // Expects no particular metadata. The reader has to return from each variant, and if it
    // reports an error, that error must belong to its own domain.
    void damagedMedia()
    {
        QFETCH(QString, name);
        QFile original(path(name));
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        // The fixed seed yields the same sequence on every run, so a failure can be repeated with
        // the same input file.
        QRandomGenerator random(42);
        QList<QByteArray> variants;
        // Cuts range from an empty file over a few header bytes to one that lacks only its end.
        // For 30000 bytes, the last two lengths are 10000 and 29900.
        for (qsizetype length : {qsizetype(0), qsizetype(4), qsizetype(10), qsizetype(64), qsizetype(300),
                                 bytes.size() / 3, bytes.size() - 100}) {
            variants.append(bytes.left(length));
        }
        for (int round = 0; round < 20; ++round) {
            QByteArray scrambled = bytes;
            // Positions can repeat and a new value can equal the old one, so at most 50 bytes
            // change. With the 7 cuts, the 20 rounds give 27 variants per row.
            for (int flip = 0; flip < 50; ++flip) {
                scrambled[random.bounded(qsizetype(scrambled.size()))] = char(random.bounded(256));
            }
            variants.append(scrambled);
        }
        const QString damagedPath = path(QStringLiteral("damaged-") + name);
        for (const QByteArray& variant : variants) {
            QFile damaged(damagedPath);
            // All variants use the same path one after the other; truncating keeps the tail of a
            // longer one from staying behind a shorter one.
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write(variant);
            damaged.close();
            MediaReadOptions options;
            // Both options are switched on so that the damaged bytes also reach the work they ask
            // for.
            options.preciseDuration = true;
            options.readChapterPictures = true;
            auto metadata = MediaMetadataReader::read(QUrl::fromLocalFile(damagedPath), options);
            if (!metadata) {
                QCOMPARE(metadata.error().domain(), MediaMetadataReader::errorDomain);
            }
        }
    }

    void refusals()
    {
        QFile text(path(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just some words, no media here\n");
        text.close();
        // A file that is no media and a file that does not exist give the same code, so a caller
        // cannot tell the two apart by it.
        auto notMedia = MediaMetadataReader::read(QUrl::fromLocalFile(text.fileName()));
        QVERIFY(!notMedia);
        QCOMPARE(notMedia.error().code(), int(MediaMetadataReader::OpenFailed));

        auto missing = MediaMetadataReader::read(QUrl::fromLocalFile(path(QStringLiteral("missing.mp3"))));
        QVERIFY(!missing);
        QCOMPARE(missing.error().code(), int(MediaMetadataReader::OpenFailed));

        // Only the whitelisted protocols: no ftp, no pipes or concatenations smuggled in.
        for (const QString& address : {QStringLiteral("ftp://127.0.0.1/a.mp3"), QStringLiteral("concat:/etc/passwd")}) {
            auto refused = MediaMetadataReader::read(QUrl(address));
            QVERIFY(!refused);
        }

        // The flag is set before reading starts and the file is intact, so only the flag can
        // explain the failure. The options hold just a pointer to it, so it has to outlive the
        // call.
        const std::atomic<bool> cancelled{true};
        MediaReadOptions options;
        options.cancelled = &cancelled;
        auto stopped = MediaMetadataReader::read(QUrl::fromLocalFile(path(QStringLiteral("tagged.mp3"))), options);
        QVERIFY(!stopped);
        // Being cancelled arrives as an error too; isCancellation() is what sets it apart from a
        // real failure.
        QVERIFY(stopped.error().isCancellation());
    }
};

QTEST_GUILESS_MAIN(TestMediaMetadata)
#include "tst_mediametadata.moc"
