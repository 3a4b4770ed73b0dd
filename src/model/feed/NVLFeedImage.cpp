/*
 * Holds a channel's image: its address, title, link, size and picture data, plus an optional
 * upload for a picture chosen from a local file. While an upload is pending, its server address
 * takes the place of the stored one, and writing, validation and key lookup all go through url()
 * to see it. New pictures, from the web or from disk, pass one check before any field changes. The
 * decoded picture is kept beside the data it was made from, so a change of the data can be
 * noticed.
 */
#include "model/feed/NVLFeedImage.h"

#include "model/LibraryObjectInsertion.h"
#include "model/feed/FeedElementURLs.h"
#include "model/publishing/NVLFeedImageUpload.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

namespace {

// Far above any picture within the size limits; keeps a stray large file out of memory.
constexpr qint64 MaximumImageFileSize = 16 * 1024 * 1024;

nvl::Error imageError(int code, const char* text)
{
    return nvl::Error(NVLFeedImage::ErrorDomain, code, QCoreApplication::translate("Localizable", text));
}

// Expects the name in lower case, as the caller has made it.
bool isWebImageFormat(const QByteArray& format)
{
    return format == "jpeg" || format == "jpg" || format == "png" || format == "gif";
}

// Expects lower case without the dot. It covers more spellings than the format check, because
// addresses also use "jpe" and "jfif" for JPEG files.
bool isWebImageExtension(const QString& extension)
{
    static const QStringList extensions{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
                                        QStringLiteral("jfif"), QStringLiteral("png"),  QStringLiteral("gif")};
    return extensions.contains(extension);
}

// The image check: the data must decode as a JPEG, PNG or GIF picture within the feed image limits.
[[nodiscard]] nvl::Result<QImage> checkedImage(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (data.isEmpty() || !reader.canRead()) {
        return nvl::Unexpected(imageError(NVLFeedImage::InvalidImageError, "The data could not be read."));
    }
    // Asked before read(), while the buffer still stands at the start of the picture and the
    // format can be detected from its content.
    const QByteArray format = reader.format().toLower();
    const QImage image = reader.read();
    if (image.isNull()) {
        return nvl::Unexpected(imageError(NVLFeedImage::InvalidImageError, "The data is not a valid image."));
    }
    // Tested after decoding so that the messages differ: damaged data is called invalid, while an
    // intact picture of another kind is told which formats are accepted.
    if (!isWebImageFormat(format)) {
        return nvl::Unexpected(
            imageError(NVLFeedImage::InvalidImageError, "The image is not a JPEG, GIF or PNG image."));
    }
    // The limits themselves are allowed; one pixel more in either direction is refused.
    if (image.width() > NVLFeedImage::MaximumWidth || image.height() > NVLFeedImage::MaximumHeight) {
        const QLocale locale;
        QString text = QCoreApplication::translate("Localizable",
                                                   "The image is the wrong size. Feed images must be no larger than "
                                                   "%lu pixels wide and %lu pixels high.");
        // Each call replaces the first "%lu" still in the text, so the width fills the first and
        // the height the second. A translation has to keep both, in this order.
        text.replace(text.indexOf(QStringLiteral("%lu")), 3, locale.toString(NVLFeedImage::MaximumWidth));
        text.replace(text.indexOf(QStringLiteral("%lu")), 3, locale.toString(NVLFeedImage::MaximumHeight));
        return nvl::Unexpected(nvl::Error(NVLFeedImage::ErrorDomain, NVLFeedImage::WrongSizeError, text));
    }
    return image;
}

} // namespace

nvl::Result<NVLFeedImage*> NVLFeedImage::feedImageFromXMLElement(const nvl::XMLElement& element,
                                                                 nvl::ManagedObjectContext* context)
{
    return LibraryObjectInsertion::insertAndRead<NVLFeedImage>(
        context, QStringLiteral("FeedImage"),
        [&element](NVLFeedImage* image) { return image->readFromXMLElement(element); });
}

nvl::Result<void> NVLFeedImage::readFromXMLElement(const nvl::XMLElement& element)
{
    const auto firstChild = [&element](const char* name) {
        return XMLNodeExtensions::firstChildForName(element, QString::fromLatin1(name));
    };
    const auto firstValue = [&firstChild](const char* name) {
        const nvl::XMLNode child = firstChild(name);
        return child.isNull() ? QString() : child.stringValue();
    };
    // Missing or malformed numbers become 0, which writeToElement() takes as no size: "88" gives
    // 88, "88px" gives 0.
    const auto firstNumber = [&firstValue](const char* name) {
        bool isNumber = false;
        const qint64 number = firstValue(name).trimmed().toLongLong(&isNumber);
        return isNumber ? number : 0;
    };

    setTitle(firstValue("title"));
    // Unlike the title and the description, which are cleared when missing, an absent or empty
    // address leaves the present one in place.
    if (const QString address = firstValue("url"); !address.isEmpty()) {
        setUrl(FeedElementURLs::urlWithString(address));
    }
    if (const nvl::XMLNode link = firstChild("link"); !link.isNull()) {
        setLink(FeedElementURLs::linkWithString(StringExtensions::stringByRemovingNewlines(link.stringValue())));
    }
    setDescriptionText(firstValue("description"));
    setWidth(firstNumber("width"));
    setHeight(firstNumber("height"));

    // An upload whose server address is not the address the feed names is stale. A pending
    // upload supplies the address itself, so it stays.
    NVLFeedImageUpload* imageUpload = upload();
    // Read after the address was set. For a pending upload url() returns the upload's own server
    // address, so the comparison below finds no difference and the upload is kept.
    const QUrl address = url();
    if (imageUpload != nullptr && !address.isEmpty() && imageUpload->serverFileURL() != address) {
        setUpload(nullptr);
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(imageUpload);
    }
    return nvl::ok();
}

void NVLFeedImage::writeToElement(nvl::XMLElement& element)
{
    const QUrl address = url();
    // Without address, title and link no image element is written at all, rather than a partial
    // one.
    if (address.isEmpty() || title().isEmpty() || link().isEmpty()) {
        return;
    }
    nvl::XMLElement image = nvl::XMLElement::create(QStringLiteral("image"));
    // The children are appended after this, which works as long as image still refers to the node
    // that was added.
    element.addChild(image);
    const auto append = [&image](const char* name, const QString& text) {
        image.addChild(nvl::XMLElement::create(QString::fromLatin1(name), text));
    };
    append("url", FeedElementURLs::absoluteString(address));
    append("title", title());
    append("link", FeedElementURLs::absoluteString(link()));
    if (width() > 0) {
        append("width", QString::number(width()));
    }
    if (height() > 0) {
        append("height", QString::number(height()));
    }
    if (!descriptionText().isEmpty()) {
        append("description", descriptionText());
    }
}

// A pending upload wins even when a stored address exists, so the feed can name the place the
// picture is going to. If the upload has no server address yet, the result is empty and the image
// counts as having no address.
QUrl NVLFeedImage::url() const
{
    if (const NVLFeedImageUpload* imageUpload = upload(); imageUpload != nullptr && imageUpload->uploadNextTime()) {
        return imageUpload->serverFileURL();
    }
    return storedURL();
}

QVariant NVLFeedImage::cachedImage() const
{
    // The picture follows the data: an undo or a merge that puts other data back shows its picture.
    if (m_cachedImage && m_cachedImageSource != cachedImageData()) {
        m_cachedImage.reset();
    }
    if (!m_cachedImage) {
        // Noted before decoding, so the next call compares against the data this attempt started
        // from.
        m_cachedImageSource = cachedImageData();
        QImage image;
        if (const NVLFeedImageUpload* imageUpload = upload()) {
            // The upload's file comes first. If it is missing, unreadable, over the size cap or
            // not a picture, image stays null and the stored data is tried instead.
            const QUrl fileURL = imageUpload->fileURL().toUrl();
            if (fileURL.isLocalFile() && QFileInfo(fileURL.toLocalFile()).isReadable()) {
                if (auto data = nvl::FileUtilities::readFile(fileURL.toLocalFile(), MaximumImageFileSize)) {
                    image = QImage::fromData(*data);
                }
            }
        }
        if (image.isNull() && !cachedImageData().isEmpty()) {
            image = QImage::fromData(cachedImageData());
        }
        if (image.isNull()) {
            // An invalid variant, not a null image, tells the caller there is no picture. Nothing
            // is cached in this case, so the next call tries again.
            return {};
        }
        m_cachedImage = image;
    }
    return QVariant::fromValue(*m_cachedImage);
}

// Replaces only the decoded picture, not the stored data. It is tied to the present data and lasts
// until that changes; a null image drops it, so the next cachedImage() decodes again.
void NVLFeedImage::setCachedImage(const QImage& image)
{
    m_cachedImageSource = cachedImageData();
    if (image.isNull()) {
        m_cachedImage.reset();
    } else {
        m_cachedImage = image;
    }
}

// All checks run before the first assignment, so refused data leaves the image as it was.
nvl::Result<void> NVLFeedImage::updateImageFromData(const QByteArray& data)
{
    auto image = checkedImage(data);
    if (!image) {
        return nvl::Unexpected(image.error());
    }
    // The picture first: the data's change tells the well, which shows the picture at once.
    m_cachedImage = *image;
    // Must match before the data is set. Otherwise a reader told of the change would find the old
    // source, drop the new picture and load the file of an upload that is still attached.
    m_cachedImageSource = data;
    setCachedImageData(data);
    // The element's width and height are the picture's own.
    setWidth(image->width());
    setHeight(image->height());
    return nvl::ok();
}

nvl::Result<void> NVLFeedImage::updateImageFromURL(const QUrl& address, const QByteArray& data)
{
    // Comes first so that a refused picture also keeps the upload and the address.
    if (auto checked = updateImageFromData(data); !checked) {
        return checked;
    }
    // A picture from the web needs no upload. Left pending, the old one would go on hiding the
    // stored address in url().
    if (NVLFeedImageUpload* imageUpload = upload()) {
        setUpload(nullptr);
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(imageUpload);
    }
    setUrl(address);
    return nvl::ok();
}

nvl::Result<void> NVLFeedImage::updateImageFromFileURL(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown,
                                          QCoreApplication::translate("Localizable", "The file could not be read."))
                                   .setUserInfoValue(nvl::ErrorKey::URL, fileURL));
    }
    // The cap is applied while reading, before any decoding, so an oversized file ends here with
    // the read error.
    auto data = nvl::FileUtilities::readFile(fileURL.toLocalFile(), MaximumImageFileSize);
    if (!data) {
        return nvl::Unexpected(data.error());
    }
    if (auto checked = updateImageFromData(*data); !checked) {
        return checked;
    }
    // An existing upload is reused and pointed at the new file; one is inserted only when there is
    // none.
    NVLFeedImageUpload* imageUpload = upload();
    if (imageUpload == nullptr) {
        auto inserted = managedObjectContext()->insertNewObject(QStringLiteral("FeedImageUpload"));
        if (!inserted) {
            return nvl::Unexpected(inserted.error());
        }
        imageUpload = static_cast<NVLFeedImageUpload*>(*inserted);
        setUpload(imageUpload);
    }
    imageUpload->setFileURL(fileURL);
    // From here on url() gives the upload's server address instead of the stored one.
    imageUpload->setUploadNextTime(true);
    return nvl::ok();
}

bool NVLFeedImage::validate()
{
    QVariantMap errors;
    if (NVLFeedImageUpload* imageUpload = upload()) {
        if (!imageUpload->validate()) {
            // The upload's own error map is nested under this key, so its messages stay apart from
            // those of the image.
            errors.insert(QStringLiteral("upload"), imageUpload->errors());
        }
    }
    // An image without an address is valid, as a channel need not have one; title and link are
    // required only together with an address.
    if (const QUrl address = url(); !address.isEmpty()) {
        // path() leaves out any query and the suffix is lowered, so "/logo.PNG" passes as "png",
        // while "/logo" has an empty suffix and is refused.
        if (!isWebImageExtension(QFileInfo(address.path()).suffix().toLower())) {
            errors.insert(QStringLiteral("url"),
                          QCoreApplication::translate("Localizable", "The image is not a JPEG, GIF or PNG image."));
        }
        if (title().isEmpty()) {
            errors.insert(QStringLiteral("title"),
                          QCoreApplication::translate("Localizable", "Title is required. This describes the image, "
                                                                     "and is used in the “alt” attribute in HTML."));
        }
        if (link().isEmpty()) {
            errors.insert(QStringLiteral("link"),
                          QCoreApplication::translate("Localizable", "Link is required. This is usually the same as "
                                                                     "the feed link."));
        }
    }
    setErrors(errors);
    return errors.isEmpty();
}

void NVLFeedImage::didSave()
{
    NVLFeedImageAccessors::didSave();
    // A deleted image is skipped, and so is any context off the main queue, where no editor shows
    // the errors.
    if (!isDeleted() && managedObjectContext() != nullptr &&
        managedObjectContext()->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        if (auto* feed =
                dynamic_cast<NVLFeedValidation*>(value(QStringLiteral("channel.feed")).value<nvl::ManagedObject*>())) {
            feed->validate();
        }
    }
}

// Routes "url" through url(), so key lookups see a pending upload's address as well. An empty
// address becomes an invalid variant, meaning no value.
QVariant NVLFeedImage::valueForKey(const QString& key) const
{
    if (key == QLatin1StringView("url")) {
        const QUrl address = url();
        return address.isEmpty() ? QVariant() : QVariant(address);
    }
    return NVLFeedImageAccessors::valueForKey(key);
}

// Since url() depends on the upload, observers of "url" have to hear of changes to these two
// paths. Without them a newly chosen file would leave the shown address out of date.
QStringList NVLFeedImage::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1StringView("url")) {
        return {QStringLiteral("upload.uploadNextTime"), QStringLiteral("upload.fileURL")};
    }
    return NVLFeedImageAccessors::keyPathsForValuesAffectingValueForKey(key);
}
