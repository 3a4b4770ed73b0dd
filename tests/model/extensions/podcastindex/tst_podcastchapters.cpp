// Podlove chapters: start times both ways, reading and writing the psc elements, and the
// chapters and pictures taken over from the enclosure probe's results.

#include "PodcastIndexTestSupport.h"

#include "model/extensions/NVLPodcastChapter.h"
#include "model/publishing/NVLPodcastChapterImageUpload.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QStandardPaths>
#include <QTest>

using namespace PodcastIndexTestSupport;

namespace {

// Encodes a single-coloured picture as PNG in memory, so the tests need no picture files. Tests
// that handle several pictures tell them apart by their size alone, such as 10 × 10 against 20 ×
// 20.
QByteArray pngData(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A QImage made from a size starts with uninitialised pixels; filling them keeps the encoded
    // data the same from run to run.
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The CRC of PNG chunks (ISO 3309), for a header edited by hand.
quint32 crc32(const QByteArray& data)
{
    // The register starts with all bits set and is inverted on return. The bits go through lowest
    // first, which is why the polynomial below is in its reflected form and the shifts go right.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast matters where char is signed: 0x86 would otherwise widen to 0xFFFFFF86 and
        // disturb the upper 24 bits of the register.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Builds one entry of the "chapters" list that processChaptersFromFetchedAttributes() takes. The
// two picture keys go in together or not at all, so a chapter without a picture lacks the keys
// instead of carrying empty values.
QVariantMap fetchedChapter(double start, const QString& title, const QByteArray& imageData = {},
                           const QString& imageType = {})
{
    QVariantMap chapter{{QStringLiteral("startTime"), start}, {QStringLiteral("title"), title}};
    if (!imageData.isEmpty()) {
        chapter.insert(QStringLiteral("imageData"), imageData);
        chapter.insert(QStringLiteral("imageType"), imageType);
    }
    return chapter;
}

// Writes the item's chapters into a fresh item element and flattens the result: one line for the
// container, then one for each chapter in document order. Callers can therefore check the sorting
// by line index. Attribute values appear as parsed, so an ampersand in a link stays a plain "&".
QStringList writtenChapters(const NVLFeedItem* item, bool* hasChaptersElement = nullptr)
{
    nvl::XMLElement itemElement = nvl::XMLElement::create(QStringLiteral("item"));
    NVLPodcastChapter::writeChaptersForItem(item, itemElement);
    const QList<nvl::XMLElement> elements = itemElement.elements();
    // The out parameter is optional; a caller that only wants the lines leaves it null.
    if (hasChaptersElement != nullptr) {
        *hasChaptersElement = !elements.isEmpty();
    }
    QStringList lines;
    for (const nvl::XMLElement& chapters : elements) {
        lines.append(chapters.name() + u' ' + attributeList(chapters).join(u' '));
        for (const nvl::XMLElement& chapter : chapters.elements()) {
            lines.append(chapter.name() + u' ' + attributeList(chapter).join(u' '));
        }
    }
    return lines;
}

} // namespace

// Runs NVLPodcastChapter against a real store. The fixture is set up once, while each test
// function, and each data row of one, gets its own store and context from init() and loses them in
// cleanup(). The tests build an item with the shared helper, attach chapters by hand, from XML or
// from probe results, and then look at the objects, at the elements written from them or at the
// picture files on disk.
class TestPodcastChapters : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Filled by init() and emptied by cleanup(), so no object taken from it may be kept from one
    // test to the next.
    std::unique_ptr<nvl::ManagedObjectContext> m_context;

    // Inserts a chapter and attaches it to the item, as chapters are written through their item.
    // Pass a null QString for a chapter without a title; the writing tests use this to get
    // chapters that are left out.
    NVLPodcastChapter* newChapter(NVLFeedItem* item, double start, const QString& title)
    {
        auto* chapter = m_context->insertNewObject<NVLPodcastChapter>(NVLPodcastChapter::entityName());
        chapter->setStartTime(start);
        chapter->setTitle(title);
        item->addPodcastChaptersObject(chapter);
        return chapter;
    }

    // Serves both as the expected place of the picture files and as the folder that cleanup()
    // deletes with everything in it.
    static QString chaptersFolder() { return NVLPodcastChapterImageUpload::chapterImagesFolderURL().toLocalFile(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the fixture's setup, because QStandardPaths hands out its separate test
        // locations only from this call on. A path asked for earlier would lie among the user's
        // own files.
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        // The message expression may be evaluated even when the check passes, so error() is asked
        // for only after a failure.
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    }

    void init()
    {
        auto store = m_fixture.newStore();
        // A failed check returns from init(), so the store is dereferenced below only when there
        // is one.
        QVERIFY(store);
        m_context = LibraryTestFixture::newMainContext(*store);
    }

    // Also runs after a failed test, which makes it the place to undo global changes: a test here
    // may switch the default locale and return early without harm to the next one.
    void cleanup()
    {
        m_context.reset();
        QLocale::setDefault(QLocale::c());
        // Removes the pictures so that a later check for a file cannot be met by one left over
        // from an earlier test.
        QDir(chaptersFolder()).removeRecursively();
    }

    // The parts are counted from the right: "01:02:03.5" is 3600 + 120 + 3.5 = 3723.5, and a lone
    // "75.5" is seconds, which may exceed 59.
    void startTimesRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::newRow("hours") << "01:02:03.5" << 3723.5;
        QTest::newRow("hours, one digit") << "1:02:03.5" << 3723.5;
        QTest::newRow("minutes") << "02:03.25" << 123.25;
        QTest::newRow("seconds alone") << "75.5" << 75.5;
        QTest::newRow("sixty-two and a half") << "62.5" << 62.5;
        // More than three parts make the whole text unreadable and give 0, whereas a bad part
        // among three only counts as 0 itself.
        QTest::newRow("four parts") << "1:2:3:4" << 0.0;
        QTest::newRow("no number") << "start" << 0.0;
        QTest::newRow("unreadable minutes read as 0") << "01:xx:10" << 3610.0;
        // Each part is read up to its first character that is not numeric: 1 × 3600 + 30 × 60 + 15
        // = 5415. The comma row further down ends the same way, at 5 seconds.
        QTest::newRow("leading number of each part") << "1h:30m:15s" << 5415.0;
        QTest::newRow("white space") << " 1: 30" << 90.0;
        QTest::newRow("comma is no decimal point") << "00:05,5" << 5.0;
    }

    // QCOMPARE compares doubles with a relative tolerance, which shrinks to nothing at zero, so
    // the rows expecting 0.0 demand exactly that.
    void startTimesRead()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QCOMPARE(NVLPodcastChapter::startTimeFromString(text), seconds);
    }

    // Hours appear only from 3600 seconds on, and a fraction only when there is one, then with
    // three digits.
    void startTimesWritten_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("one hour") << 3600.0 << "01:00:00";
        QTest::newRow("fraction") << 59.25 << "00:59.250";
        QTest::newRow("hours, minutes, seconds") << 3725.5 << "01:02:05.500";
        QTest::newRow("minutes") << 65.0 << "01:05";
        QTest::newRow("small fraction") << 5.25 << "00:05.250";
        QTest::newRow("three decimals at most") << 1.23456 << "00:01.235";
        // The time has to be rounded to milliseconds before it is split: 59.9996 becomes 60.000
        // and so "01:00". Splitting first would leave a seconds part that rounds up to 60. The
        // next row carries twice, through minutes into hours.
        QTest::newRow("rounding never shows 60 seconds") << 59.9996 << "01:00";
        QTest::newRow("rounding carries into the hour") << 3599.9999 << "01:00:00";
        // Two digits are the least for hours, not the most.
        QTest::newRow("a hundred hours") << 360000.0 << "100:00:00";
        QTest::newRow("milliseconds after an hour") << 3600.44 << "01:00:00.440";
    }

    // The tolerance for reading back is a little above half a millisecond, the largest rounding
    // error: 1.23456 is written as 1.235, which is 0.00044 off.
    void startTimesWritten()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(NVLPodcastChapter::stringFromStartTime(seconds), text);
        // What is written reads back as the same time (to the millisecond).
        QVERIFY(qAbs(NVLPodcastChapter::startTimeFromString(text) - seconds) < 0.0006);
    }

    void startTimesIgnoreTheLocale()
    {
        // German uses a comma as decimal separator, so a conversion that followed the default
        // locale would write "00:05,500". cleanup() restores the C locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(NVLPodcastChapter::stringFromStartTime(5.5), QStringLiteral("00:05.500"));
        QCOMPARE(NVLPodcastChapter::startTimeFromString(QStringLiteral("00:05.5")), 5.5);
    }

    void chaptersReadFromPodloveElements()
    {
        NVLFeedItem* item = newItemOfPodcastFeed(*m_context);
        // Shows that reading adds to the item's chapters and does not replace them.
        newChapter(item, 10, QStringLiteral("Already there"));
        // The "other" prefix is bound to the same namespace address as psc, yet its elements are
        // expected to be passed over: what counts is the prefix, not the address behind it.
        // Chapters lacking a start or a non-empty title are dropped too, as is a psc:chapter
        // outside the container.
        const nvl::XMLElement root = snippetRoot(QStringLiteral(
            "<psc:chapters version='1.2'>"
            "<psc:chapter start='00:01:00' title='Tide tables' href='https://example.org/tides' "
            "image='https://cdn.example.org/tides.png'/>"
            "<psc:chapter start='1:30' title='Birds' href='javascript:alert(1)' image='file:///etc/passwd'/>"
            "<psc:chapter start='00:05:00' title=''/>"
            "<psc:chapter title='No start'/>"
            "<psc:chapter start='00:06:00'/>"
            "<other:chapter start='00:07:00' title='Other prefix'/>"
            "<chapter start='00:08:00' title='No prefix'/>"
            "</psc:chapters>"
            "<psc:chapter start='00:09:00' title='Outside chapters'/>"
            "<other:chapters><other:chapter start='00:10:00' title='Other chapters'/></other:chapters>"));
        for (const nvl::XMLElement& element : root.elements()) {
            NVLPodcastChapter::readChaptersFromElement(element, item);
        }

        // Collecting by title makes the checks independent of the order in which the item returns
        // its chapters, since a QMap lists its keys sorted.
        QMap<QString, NVLPodcastChapter*> byTitle;
        for (NVLPodcastChapter* chapter : item->podcastChapters()) {
            byTitle.insert(chapter->title(), chapter);
        }
        QCOMPARE(byTitle.keys(), (QStringList{QStringLiteral("Already there"), QStringLiteral("Birds"),
                                              QStringLiteral("Tide tables")}));
        const NVLPodcastChapter* tides = byTitle.value(QStringLiteral("Tide tables"));
        QCOMPARE(tides->startTime(), 60.0);
        QCOMPARE(tides->link(), QUrl(QStringLiteral("https://example.org/tides")));
        QCOMPARE(tides->imageURL(), QUrl(QStringLiteral("https://cdn.example.org/tides.png")));
        // A script link and a local picture named by a feed are not kept.
        const NVLPodcastChapter* birds = byTitle.value(QStringLiteral("Birds"));
        QCOMPARE(birds->startTime(), 90.0);
        QVERIFY(birds->link().isEmpty());
        QVERIFY(birds->imageURL().isEmpty());
    }

    void chaptersWrittenByStartTime()
    {
        NVLFeedItem* item = newItemOfPodcastFeed(*m_context);
        // Starts as true so that the check below proves the writer left the item element empty;
        // other tests start from false for the opposite reason.
        bool hasElement = true;
        QVERIFY(writtenChapters(item, &hasElement).isEmpty());
        QVERIFY(!hasElement);

        NVLPodcastChapter* late = newChapter(item, 3725.5, QStringLiteral("Late"));
        late->setLink(QUrl(QStringLiteral("https://example.org/late?a=1&b=2")));
        late->setImageURL(QUrl(QStringLiteral("https://cdn.example.org/late.jpg")));
        newChapter(item, 65, QStringLiteral("Second at 65"));
        newChapter(item, 0, QStringLiteral("Opening"));
        newChapter(item, 65, QStringLiteral("Also at 65"));
        newChapter(item, 30, QString());

        const QStringList lines = writtenChapters(item);
        // The container and four chapters; the untitled one at 30 seconds is left out.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QStringLiteral("psc:chapters version=1.1"));
        QCOMPARE(lines.at(1), QStringLiteral("psc:chapter start=00:00 title=Opening"));
        // The order of two chapters with the same start is left open. The test only asks that both
        // hold the middle places and that neither is written twice.
        QVERIFY(lines.at(2).startsWith(QStringLiteral("psc:chapter start=01:05 title=")));
        QVERIFY(lines.at(3).startsWith(QStringLiteral("psc:chapter start=01:05 title=")));
        QVERIFY(lines.at(2) != lines.at(3));
        QCOMPARE(lines.at(4), QStringLiteral("psc:chapter start=01:02:05.500 title=Late "
                                             "href=https://example.org/late?a=1&b=2 "
                                             "image=https://cdn.example.org/late.jpg"));
    }

    // Differs from an item with no chapters at all, for which not even the container is written.
    void chaptersWithoutTitlesLeaveAnEmptyChaptersElement()
    {
        NVLFeedItem* item = newItemOfPodcastFeed(*m_context);
        newChapter(item, 5, QString());
        newChapter(item, 6, QString());
        bool hasElement = false;
        QCOMPARE(writtenChapters(item, &hasElement), QStringList{QStringLiteral("psc:chapters version=1.1")});
        QVERIFY(hasElement);
    }

    void probedChaptersBecomeChaptersWithPictures()
    {
        NVLFeedItem* item = newItemOfPodcastFeed(*m_context);
        const QByteArray picture = pngData(40, 30);
        // Three cases in one list: no picture, a PNG, and picture data with a type that maps to no
        // known format. The last loses its picture but stays as a chapter, hence the count of
        // three.
        const QVariantMap attributes{
            {QStringLiteral("chapters"),
             QVariantList{fetchedChapter(0, QStringLiteral("Intro")),
                          fetchedChapter(61.5, QStringLiteral("Birds / Waders"), picture, QStringLiteral("image/png")),
                          fetchedChapter(90, QStringLiteral("Unknown picture"), picture,
                                         QStringLiteral("image/x-no-such-type"))}}};
        item->processChaptersFromFetchedAttributes(attributes);
        QCOMPARE(item->podcastChapters().size(), 3);

        QMap<QString, NVLPodcastChapter*> byTitle;
        for (NVLPodcastChapter* chapter : item->podcastChapters()) {
            byTitle.insert(chapter->title(), chapter);
        }
        QVERIFY(byTitle.value(QStringLiteral("Intro"))->imageUpload() == nullptr);
        QVERIFY(byTitle.value(QStringLiteral("Unknown picture"))->imageUpload() == nullptr);

        NVLPodcastChapter* birds = byTitle.value(QStringLiteral("Birds / Waders"));
        QCOMPARE(birds->startTime(), 61.5);
        NVLPodcastChapterImageUpload* upload = birds->imageUpload();
        QVERIFY(upload != nullptr);
        QVERIFY(upload->uploadNextTime());
        // The local name is built from the identifier and the type's suffix, so the slash in the
        // title "Birds / Waders" cannot turn into a folder.
        const QString file = chaptersFolder() + u'/' + birds->identifier() + QStringLiteral(".png");
        QCOMPARE(upload->localFileURL(), QUrl::fromLocalFile(file));
        QVERIFY(QFileInfo::exists(file));
        // The data is kept byte for byte, not encoded again.
        QCOMPARE(birds->cachedImageData(), picture);
        QVERIFY(upload->serverFilename().startsWith(QStringLiteral("Chapter")));
        QVERIFY(upload->serverFilename().endsWith(QStringLiteral(".png")));
        QVERIFY(!upload->serverFilename().contains(u'/'));
        // While the picture waits, the chapter points at where it will be.
        QVERIFY(!upload->serverFileURL().isEmpty());
        QCOMPARE(birds->imageURL(), upload->serverFileURL());
        QVERIFY(writtenChapters(item).join(u'\n').contains(QStringLiteral("image=") +
                                                           upload->serverFileURL().toString(QUrl::FullyEncoded)));
        const QImage loaded = birds->cachedImage().value<QImage>();
        QCOMPARE(loaded.size(), QSize(40, 30));

        // Taken over twice without removing the first set: twice the chapters.
        item->processChaptersFromFetchedAttributes(attributes);
        QCOMPARE(item->podcastChapters().size(), 6);
    }

    void aNewPictureReplacesTheOldUploadAndKeepsItsFile()
    {
        NVLFeedItem* item = newItemOfPodcastFeed(*m_context);
        NVLPodcastChapter* chapter = newChapter(item, 12, QStringLiteral("Curlews"));
        QVERIFY(chapter->updateImageWithData(pngData(10, 10), QStringLiteral("image/png")));
        NVLPodcastChapterImageUpload* first = chapter->imageUpload();
        QVERIFY(chapter->updateImageWithData(pngData(20, 20), QStringLiteral("image/png")));
        QVERIFY(chapter->imageUpload() != first);
        // The replaced upload is looked at before the save, while the pointer can still be used.
        QVERIFY(first->isDeleted());
        QVERIFY(m_context->save());
        // The new picture has the old one's file name; deleting the old upload must not take it.
        const QString file = chapter->imageUpload()->localFileURL().toLocalFile();
        QVERIFY(QFileInfo::exists(file));
        // Dropping the cached picture makes the next call load it from the file; the size of 20 ×
        // 20 then shows that the file holds the second picture.
        chapter->setCachedImage({});
        QCOMPARE(chapter->cachedImage().value<QImage>().size(), QSize(20, 20));
    }

    void picturesOverTheCapsAreRefusedUndecoded()
    {
        NVLFeedItem* item = newItemOfPodcastFeed(*m_context);
        NVLPodcastChapter* chapter = newChapter(item, 12, QStringLiteral("Huge"));
        // A PNG header claiming 100000 × 100000 pixels: refused from its header alone.
        QByteArray header = pngData(1, 1);
        // The width is at bytes 16 to 19 and the height at 20 to 23, highest byte first:
        // 0x000186A0 is 100000.
        header[16] = char(0x00);
        header[17] = char(0x01);
        header[18] = char(0x86);
        header[19] = char(0xA0);
        header[20] = char(0x00);
        header[21] = char(0x01);
        header[22] = char(0x86);
        header[23] = char(0xA0);
        // The checksum covers the chunk type and its data, 4 + 13 = 17 bytes from offset 12, and
        // is stored right behind them at offset 29.
        const quint32 crc = crc32(header.mid(12, 17));
        for (int index = 0; index < 4; ++index) {
            header[29 + index] = char((crc >> (24 - 8 * index)) & 0xFF);
        }
        QBuffer buffer(&header);
        buffer.open(QIODevice::ReadOnly);
        // Makes sure Qt accepts the edited header. With a wrong checksum the picture could be
        // refused as unreadable, and the test would prove nothing about size.
        QCOMPARE(QImageReader(&buffer).size(), QSize(100000, 100000));
        auto refused = chapter->updateImageWithData(header, QStringLiteral("image/png"));
        QVERIFY(!refused);
        QCOMPARE(refused.error().code(), int(NVLPodcastChapter::ImageTooLargeError));
        QVERIFY(chapter->imageUpload() == nullptr);
        QVERIFY(chapter->cachedImageData().isEmpty());

        // A file that grew too large after it was taken over is not decoded either.
        QVERIFY(chapter->updateImageWithData(pngData(4, 4), QStringLiteral("image/png")));
        // Opening for writing only empties the file first, so the oversized header replaces the
        // accepted picture behind the chapter's back.
        QFile file(chapter->imageUpload()->localFileURL().toLocalFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(header);
        file.close();
        chapter->setCachedImage({});
        QVERIFY(!chapter->cachedImage().isValid());
    }
};

// QImage and its readers need no window system, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestPodcastChapters)
#include "tst_podcastchapters.moc"
