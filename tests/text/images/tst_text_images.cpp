/*
 * Checks the image helpers on small pictures drawn in memory: fitting a size into a maximum,
 * resizing, cropping to a square, tinting and adding an alias badge. Two functions paint sources
 * whose pixels reveal where they came from, and the tests read pixels of the results back. A slot
 * ending in _data fills the table that QtTest feeds, row by row, to the slot of the same name
 * without that ending. Cache keys tell whether a call handed back the image it was given or drew a
 * new one.
 */
#include "text/ImageExtensions.h"
#include "text/TextAssets.h"

#include <QPainter>
#include <QTest>

using namespace ImageExtensions;

namespace {

// Every pixel tells its own position, so a crop can be checked against its source.
QImage positionImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Red and green hold the low bytes of x and y; blue holds the next bits, x above y.
            // Pixel (260, 10) becomes red 4, green 10, blue 16, so positions stay distinct up to
            // 4096 by 4096.
            image.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
        }
    }
    return image;
}

// Red on the left half, blue on the right.
QImage halvesImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    // Subtracting the halved width gives blue the spare column of an odd width: 5 pixels split
    // into 2 red and 3 blue.
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

} // namespace

class TestTextImages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fittingSizes_data();
    void fittingSizes();
    void resizing_data();
    void resizing();
    void resizingAnswersTheSameImage();
    void croppingToSquare_data();
    void croppingToSquare();
    void croppingANullImage();
    void tintingKeepsTransparency();
    void aliasBadge();
};

void TestTextImages::fittingSizes_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QSizeF>("maximum");
    QTest::addColumn<QSizeF>("expected");

    QTest::newRow("wide") << QSizeF(300, 100) << QSizeF(100, 100) << QSizeF(100, 33);
    QTest::newRow("tall") << QSizeF(100, 300) << QSizeF(100, 100) << QSizeF(33, 100);
    QTest::newRow("within") << QSizeF(50, 40) << QSizeF(100, 100) << QSizeF(50, 40);
    // Fitting the width alone gives 100 by 75, still too tall; fitting that height scales by 2/3
    // to 66.7 by 50, and the fraction is dropped.
    QTest::newRow("width first, then height") << QSizeF(200, 150) << QSizeF(100, 50) << QSizeF(66, 50);
    QTest::newRow("height first, then width") << QSizeF(150, 200) << QSizeF(50, 100) << QSizeF(50, 66);
    QTest::newRow("fractions rounded down") << QSizeF(50.7, 40.2) << QSizeF(100, 100) << QSizeF(50, 40);
}

void TestTextImages::fittingSizes()
{
    QFETCH(QSizeF, size);
    QFETCH(QSizeF, maximum);
    QFETCH(QSizeF, expected);
    QCOMPARE(sizeForImageWithSize(size, maximum, false), expected);
    // The factor never exceeds 1, so scaling up changes nothing here.
    QCOMPARE(sizeForImageWithSize(size, maximum, true), expected);
    // An image has whole pixels, so 50.7 by 40.2 becomes 51 by 40 here. The comparison therefore
    // starts from the rounded size, not from the expected column.
    QCOMPARE(imageSizeWithMaxSize(QImage(size.toSize(), QImage::Format_ARGB32), maximum),
             sizeForImageWithSize(QSizeF(size.toSize()), maximum, true));
}

void TestTextImages::resizing_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSizeF>("maximum");
    QTest::addColumn<qreal>("scaleFactor");
    QTest::addColumn<bool>("allowScalingUp");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("into maximum") << QSize(400, 200) << QSizeF(100, 100) << 0.0 << false << QSize(100, 50);
    // The maximum becomes 200 by 200, so 400 by 200 is halved to fit it.
    QTest::newRow("scale factor 2 doubles the maximum")
        << QSize(400, 200) << QSizeF(100, 100) << 2.0 << false << QSize(200, 100);
    QTest::newRow("scale factor 0.5 halves it") << QSize(400, 200) << QSizeF(100, 100) << 0.5 << false << QSize(50, 25);
    QTest::newRow("within, scaling up allowed still redraws")
        << QSize(50, 40) << QSizeF(100, 100) << 0.0 << true << QSize(50, 40);
}

void TestTextImages::resizing()
{
    // The rows with scale factor 0 expect the sizes of a screen factor of 1, so that is settled
    // first.
    QCOMPARE(mainScreenScaleFactor(), 1.0);
    QFETCH(QSize, source);
    QFETCH(QSizeF, maximum);
    QFETCH(qreal, scaleFactor);
    QFETCH(bool, allowScalingUp);
    QFETCH(QSize, expected);

    const QImage image = halvesImage(source.width(), source.height());
    const QImage resized = resizedImageWithMaxSize(image, maximum, scaleFactor, allowScalingUp);
    // Copies of a QImage share their cache key, so a different key shows a newly drawn image, even
    // where the size stays 50 by 40.
    QVERIFY(resized.cacheKey() != image.cacheKey());
    QCOMPARE(resized.size(), expected);
    // The samples lie near the outer edges because scaling may blend red and blue in the middle.
    QCOMPARE(resized.pixelColor(2, expected.height() / 2), QColor(Qt::red));
    QCOMPARE(resized.pixelColor(expected.width() - 3, expected.height() / 2), QColor(Qt::blue));
    QCOMPARE(image.size(), source);
}

// Equal cache keys show that no new picture was drawn: for a zero maximum, a larger one and an
// exact fit. The last case would shrink 1000 by 1 a hundredfold, leaving a height of 0 after
// rounding down, so the source size is expected back.
void TestTextImages::resizingAnswersTheSameImage()
{
    const QImage image = halvesImage(80, 60);
    QCOMPARE(resizedImageWithMaxSize(image, QSizeF(0, 0)).cacheKey(), image.cacheKey());
    QCOMPARE(resizedImageWithMaxSize(image, QSizeF(100, 100)).cacheKey(), image.cacheKey());
    QCOMPARE(resizedImageWithMaxSize(image, QSizeF(80, 60), 1).cacheKey(), image.cacheKey());
    // A maximum that leaves nothing of the picture.
    QCOMPARE(resizedImageWithMaxSize(QImage(1000, 1, QImage::Format_ARGB32), QSizeF(10, 10)).size(), QSize(1000, 1));
}

void TestTextImages::croppingToSquare_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<bool>("centeredY");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<int>("side");

    // The origin is half the surplus of the longer side: (300 - 200) / 2 = 50.
    QTest::newRow("wide") << QSize(300, 200) << true << QPoint(50, 0) << 200;
    QTest::newRow("tall, centred") << QSize(200, 300) << true << QPoint(0, 50) << 200;
    QTest::newRow("tall, from the top") << QSize(200, 300) << false << QPoint(0, 0) << 200;
    QTest::newRow("square") << QSize(120, 120) << true << QPoint(0, 0) << 120;
}

void TestTextImages::croppingToSquare()
{
    QFETCH(QSize, source);
    QFETCH(bool, centeredY);
    QFETCH(QPoint, origin);
    QFETCH(int, side);

    QImage image = positionImage(source.width(), source.height());
    image.setDevicePixelRatio(2.0);
    const QImage square = imageCroppedToSquareWithCenteredY(image, centeredY);
    QCOMPARE(square.size(), QSize(side, side));
    // This equals the pixel size only if the result has a device pixel ratio of 1, although the
    // source was given 2.
    QCOMPARE(square.deviceIndependentSize(), QSizeF(side, side));
    for (const QPoint& corner : {QPoint(0, 0), QPoint(side - 1, side - 1), QPoint(side - 1, 0)}) {
        QCOMPARE(square.pixel(corner), image.pixel(origin + corner));
    }
    if (centeredY) {
        QCOMPARE(imageCroppedToSquare(image), square);
    }
}

void TestTextImages::croppingANullImage()
{
    // The expected warning must be registered before the call, and QtTest fails the test if it
    // does not arrive.
    QTest::ignoreMessage(QtWarningMsg, "Couldn't create CG image in imageCroppedToSquareWithCenteredY");
    QVERIFY(imageCroppedToSquare(QImage()).isNull());
}

void TestTextImages::tintingKeepsTransparency()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Source mode stores colour and alpha as given instead of blending them. The columns become
    // opaque blue (0-19), half-transparent green (20-29) and untouched transparent (30-39), each
    // sampled once below.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, 20, 20, QColor(0, 0, 255, 255));
    painter.fillRect(20, 0, 10, 20, QColor(0, 255, 0, 128));
    painter.end();

    const QImage tinted = imageWithColorOverlay(image, QColor(Qt::red));
    QCOMPARE(tinted.size(), image.size());
    QCOMPARE(tinted.pixelColor(5, 5), QColor(255, 0, 0, 255));
    const QColor half = tinted.pixelColor(25, 5);
    QCOMPARE(half.alpha(), 128);
    QCOMPARE(half.red(), 255);
    QCOMPARE(half.green(), 0);
    QCOMPARE(tinted.pixelColor(35, 5).alpha(), 0);
    QCOMPARE(image.pixelColor(5, 5), QColor(0, 0, 255)); // the source is untouched
}

void TestTextImages::aliasBadge()
{
    const QImage badge = nvl::TextAssets::namedImage(QStringLiteral("AliasBadgeIcon"));
    QVERIFY(!badge.isNull());
    QVERIFY(badge.hasAlphaChannel());

    for (int side : {64, 32, 128}) {
        QImage icon(side, side, QImage::Format_ARGB32);
        icon.fill(Qt::white);
        const QImage badged = iconWithAliasBadge(icon);
        QCOMPARE(badged.size(), icon.size());
        // The badge sits in the lower-left quarter; the rest of the icon shows through.
        QCOMPARE(badged.pixelColor(side - 2, 1), QColor(Qt::white));
        int darkPixels = 0;
        for (int y = side / 2; y < side; ++y) {
            for (int x = 0; x < side / 2; ++x) {
                // The icon starts out white, so dark pixels can only come from the badge. At side
                // 64 more than 32 of the 1024 pixels in this quarter must be dark.
                darkPixels += qGray(badged.pixel(x, y)) < 100 ? 1 : 0;
            }
        }
        QVERIFY2(darkPixels > side / 2, qPrintable(QString::number(darkPixels)));
    }
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTextImages)
#include "tst_text_images.moc"
