/*
 * Follows the image shown for a feed and its item through three stages: nothing stored, red
 * artwork stored on the feed, blue artwork stored on the item. Each stage starts from the state
 * the last one left, so their order matters. The image is read through podcastImageForPreview and,
 * at the first stage, also through PodcastPreview::ImageKey, the key two observers watch to count
 * notices.
 */
#include "../../LibraryTestFixture.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/PodcastPreviewImage.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>
#include <QtTest>

// The preview's artwork of an episode and its podcast: the episode's own, else the podcast's, else
// the missing-artwork picture; observers hear of every change it is computed from.
class TestPodcastPreviewImage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void artworkFallsBackInOrder();

private:
    static QByteArray artwork(QColor colour);

    LibraryTestFixture m_library;
};

void TestPodcastPreviewImage::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

QByteArray TestPodcastPreviewImage::artwork(QColor colour)
{
    QImage image(1400, 1400, QImage::Format_RGB32);
    image.fill(colour);
    // 72 DPI, as the artwork rules ask.
    image.setDotsPerMeterX(2835);
    // 72 dots per inch divided by 0.0254 metres per inch is 2834.6, rounded up to 2835.
    image.setDotsPerMeterY(2835);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // PNG loses nothing, so a pixel read back later can be compared for equality with the colour
    // filled in here.
    image.save(&buffer, "PNG");
    return data;
}

void TestPodcastPreviewImage::artworkFallsBackInOrder()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    auto context = LibraryTestFixture::newMainContext(*store);
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->updateForFeedExtensions();
    // The attributes are dereferenced further down, so a missing object has to end the test here.
    QVERIFY(item->podcastAttributes());

    const QImage missing = PodcastPreview::missingArtworkImage();
    QVERIFY(!missing.isNull());
    QCOMPARE(feed->podcastImageForPreview(), missing);
    QCOMPARE(item->value(PodcastPreview::ImageKey).value<QImage>(), missing);

    int feedChanges = 0;
    int itemChanges = 0;
    // The callbacks capture the counters by reference, so the counters are declared before the
    // handles and outlive them.
    nvl::ObservationHandle feedObservation = context->observe(feed, PodcastPreview::ImageKey, [&] { ++feedChanges; });
    nvl::ObservationHandle itemObservation = context->observe(item, PodcastPreview::ImageKey, [&] { ++itemChanges; });

    // The podcast's artwork reaches the podcast and its episode.
    const auto stored = feed->podcastAttributes()->updateImageFromData(artwork(Qt::red));
    QVERIFY2(stored, qPrintable(stored ? QString() : stored.error().debugDescription()));
    QVERIFY(feedChanges > 0);
    QVERIFY(itemChanges > 0);
    QCOMPARE(feed->podcastImageForPreview().pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(item->podcastImageForPreview().pixelColor(10, 10), QColor(Qt::red));

    // The episode's own comes first.
    itemChanges = 0;
    // The count was zeroed just before, so a notice counted now comes from the item's own artwork.
    QVERIFY(item->podcastAttributes()->updateImageFromData(artwork(Qt::blue)));
    QVERIFY(itemChanges > 0);
    QCOMPARE(item->podcastImageForPreview().pixelColor(10, 10), QColor(Qt::blue));
    // Artwork stored on the item must not reach up to the feed, which stays red.
    QCOMPARE(feed->podcastImageForPreview().pixelColor(10, 10), QColor(Qt::red));
}

QTEST_MAIN(TestPodcastPreviewImage)
#include "tst_podcastpreviewimage.moc"
