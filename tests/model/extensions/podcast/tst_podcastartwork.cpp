// The artwork rules of the podcast attributes on generated pictures, setting artwork from a URL
// and from a local file, the conversion to a compliant copy (read back by ImageMagick's identify),
// and the decoded images the store keeps for the artwork and the feed's icon.

#include "../../LibraryTestFixture.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "text/ImageSourceProperties.h"

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

using nvl::ManagedObjectContext;

namespace {

const QString DataFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/podcast/");
const QString RecoverableKey = NVLPodcastAttributes::ImageErrorIsRecoverableKey;

// A file that cannot be opened gives empty data, so a missing fixture shows up as a failing row
// and not as an error here.
QByteArray fixture(const QString& name)
{
    QFile file(DataFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture of one colour at the resolution; dots per metre are rounded up, so that the
// resolution read back has the given whole number before its fraction.
QImage picture(int width, int height, double dpi, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    // Only ARGB32 gets a translucent colour, so that the alpha channel is really in use in the
    // encoded picture.
    image.fill(format == QImage::Format_ARGB32 ? QColor(200, 40, 40, 120) : QColor(30, 90, 160));
    if (dpi > 0) {
        // 72 DPI is 2834.6 dots per metre. Rounded up to 2835 it reads back as 72.009, which
        // truncates to 72; rounded down to 2834 it would read back as 71.98 and count as 71.
        const int dotsPerMeter = int(std::ceil(dpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
    }
    return image;
}

// The PNG without its resolution chunk (Qt always writes one).
QByteArray withoutResolution(QByteArray data)
{
    const qsizetype at = data.indexOf("pHYs");
    // The chunk begins four bytes before its type, at the length field. The test also covers a PNG
    // without the chunk, where indexOf() gives -1 and the data stays as it is.
    if (at >= 4) {
        // Length (4), type (4), 9 bytes of data, CRC (4).
        data.remove(at - 4, 21);
    }
    return data;
}

// The image is encoded in memory, with the buffer writing straight into the returned array. A
// failed save is not reported, so the caller would see empty or incomplete data.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 40);
    return data;
}

QByteArray jpeg(int width, int height, double dpi = 72)
{
    return encoded(picture(width, height, dpi), "JPEG");
}

// dpi 0: without a resolution.
QByteArray png(int width, int height, double dpi = 72, QImage::Format format = QImage::Format_RGB32)
{
    const QByteArray data = encoded(picture(width, height, dpi, format), "PNG");
    // A dpi of 0 makes picture() leave Qt's default resolution in the image, which the encoder
    // would still write, so the chunk has to be cut out afterwards.
    return dpi > 0 ? data : withoutResolution(data);
}

// A JPEG whose resolution is only in an Exif segment (as cameras write them): Qt's JFIF segment
// taken out, an Exif one with XResolution, YResolution and ResolutionUnit (inch) put in.
QByteArray jpegWithExifResolution(int width, int height, quint32 dpi)
{
    // The JPEG starts out with 72 DPI in its JFIF segment. Any other value read from the result
    // can only come from the Exif segment added below.
    QByteArray data = jpeg(width, height);
    // Exif numbers are written here with the high byte first, to match the "MM" byte order mark:
    // bigEndian(0x011A, 2) gives the bytes 01 1A.
    const auto bigEndian = [](quint32 value, int bytes) {
        QByteArray out;
        for (int index = bytes - 1; index >= 0; --index) {
            out.append(char((value >> (8 * index)) & 0xFF));
        }
        return out;
    };
    // Bytes 0 and 1 are the start marker, so the JFIF segment (FF E0) is expected at offset 2. Its
    // length field counts itself but not the marker, hence the extra 2: a length of 16 removes 18
    // bytes.
    if (quint8(data.at(2)) == 0xFF && quint8(data.at(3)) == 0xE0) {
        data.remove(2, 2 + ((quint8(data.at(4)) << 8) | quint8(data.at(5))));
    }
    // The explicit length is needed because the literal contains a zero byte, at which the plain
    // constructor would stop. The same holds for the "Exif" prefix below.
    QByteArray tiff("MM\0\x2a", 4);
    // The directory begins at offset 8, right after this header, and has three entries of 12 bytes
    // each.
    tiff += bigEndian(8, 4) + bigEndian(3, 2);
    // XResolution is a rational (type 5), too long for the entry itself, so the entry holds an
    // offset from the start of the TIFF data: 8 header + 2 count + 3 * 12 entries + 4
    // next-directory link = 50. YResolution follows 8 bytes later, at 58. Adding an entry would
    // move both offsets by 12.
    tiff += bigEndian(0x011A, 2) + bigEndian(5, 2) + bigEndian(1, 4) + bigEndian(50, 4);
    tiff += bigEndian(0x011B, 2) + bigEndian(5, 2) + bigEndian(1, 4) + bigEndian(58, 4);
    // ResolutionUnit is a 16-bit value (type 3) and is stored in the entry itself. It fills the
    // first two of the four value bytes, so the padding comes after it; 2 means inch.
    tiff += bigEndian(0x0128, 2) + bigEndian(3, 2) + bigEndian(1, 4) + bigEndian(2, 2) + bigEndian(0, 2);
    // The zero says that no further directory follows. Then come the two rationals, each written
    // as dpi / 1, exactly where the offsets 50 and 58 point.
    tiff += bigEndian(0, 4) + bigEndian(dpi, 4) + bigEndian(1, 4) + bigEndian(dpi, 4) + bigEndian(1, 4);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length includes its own two bytes. Here the TIFF data is 66 bytes and the
    // payload 72, so 74 is written. Inserting at 2 puts the segment directly after the start
    // marker.
    data.insert(2, QByteArray("\xFF\xE1", 2) + bigEndian(quint32(payload.size() + 2), 2) + payload);
    return data;
}

// The CRC-32 that PNG uses, computed bit by bit without a table, which is fast enough for the 17
// bytes it is given here.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction turns the lowest bit into a mask: 1 becomes all ones and applies the
            // polynomial, 0 becomes 0 and leaves only the shift.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A small PNG whose header claims the given size: what a hostile file looks like to a reader that
// decodes before it checks.
QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    // The pixel data stays that of a 16 x 16 picture at 72 DPI; only the header is changed, so the
    // array remains tiny whatever size it claims.
    QByteArray data = png(16, 16);
    const auto put = [&data](qsizetype at, quint32 value) {
        for (int index = 0; index < 4; ++index) {
            data[at + index] = char((value >> (24 - 8 * index)) & 0xFF);
        }
    };
    // Signature (8), length (4), "IHDR" (4), then width and height; the CRC covers type and data.
    put(16, width);
    put(20, height);
    // This must come after both sizes are written, since the checksum covers them. The range is 4
    // bytes of type and 13 of data from offset 12, which ends at 29, where the CRC is stored.
    put(29, crc32(data.mid(12, 17)));
    return data;
}

// An empty result means that no identify was found; conversion() then skips its last check.
QString identifyExecutable()
{
    // Debian's ImageMagick; a stand-in named convert elsewhere on the path is no second reader.
    if (QFileInfo(QStringLiteral("/usr/bin/identify")).isExecutable()) {
        return QStringLiteral("/usr/bin/identify");
    }
    return QStandardPaths::findExecutable(QStringLiteral("identify"));
}

} // namespace

class TestPodcastArtwork final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void headerProperties_data();
    void headerProperties();
    void damagedHeadersAreReadSafely();
    void artworkRules_data();
    void artworkRules();
    void artworkFromURL();
    void artworkFromLocalFile_data();
    void artworkFromLocalFile();
    void conversion_data();
    void conversion();
    void conversionRefusesPicturesOverTheCap();
    void decodedImagesFollowTheirData();

private:
    NVLFeed* newPodcastFeed();

    LibraryTestFixture m_library;
    // Declared before the context, so that the context is destroyed first if cleanup() has not
    // already released both.
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
};

void TestPodcastArtwork::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

// Qt Test calls this before every test function and every data row, so each row works on a new
// store and cannot see artwork left by an earlier one.
void TestPodcastArtwork::init()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
}

void TestPodcastArtwork::cleanup()
{
    // The context goes before the store it was created on, the reverse of the order in init().
    m_context.reset();
    m_store.reset();
}

// Gives a feed with the podcast extension switched on. The setting is made before
// updateForFeedExtensions(), and the tests use podcastAttributes() of the feed and its items right
// after this call without switching anything else on.
NVLFeed* TestPodcastArtwork::newPodcastFeed()
{
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    feed->channel()->setLink(QUrl(QStringLiteral("https://show.example/")));
    return feed;
}

// What the headers tell before decoding, which Qt does not: resolution and colour model.
void TestPodcastArtwork::headerProperties_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    // A negative value expects both resolution fields to be unset. Otherwise it is the
    // whole-number part of the resolution in both directions.
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("model");

    const int rgb = int(ImageSourceProperties::ColorModel::RGB);
    QTest::newRow("JPEG, JFIF at 300 DPI")
        << jpeg(40, 30, 300) << ImageSourceProperties::JPEGType << QSize(40, 30) << 300.0 << rgb;
    // jpegWithExifResolution() removes the JFIF segment that said 72, so 300 proves that the Exif
    // entries were read.
    QTest::newRow("JPEG, Exif resolution only")
        << jpegWithExifResolution(40, 30, 300) << ImageSourceProperties::JPEGType << QSize(40, 30) << 300.0 << rgb;
    QTest::newRow("PNG, pHYs per metre") << png(20, 10, 144) << ImageSourceProperties::PNGType << QSize(20, 10) << 144.0
                                         << rgb;
    QTest::newRow("PNG without pHYs") << png(20, 10, 0) << ImageSourceProperties::PNGType << QSize(20, 10) << -1.0
                                      << rgb;
    QTest::newRow("greyscale PNG") << png(8, 8, 0, QImage::Format_Grayscale8) << ImageSourceProperties::PNGType
                                   << QSize(8, 8) << -1.0 << int(ImageSourceProperties::ColorModel::Gray);
    QTest::newRow("indexed PNG counts by its palette")
        << withoutResolution(encoded(picture(8, 8, 0).convertToFormat(QImage::Format_Indexed8), "PNG"))
        << ImageSourceProperties::PNGType << QSize(8, 8) << -1.0 << rgb;
    QTest::newRow("CMYK JPEG without density")
        << fixture(QStringLiteral("cmyk-100x80.jpg")) << ImageSourceProperties::JPEGType << QSize(100, 80) << -1.0
        << int(ImageSourceProperties::ColorModel::CMYK);
    // The claimed size differs from the 16 x 16 pixels that are really there, so decoding could
    // not give this result. The 72 DPI comes from the picture the header was patched into.
    QTest::newRow("size from the header alone")
        << pngClaimingSize(60000, 50000) << ImageSourceProperties::PNGType << QSize(60000, 50000) << 72.0 << rgb;
}

void TestPodcastArtwork::headerProperties()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, type);
    QFETCH(QSize, size);
    QFETCH(double, dpi);
    QFETCH(int, model);
    const auto properties = ImageSourceProperties::propertiesOfImageData(data);
    QVERIFY(properties);
    QCOMPARE(properties->typeIdentifier, type);
    QCOMPARE(properties->size, size);
    QCOMPARE(int(properties->colorModel), model);
    if (dpi < 0) {
        QVERIFY(!properties->dpiWidth && !properties->dpiHeight);
    } else {
        QVERIFY(properties->dpiWidth && properties->dpiHeight);
        // The fraction is dropped because picture() rounds the dots per metre up: 144 DPI is
        // stored as 5670 dots per metre and reads back as 144.018. A plain comparison would fail.
        QCOMPARE(std::trunc(*properties->dpiWidth), dpi);
        QCOMPARE(std::trunc(*properties->dpiHeight), dpi);
    }
}

// Every cut of a header, and headers whose lengths and offsets point past the data, are read
// without reading outside the data (the asan build checks it).
void TestPodcastArtwork::damagedHeadersAreReadSafely()
{
    // The results are not compared, since a damaged header may be accepted or refused. The test
    // only requires that each call returns.
    for (const QByteArray& whole : {jpegWithExifResolution(40, 30, 300), png(20, 10, 144)}) {
        // Length 0 is included, so empty data is covered too. The limit of 400 bytes keeps the
        // loop to the headers, and a shorter file is also tried whole.
        for (qsizetype length = 0; length <= std::min<qsizetype>(whole.size(), 400); ++length) {
            (void)ImageSourceProperties::propertiesOfImageData(whole.left(length));
        }
        // Starting at 2 leaves the JPEG start marker intact, so its damage falls on the segments.
        // In the PNG, offsets 2 to 7 still belong to the signature.
        for (qsizetype at = 2; at < std::min<qsizetype>(whole.size(), 200); ++at) {
            QByteArray damaged = whole;
            // 0xFF makes lengths and offsets very large. In the JPEG, offset 4 is the high byte of
            // the Exif segment's length, so 74 (0x004A) becomes 65354 (0xFF4A), far past the end
            // of the data.
            damaged[at] = char(0xFF);
            (void)ImageSourceProperties::propertiesOfImageData(damaged);
        }
    }
}

void TestPodcastArtwork::artworkRules_data()
{
    QTest::addColumn<QByteArray>("data");
    // 0 expects success. In the rows below, 10001 goes with a wrong size or resolution, 10002 with
    // a wrong colour model, 10003 with unreadable data, and 19999 with two broken rules at once.
    QTest::addColumn<int>("code");
    // -1: no recoverable flag in the error.
    QTest::addColumn<int>("recoverable");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("type");

    const QString wrongSize =
        QStringLiteral("The image is the wrong size. Podcast images must be between 1,400 and 3,000 pixels square.");
    const QString wrongResolution = QStringLiteral("The image resolution is incorrect. Podcast images must be 72 DPI.");
    const QString notRGB = QStringLiteral("The image must be in the RGB colorspace.");
    const QString jpegType = ImageSourceProperties::JPEGType;
    const QString pngType = ImageSourceProperties::PNGType;

    QTest::newRow("1400 JPEG at 72 DPI") << jpeg(1400, 1400) << 0 << -1 << QString() << jpegType;
    QTest::newRow("3000 PNG at 72 DPI") << png(3000, 3000) << 0 << -1 << QString() << pngType;
    QTest::newRow("PNG without resolution") << png(1500, 1500, 0) << 0 << -1 << QString() << pngType;
    QTest::newRow("PNG with transparency is RGB")
        << png(1500, 1500, 72, QImage::Format_ARGB32) << 0 << -1 << QString() << pngType;
    // The flag depends on the direction of the fault. A picture below the minimum is not
    // recoverable, while one that is too large, or not square but with a shorter side of at least
    // 1400, is. Resolution follows the same pattern: 144 DPI is recoverable, 71 is not.
    QTest::newRow("1399 square, too small") << jpeg(1399, 1399) << 10001 << 0 << wrongSize << jpegType;
    QTest::newRow("3001 square, too large") << jpeg(3001, 3001) << 10001 << 1 << wrongSize << jpegType;
    QTest::newRow("2000 x 1500, not square") << jpeg(2000, 1500) << 10001 << 1 << wrongSize << jpegType;
    QTest::newRow("144 DPI") << png(1500, 1500, 144) << 10001 << 1 << wrongResolution << pngType;
    QTest::newRow("300 DPI in Exif") << jpegWithExifResolution(1500, 1500, 300) << 10001 << 1 << wrongResolution
                                     << jpegType;
    // 71.5 DPI is stored as 2815 dots per metre and reads back as 71.501. The row expects this to
    // be cut to 71 and refused, not rounded up to 72.
    QTest::newRow("71.5 DPI counts as 71") << png(1500, 1500, 71.5) << 10001 << 0 << wrongResolution << pngType;
    QTest::newRow("greyscale 3000 PNG") << png(3000, 3000, 72, QImage::Format_Grayscale8) << 10002 << 1 << notRGB
                                        << pngType;
    QTest::newRow("CMYK 1500 JPEG") << fixture(QStringLiteral("cmyk-1500.jpg")) << 10002 << 1 << notRGB << jpegType;
    // One fault that cannot be mended makes the whole error unrecoverable, although CMYK alone is
    // recoverable in the row above. The message then carries no offer to create a compatible
    // version.
    QTest::newRow("CMYK and too small: not recoverable")
        << fixture(QStringLiteral("cmyk-100x80.jpg")) << 19999 << 0
        << QStringLiteral("The image cannot be used with Apple Podcasts.") << jpegType;
    QTest::newRow("too large at 144 DPI: recoverable")
        << jpeg(3100, 3100, 144) << 19999 << 1
        << QStringLiteral("The image cannot be used with Apple Podcasts. Do you want Nivolo to create a compatible "
                          "version of the image?")
        << jpegType;
    // Decoded at four bytes per pixel, this picture would take about 14.4 GB, so the size has to
    // be judged from the header. It is square, at 72 DPI and RGB, which leaves the size as the
    // only broken rule.
    QTest::newRow("huge header, judged without decoding")
        << pngClaimingSize(60000, 60000) << 10001 << 1 << wrongSize << pngType;
    QTest::newRow("not an image") << QByteArray("GIF89a but not really") << 10003 << -1
                                  << QStringLiteral("The data could not be read.") << QString();
}

void TestPodcastArtwork::artworkRules()
{
    QFETCH(QByteArray, data);
    QFETCH(int, code);
    QFETCH(int, recoverable);
    QFETCH(QString, message);
    QFETCH(QString, type);
    // The expected messages contain grouped numbers such as 1,400, which depend on the default
    // locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    NVLPodcastChannelAttributes* attributes = newPodcastFeed()->podcastAttributes();
    QString dataType;
    const auto result = attributes->updateImageFromData(data, &dataType);
    // The type is checked before the result because it is reported for refused pictures too, as
    // long as the format is recognised.
    QCOMPARE(dataType, type);
    if (code == 0) {
        QVERIFY2(result, qPrintable(result ? QString() : result.error().debugDescription()));
        // The data must be kept byte for byte, without being encoded again, and the decoded image
        // must have the size its header gave.
        QCOMPARE(attributes->cachedImageData(), data);
        const QImage image = attributes->cachedImage().value<QImage>();
        QCOMPARE(image.size(), ImageSourceProperties::propertiesOfImageData(data)->size);
        return;
    }
    QVERIFY(!result);
    const nvl::Error& error = result.error();
    QCOMPARE(error.domain(), QStringLiteral("NVLPodcastAttributes"));
    QCOMPARE(error.code(), code);
    QCOMPARE(error.localizedDescription(), message);
    // A missing key also reads as false through toBool(), so rows that expect no flag have to ask
    // contains() instead.
    if (recoverable < 0) {
        QVERIFY(!error.userInfo().contains(RecoverableKey));
    } else {
        QCOMPARE(error.userInfo().value(RecoverableKey).toBool(), recoverable == 1);
    }
    // The rows with this code break exactly two rules each. Every broken rule gets its own line,
    // which starts with a bullet and a no-break space.
    if (code == NVLPodcastAttributes::MultipleImageErrors) {
        const QStringList lines =
            error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString().split(u'\n');
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines) {
            QVERIFY2(line.startsWith(QStringLiteral("\u2022\u00A0")), qPrintable(line));
        }
    }
    // Nothing is stored when a rule fails.
    QVERIFY(attributes->cachedImageData().isEmpty());
    QVERIFY(!attributes->cachedImage().isValid());
}

void TestPodcastArtwork::artworkFromURL()
{
    NVLFeed* feed = newPodcastFeed();
    NVLPodcastChannelAttributes* attributes = feed->podcastAttributes();

    // The extension is judged before the data is looked at.
    auto result = attributes->updateImageFromURL(QUrl(QStringLiteral("https://cdn.example/cover.gif")), jpeg(10, 10));
    QVERIFY(!result);
    // The 10 x 10 JPEG would break the size rule as well, so getting the error about the format
    // shows which check comes first.
    QCOMPARE(result.error().code(), 10003);
    QCOMPARE(result.error().localizedDescription(), QStringLiteral("The image must be a JPG or PNG image."));
    QCOMPARE(result.error().userInfo().value(RecoverableKey), QVariant(true));

    // PNG data under a .jpg address keeps the rules but not the extension; the data stays cached.
    const QByteArray pngData = png(1400, 1400);
    result = attributes->updateImageFromURL(QUrl(QStringLiteral("https://cdn.example/cover.jpg")), pngData);
    QVERIFY(!result);
    QCOMPARE(result.error().code(), 10003);
    QCOMPARE(result.error().localizedDescription(),
             QStringLiteral("The image data does not match the format specified by the file extension (jpg)."));
    // The address is not set although the data was accepted and cached: the two are stored
    // separately, and a mismatch of the extension stops only the address.
    QCOMPARE(attributes->cachedImageData(), pngData);
    QVERIFY(attributes->imageURL().isEmpty());

    // A remote picture replaces an artwork upload.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("local.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngData);
    // Closing writes out the buffered bytes, so that the file is complete when it is read again
    // through its path.
    file.close();
    QVERIFY(attributes->updateImageFromFileURL(QUrl::fromLocalFile(path)));
    // The pointer is taken before the upload is replaced, so that the old object itself can be
    // asked below whether it was deleted.
    NVLPodcastChannelImageUpload* upload = attributes->imageUpload();
    QVERIFY(upload);
    // The upper-case extension must be accepted for JPEG data, and the address must be kept as
    // given, without changing its case.
    const QUrl remote(QStringLiteral("https://cdn.example/Cover.JPG"));
    QVERIFY(attributes->updateImageFromURL(remote, jpeg(1400, 1400)));
    QCOMPARE(attributes->imageURL(), remote);
    QVERIFY(upload->isDeleted());
    QVERIFY(!attributes->imageUpload());
}

void TestPodcastArtwork::artworkFromLocalFile_data()
{
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("recoverable");

    const QString notArtworkType = QStringLiteral("The image must be a JPG or PNG image.");
    const QByteArray valid = jpeg(1400, 1400);
    QTest::newRow("channel: JPEG file") << true << QStringLiteral("art.jpg") << valid << QString() << -1;
    QTest::newRow("item: PNG file") << false << QStringLiteral("art.png") << png(1400, 1400) << QString() << -1;
    // The same file name fault is recoverable for a channel but carries no flag at all for an
    // item, as the next row shows.
    QTest::newRow("channel: gif name, recoverable")
        << true << QStringLiteral("art.gif") << valid << notArtworkType << 1;
    QTest::newRow("item: gif name, no flag") << false << QStringLiteral("art.gif") << valid << notArtworkType << -1;
    QTest::newRow("channel: JPEG data in a .png file")
        << true << QStringLiteral("art.png") << valid
        << QStringLiteral("The image data does not match the format specified by the file extension (png).") << -1;
    // This file breaks two rules, the size and the name. Only the size is reported, so an item's
    // data is judged before its extension, unlike in artworkFromURL(), where a channel's extension
    // comes first.
    QTest::newRow("item: rules before the name")
        << false << QStringLiteral("art.gif") << jpeg(1399, 1399)
        << QStringLiteral("The image is the wrong size. Podcast images must be between 1,400 and 3,000 pixels square.")
        << 0;
}

void TestPodcastArtwork::artworkFromLocalFile()
{
    QFETCH(bool, channel);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, data);
    QFETCH(QString, message);
    QFETCH(int, recoverable);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    NVLFeed* feed = newPodcastFeed();
    // The two branches give different classes, so one is cast to the common base for the
    // conditional to have a single type.
    NVLPodcastAttributes* attributes = channel ? static_cast<NVLPodcastAttributes*>(feed->podcastAttributes())
                                               : feed->addNewItemAsDraft(false)->podcastAttributes();
    QVERIFY(attributes);
    QTemporaryDir folder;
    const QString path = folder.filePath(fileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();

    const auto result = attributes->updateImageFromFileURL(QUrl::fromLocalFile(path));
    // The upload is read by its key because channel and item have different upload classes.
    // Without an upload the variant gives a null pointer and the cast keeps it null, which the
    // failing rows check at the end.
    auto* upload =
        dynamic_cast<NVLFileUpload*>(attributes->value(QStringLiteral("imageUpload")).value<nvl::ManagedObject*>());
    if (message.isEmpty()) {
        QVERIFY2(result, qPrintable(result ? QString() : result.error().debugDescription()));
        QVERIFY(upload);
        QCOMPARE(upload->localFileURL(), QUrl::fromLocalFile(path));
        QVERIFY(upload->uploadNextTime());
        QCOMPARE(upload->entity().name(),
                 channel ? QStringLiteral("PodcastChannelImageUpload") : QStringLiteral("PodcastItemImageUpload"));
        // While the upload is pending, the artwork URL is where the file will be.
        QVERIFY(!attributes->imageURL().isEmpty());
        QCOMPARE(attributes->imageURL(), upload->serverFileURL());
        QCOMPARE(attributes->cachedImage().value<QImage>().size(), QSize(1400, 1400));
        return;
    }
    QVERIFY(!result);
    QCOMPARE(result.error().localizedDescription(), message);
    if (recoverable < 0) {
        QVERIFY(!result.error().userInfo().contains(RecoverableKey));
    } else {
        QCOMPARE(result.error().userInfo().value(RecoverableKey).toBool(), recoverable == 1);
    }
    // A refused file must leave no upload behind, or the picture would still be waiting to be
    // sent.
    QVERIFY(!upload);
}

void TestPodcastArtwork::conversion_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("url");
    // Empty: any safe name.
    QTest::addColumn<QString>("fileName");
    // identify's format, width, height and colour space.
    QTest::addColumn<QString>("identified");

    // The square takes the shorter side, so 3200 x 2000 becomes 2000 x 2000. That is already
    // within 1400 to 3000 and needs no scaling. The extension follows the data, not the address.
    QTest::newRow("PNG data under .jpg becomes .png, cropped square")
        << png(3200, 2000, 300, QImage::Format_ARGB32) << QStringLiteral("https://cdn.example/art/cover.jpg")
        << QStringLiteral("cover.png") << QStringLiteral("PNG 2000 2000 sRGB");
    QTest::newRow("large JPEG keeps .jpg, scaled to 3000")
        << jpeg(3500, 3500, 300) << QStringLiteral("https://cdn.example/art/cover.jpg") << QStringLiteral("cover.jpg")
        << QStringLiteral("JPEG 3000 3000 sRGB");
    // The picture is 1500 pixels square, so the size stays and only the colour space changes. The
    // row also expects the spelling .jpeg to be kept.
    QTest::newRow("CMYK JPEG becomes RGB")
        << fixture(QStringLiteral("cmyk-1500.jpg")) << QStringLiteral("https://cdn.example/cmyk.jpeg")
        << QStringLiteral("cmyk.jpeg") << QStringLiteral("JPEG 1500 1500 sRGB");
    QTest::newRow("greyscale PNG becomes RGB")
        << png(1600, 1600, 72, QImage::Format_Grayscale8) << QStringLiteral("https://cdn.example/grey.png")
        << QStringLiteral("grey.png") << QStringLiteral("PNG 1600 1600 sRGB");
    // %2F is an encoded slash, so the decoded name holds "../" steps, a leading dot and a colon.
    // The exact result is left open; the test checks the folder, the first character and the
    // extension. The 144 DPI gives the conversion something to mend.
    QTest::newRow("remote name made safe")
        << jpeg(1500, 1500, 144) << QStringLiteral("https://cdn.example/a/..%2F..%2F.hidden:name.jpg") << QString()
        << QStringLiteral("JPEG 1500 1500 sRGB");
}

void TestPodcastArtwork::conversion()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QFETCH(QString, identified);

    NVLPodcastItemAttributes* attributes = newPodcastFeed()->addNewItemAsDraft(false)->podcastAttributes();
    // The source breaks a rule that the conversion mends.
    const auto before = attributes->updateImageFromData(data);
    QVERIFY(!before);
    // Without this check a row whose source already kept the rules would pass without proving
    // anything about the conversion.
    QVERIFY(before.error().userInfo().value(RecoverableKey).toBool());

    const auto converted = attributes->convertImageFromURL(QUrl(url), data);
    QVERIFY2(converted, qPrintable(converted ? QString() : converted.error().debugDescription()));
    NVLPodcastItemImageUpload* upload = attributes->imageUpload();
    QVERIFY(upload);
    const QString path = upload->localFileURL().toLocalFile();
    // Each attributes object has a folder of its own, named by its identifier, so copies with
    // equal file names do not collide between items. Comparing absolute paths also catches a name
    // that climbs out of that folder.
    const QString folder =
        QDir(NVLPodcastAttributes::convertedImageFolderURL().toLocalFile()).filePath(attributes->identifier());
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
    if (fileName.isEmpty()) {
        // A name made safe: no hidden file, nothing outside the folder.
        QVERIFY2(!QFileInfo(path).fileName().startsWith(u'.'), qPrintable(path));
        QVERIFY2(path.endsWith(QStringLiteral(".jpg")), qPrintable(path));
    } else {
        QCOMPARE(QFileInfo(path).fileName(), fileName);
    }
    // The copy keeps the rules.
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The copy goes through the same method that refused the source, so size, resolution and
    // colour model are all judged again.
    QVERIFY(attributes->updateImageFromData(copy.readAll()));

    const QString identify = identifyExecutable();
    // Skipping comes last on purpose: by now the upload, the path and the rules have been checked
    // even where ImageMagick is missing.
    if (identify.isEmpty()) {
        QSKIP("ImageMagick's identify (Debian package imagemagick) is not installed");
    }
    QProcess process;
    // The arguments go to the program as a list without a shell, so the percent signs, brackets
    // and spaces need no quoting.
    process.start(identify, {QStringLiteral("-format"), QStringLiteral("%m %w %h %[colorspace]"), path});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), identified);
}

// The same header gives a recoverable size error in artworkRules(), but converting would mean
// decoding the picture, so here it is refused with the code for unreadable data. No upload may be
// left behind.
void TestPodcastArtwork::conversionRefusesPicturesOverTheCap()
{
    NVLPodcastItemAttributes* attributes = newPodcastFeed()->addNewItemAsDraft(false)->podcastAttributes();
    const auto result = attributes->convertImageFromURL(QUrl(QStringLiteral("https://cdn.example/huge.png")),
                                                        pngClaimingSize(60000, 60000));
    QVERIFY(!result);
    QCOMPARE(result.error().code(), 10003);
    QCOMPARE(result.error().localizedDescription(), QStringLiteral("The image is too large to be read."));
    QVERIFY(!attributes->imageUpload());
}

// The transient images are decoded from their data on first use and again after it changes.
void TestPodcastArtwork::decodedImagesFollowTheirData()
{
    NVLFeed* feed = newPodcastFeed();
    NVLPodcastChannelAttributes* attributes = feed->podcastAttributes();
    QVERIFY(!attributes->cachedImage().isValid());
    // Setting the data directly applies no artwork rules, so small pictures will do. The two sizes
    // differ in both directions, so an image kept from the earlier data would be noticed.
    attributes->setCachedImageData(png(30, 20));
    QCOMPARE(attributes->cachedImage().value<QImage>().size(), QSize(30, 20));
    // Reading by key must give the same decoded image as the method.
    QCOMPARE(attributes->value(QStringLiteral("cachedImage")).value<QImage>().size(), QSize(30, 20));
    attributes->setCachedImageData(png(10, 40));
    QCOMPARE(attributes->cachedImage().value<QImage>().size(), QSize(10, 40));
    attributes->setCachedImageData(QByteArray("not a picture"));
    // Data that cannot be decoded gives an invalid value, and the image decoded before must not
    // remain.
    QVERIFY(!attributes->cachedImage().isValid());

    NVLFeedSettings* settings = feed->settings();
    // The feed's icon behaves the same way: no value before there is data, then the decoded
    // picture both by key and through cachedIconImage().
    QVERIFY(!settings->value(QStringLiteral("cachedIcon")).isValid());
    settings->setCachedIconData(png(16, 16));
    QCOMPARE(settings->value(QStringLiteral("cachedIcon")).value<QImage>().size(), QSize(16, 16));
    QCOMPARE(settings->cachedIconImage().size(), QSize(16, 16));
}

QTEST_MAIN(TestPodcastArtwork)
#include "tst_podcastartwork.moc"
