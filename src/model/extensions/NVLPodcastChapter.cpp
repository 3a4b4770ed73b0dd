#include "model/extensions/NVLPodcastChapter.h"

#include "model/extensions/PodcastIndexElementNames.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLPodcastChapterImageUpload.h"
#include "text/StringExtensions.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QLoggingCategory>
#include <QMimeDatabase>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

Q_LOGGING_CATEGORY(lcPodcastChapter, "nivolo.model.podcastchapter")

namespace {

const QString ImageURLKey = QStringLiteral("imageURL");

// A chapter picture is a still or a cover-sized image; these caps keep a stray file out of memory
// and are checked before anything is decoded.
constexpr qint64 MaximumImageFileSize = 16 * 1024 * 1024;
constexpr int MaximumImageSide = 8192;
constexpr qint64 MaximumImagePixels = qint64(MaximumImageSide) * MaximumImageSide;

// The leading number of the text as a string reader takes it: white space skipped, then an
// optional sign and digits (with a fraction for `fraction`); 0 when there is none. Locale-free.
double leadingNumber(const QString& text, bool fraction)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    if (first != last && *first == '+') {
        ++first;
    }
    if (fraction) {
        double number = 0;
        const std::from_chars_result result = std::from_chars(first, last, number);
        return result.ec == std::errc() && std::isfinite(number) ? number : 0;
    }
    qint64 number = 0;
    const std::from_chars_result result = std::from_chars(first, last, number);
    return result.ec == std::errc() ? double(number) : 0;
}

// Whole seconds with at least two digits, then, when there is a fraction, three decimals:
// readers that expect milliseconds misread "00.44".
QString secondsString(double seconds)
{
    QString text = QString::number(seconds, 'f', 3);
    if (text.endsWith(QLatin1StringView(".000"))) {
        text.chop(4);
    }
    const qsizetype integerDigits = text.indexOf(u'.') < 0 ? text.size() : text.indexOf(u'.');
    return integerDigits < 2 ? QStringLiteral("0") + text : text;
}

// Whether the bytes hold a picture of at most the pixel cap, read from its header alone.
bool isPictureWithinLimits(const QByteArray& data)
{
    if (data.size() > MaximumImageFileSize) {
        return false;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    return size.isValid() && qint64(size.width()) * size.height() <= MaximumImagePixels;
}

// The picture in the file, refused before decoding when the file or its pixel count is too large.
QImage imageFromFile(const QString& path)
{
    auto data = nvl::FileUtilities::readFile(path, MaximumImageFileSize);
    if (!data) {
        qCInfo(lcPodcastChapter).noquote() << "Could not read chapter image:" << data.error().localizedDescription();
        return {};
    }
    if (!isPictureWithinLimits(*data)) {
        qCInfo(lcPodcastChapter).noquote() << "Not loading an unreadable or oversized chapter image from" << path;
        return {};
    }
    return QImage::fromData(*data);
}

nvl::Error chapterImageError(NVLPodcastChapter::ErrorCode code, const QString& text)
{
    return nvl::Error(NVLPodcastChapter::ErrorDomain, code, text);
}

} // namespace

void NVLPodcastChapter::readChaptersFromElement(const nvl::XMLElement& element, NVLFeedItem* item)
{
    if (item == nullptr || element.name() != PodloveElementNames::Chapters) {
        return;
    }
    for (const nvl::XMLElement& child : element.elementsForName(PodloveElementNames::Chapter)) {
        if (NVLPodcastChapter* chapter = chapterFromPodloveElement(child, item->managedObjectContext())) {
            item->addPodcastChaptersObject(chapter);
        }
    }
}

NVLPodcastChapter* NVLPodcastChapter::chapterFromPodloveElement(const nvl::XMLElement& element,
                                                                nvl::ManagedObjectContext* context)
{
    const QString start = element.attributeValue(QStringLiteral("start"));
    const QString title = element.attributeValue(QStringLiteral("title"));
    if (context == nullptr || start.isEmpty() || title.isEmpty()) {
        return nullptr;
    }
    auto* chapter = context->insertNewObject<NVLPodcastChapter>(entityName());
    if (chapter == nullptr) {
        return nullptr;
    }
    // A start before the beginning of the episode is its beginning.
    chapter->setStartTime(std::max(0.0, startTimeFromString(start)));
    chapter->setTitle(title);
    if (const QString href = element.attributeValue(QStringLiteral("href")); !href.isEmpty()) {
        // A page the user may open: never a script URL.
        chapter->setLink(FeedElementURLs::linkWithString(href));
    }
    if (const QString image = element.attributeValue(QStringLiteral("image")); !image.isEmpty()) {
        // A picture on the web: never a local file named by a downloaded feed.
        chapter->setImageURL(FeedElementURLs::enclosureURLWithString(image));
    }
    return chapter;
}

void NVLPodcastChapter::writeChaptersForItem(const NVLFeedItem* item, nvl::XMLElement& element)
{
    if (item == nullptr) {
        return;
    }
    // Start and title are read once per chapter: a feed writes thousands of items.
    struct Entry {
        double start;
        QString title;
        const NVLPodcastChapter* chapter;
    };
    std::vector<Entry> entries;
    for (const NVLPodcastChapter* chapter : item->podcastChapters()) {
        if (chapter != nullptr) {
            entries.push_back({chapter->startTime(), chapter->title(), chapter});
        }
    }
    if (entries.empty()) {
        return;
    }
    // The store keeps no order among chapters: equal start times go by title, so that the document
    // does not change between writes.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
        return left.start < right.start || (left.start == right.start && left.title < right.title);
    });
    nvl::XMLElement chaptersElement = element.addChildElement(PodloveElementNames::Chapters);
    chaptersElement.setAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    for (const Entry& entry : entries) {
        entry.chapter->writeChapter(chaptersElement, entry.start, entry.title);
    }
}

void NVLPodcastChapter::writeToElement(nvl::XMLElement& chaptersElement) const
{
    writeChapter(chaptersElement, startTime(), title());
}

void NVLPodcastChapter::writeChapter(nvl::XMLElement& chaptersElement, double start, const QString& chapterTitle) const
{
    if (chapterTitle.isEmpty()) {
        return;
    }
    nvl::XMLElement chapter = chaptersElement.addChildElement(PodloveElementNames::Chapter);
    chapter.setUsesCompactEmptyForm(true);
    chapter.setAttribute(QStringLiteral("start"), stringFromStartTime(start));
    chapter.setAttribute(QStringLiteral("title"), chapterTitle);
    if (const QUrl page = link(); !page.isEmpty()) {
        chapter.setAttribute(QStringLiteral("href"), FeedElementURLs::absoluteString(page));
    }
    if (const QUrl image = imageURL(); !image.isEmpty()) {
        chapter.setAttribute(QStringLiteral("image"), FeedElementURLs::absoluteString(image));
    }
}

double NVLPodcastChapter::startTimeFromString(const QString& text)
{
    const QStringList parts = text.split(u':');
    const double seconds = leadingNumber(parts.last(), true);
    switch (parts.size()) {
    case 3:
        return leadingNumber(parts.at(0), false) * 3600 + leadingNumber(parts.at(1), false) * 60 + seconds;
    case 2:
        return leadingNumber(parts.at(0), false) * 60 + seconds;
    case 1:
        return seconds;
    default:
        return 0;
    }
}

QString NVLPodcastChapter::stringFromStartTime(double startTime)
{
    // Rounded to the millisecond first (half to even), so that the seconds never show as 60.
    // A negative start (never written as such) is the beginning.
    const double total = std::max(0.0, std::nearbyint(startTime * 1000) / 1000);
    const double hours = std::floor(total / 3600);
    const double minutes = std::floor((total - hours * 3600) / 60);
    const double seconds = std::max(0.0, total - hours * 3600 - minutes * 60);
    QString text;
    if (hours != 0) {
        text = QStringLiteral("%1:").arg(qint64(hours), 2, 10, QLatin1Char('0'));
    }
    text += QStringLiteral("%1:").arg(qint64(minutes), 2, 10, QLatin1Char('0'));
    return text + secondsString(seconds);
}

QUrl NVLPodcastChapter::imageURL() const
{
    if (const NVLPodcastChapterImageUpload* pending = imageUpload(); pending != nullptr && pending->uploadNextTime()) {
        return pending->serverFileURL();
    }
    return storedImageURL();
}

QVariant NVLPodcastChapter::cachedImage() const
{
    if (!m_cachedImage) {
        const NVLPodcastChapterImageUpload* upload = imageUpload();
        const QUrl fileURL = upload != nullptr ? upload->localFileURL() : QUrl();
        if (!fileURL.isLocalFile() || !NVLFileUpload::isFileReachable(fileURL)) {
            return {};
        }
        const QImage image = imageFromFile(fileURL.toLocalFile());
        if (image.isNull()) {
            return {};
        }
        m_cachedImage = image;
    }
    return QVariant::fromValue(*m_cachedImage);
}

void NVLPodcastChapter::setCachedImage(const QImage& image)
{
    if (image.isNull()) {
        m_cachedImage.reset();
    } else {
        m_cachedImage = image;
    }
}

QUrl NVLPodcastChapter::chapterImagesFolderURL()
{
    const QUrl folder = NVLPodcastChapterImageUpload::chapterImagesFolderURL();
    if (const QString path = folder.toLocalFile(); !QFileInfo(path).isDir() && !QDir().mkpath(path)) {
        qCWarning(lcPodcastChapter).noquote() << QStringLiteral("Could not create chapters folder: %1").arg(path);
    }
    return folder;
}

nvl::Result<void> NVLPodcastChapter::updateImageWithData(const QByteArray& data, const QString& mimeType)
{
    setCachedImage({});
    // Checked from the header before anything is kept: a picture over the caps is refused whole.
    if (!isPictureWithinLimits(data)) {
        return nvl::Unexpected(chapterImageError(
            ImageTooLargeError,
            QCoreApplication::translate("Localizable",
                                        "The chapter picture could not be read or is too large (at most %1 MB and "
                                        "%2 × %2 pixels).")
                .arg(MaximumImageFileSize / (1024 * 1024))
                .arg(MaximumImageSide)));
    }
    const QString extension = QMimeDatabase().mimeTypeForName(mimeType).preferredSuffix();
    // The chapter's own identifier names the file; made safe, it cannot lead out of the folder.
    const QString baseName = StringExtensions::stringSanitizedForFileName(identifier());
    if (extension.isEmpty() || baseName.isEmpty()) {
        return nvl::Unexpected(chapterImageError(
            UnknownImageTypeError,
            QCoreApplication::translate("Localizable", "The picture type “%1” is not known.").arg(mimeType)));
    }
    const QString fileName = baseName + u'.' + extension;
    const QString path = chapterImagesFolderURL().toLocalFile() + u'/' + fileName;
    if (auto written = nvl::FileUtilities::writeFileAtomically(path, data); !written) {
        return written;
    }
    if (NVLPodcastChapterImageUpload* previous = imageUpload()) {
        setImageUpload(nullptr);
        // A deleted upload takes its file in "Chapter Images" with it; when that file is the one
        // just written (same name), the upload lets go of it first so the new picture stays.
        if (QFileInfo(previous->localFileURL().toLocalFile()) == QFileInfo(path)) {
            previous->setFileURL(QVariant());
        }
        (void)managedObjectContext()->deleteObject(previous);
    }
    setCachedImageData(data);
    auto inserted = managedObjectContext()->insertNewObject(NVLPodcastChapterImageUpload::entityName());
    if (!inserted) {
        return nvl::Unexpected(inserted.error());
    }
    auto* upload = static_cast<NVLPodcastChapterImageUpload*>(*inserted);
    setImageUpload(upload);
    upload->setFileURL(QUrl::fromLocalFile(path));
    upload->setServerFilename(StringExtensions::stringSanitizedForOnlineFileName(
        QStringLiteral("Chapter-%1.%2").arg(StringExtensions::stringSanitizedForFileName(title()), extension)));
    return nvl::ok();
}

QVariant NVLPodcastChapter::valueForKey(const QString& key) const
{
    if (key == ImageURLKey) {
        const QUrl address = imageURL();
        return address.isEmpty() ? QVariant() : QVariant(address);
    }
    return NVLPodcastChapterAccessors::valueForKey(key);
}

QStringList NVLPodcastChapter::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == ImageURLKey) {
        return {QStringLiteral("imageUpload"), QStringLiteral("imageUpload.uploadNextTime"),
                QStringLiteral("imageUpload.serverFileURL")};
    }
    return NVLPodcastChapterAccessors::keyPathsForValuesAffectingValueForKey(key);
}
