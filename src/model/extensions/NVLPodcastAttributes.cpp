/*
 * Reads and writes podcast attributes as XML, validates them and takes in artwork. New artwork is
 * checked by updateImageFromData, which caches the data and the decoded picture when it passes.
 * updateImageFromURL then stores the remote address and removes the upload, whereas
 * updateImageFromLocalFile marks an upload as pending, and imageURL reports that upload's address
 * while it is. Errors can carry a flag saying whether conversion may help; convertImageFromURL
 * makes a square sRGB copy, saves it in the object's own folder and hands that file on.
 */
#include "model/extensions/NVLPodcastAttributes.h"

#include "model/NVLLibraryServices.h"
#include "model/feed/FeedElementURLs.h"
#include "model/publishing/NVLFileUpload.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "text/ImageExtensions.h"
#include "text/ImageSourceProperties.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QLoggingCategory>
#include <QPainter>

#include <cmath>

Q_LOGGING_CATEGORY(lcPodcastAttributes, "nivolo.model.podcastattributes")

using ImageSourceProperties::ColorModel;

namespace {

const QString CachedImageKey = QStringLiteral("cachedImage");
const QString ImageURLKey = QStringLiteral("imageURL");
const QString StrictValidationKey = QStringLiteral("NVLPodcastsUseStrictValidation");

// Converted artwork carries 72 DPI: 2835 dots per metre read back as 72.009.
constexpr int ConvertedDotsPerMeter = 2835;
constexpr int ConvertedJPEGQuality = 75;

bool strictValidation(const nvl::ManagedObject* libraryObject)
{
    return NVLLibraryServices::defaultsFor(libraryObject).boolForKey(StrictValidationKey);
}

QString lowercasedExtension(const QUrl& url)
{
    // Only the path counts, so a query does not hide the extension, and only the part after the
    // last dot: a path ending in cover.v2.JPG gives jpg.
    return QFileInfo(url.path()).suffix().toLower();
}

bool isArtworkType(const QString& type)
{
    return type == ImageSourceProperties::JPEGType || type == ImageSourceProperties::PNGType;
}

// "%lu" placeholders filled in order with numbers of the user's locale.
QString withNumbers(QString text, std::initializer_list<qint64> numbers)
{
    const QLocale locale;
    for (const qint64 number : numbers) {
        // Each search starts at the front, which works because filled placeholders are gone: with
        // 5 and 9, "%lu to %lu" becomes "5 to %lu" and then "5 to 9". Numbers left over once no
        // placeholder remains are dropped.
        const qsizetype at = text.indexOf(QStringLiteral("%lu"));
        if (at < 0) {
            break;
        }
        text.replace(at, 3, locale.toString(number));
    }
    return text;
}

bool isRecoverable(const nvl::Error& error)
{
    // An error that does not carry the key reads as false, the same as one marked not recoverable.
    return error.userInfo().value(NVLPodcastAttributes::ImageErrorIsRecoverableKey).toBool();
}

// The picture decoded at most at the pixel cap: a larger picture is refused, never decoded whole.
nvl::Result<QImage> decodedImage(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is known before the pixels are decoded. Multiplying in 64 bits keeps the comparison
    // right for huge sizes: 50,000 by 50,000 is 2.5 billion, more than a 32-bit int holds.
    if (!size.isValid() || qint64(size.width()) * size.height() > NVLPodcastAttributes::MaximumDecodedPixels) {
        return nvl::Unexpected(
            nvl::Error(NVLPodcastAttributes::ErrorDomain, NVLPodcastAttributes::ImageFormatError,
                       QCoreApplication::translate("Localizable", "The image is too large to be read."),
                       {{NVLPodcastAttributes::ImageErrorIsRecoverableKey, false}}));
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        return nvl::Unexpected(nvl::Error(NVLPodcastAttributes::ErrorDomain, NVLPodcastAttributes::ImageFormatError,
                                          QCoreApplication::translate("Localizable", "The data could not be read.")));
    }
    return image;
}

// A square picture of at most the maximum side in sRGB at 72 DPI, without transparency when it is
// to become a JPEG.
QImage compliantImage(const QImage& decoded, bool keepTransparency)
{
    // Cropping comes before scaling, so the limit applies to the square that is kept and not to
    // the longer side of the original.
    const QImage square = ImageExtensions::imageCroppedToSquare(decoded);
    const qreal side = NVLPodcastAttributes::MaximumImageSide;
    QImage image = ImageExtensions::resizedImageWithMaxSize(square, QSizeF(side, side), 1);
    // Converted before painting, because the new picture below starts without a colour space and
    // is simply labelled sRGB at the end. Pixels with no valid colour space are taken to be sRGB
    // as they are.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb)) {
        image.convertToColorSpace(QColorSpace::SRgb);
    }
    if (keepTransparency && image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_ARGB32);
    } else {
        // Painting over white gives transparent areas a defined colour, as JPEG has no alpha
        // channel. A PNG without alpha also passes here and merely changes format.
        QImage opaque(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
        painter.end();
        image = opaque;
    }
    if (!image.isNull()) {
        image.setColorSpace(QColorSpace::SRgb);
        image.setDotsPerMeterX(ConvertedDotsPerMeter);
        image.setDotsPerMeterY(ConvertedDotsPerMeter);
    }
    return image;
}

} // namespace

QString NVLPodcastAttributes::localized(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error NVLPodcastAttributes::imageError(int code, const QString& description, std::optional<bool> recoverable)
{
    // The flag has three states: true says a conversion may help, false rules it out, and nullopt
    // leaves the key out, which isRecoverable reads as false.
    nvl::Error error(ErrorDomain, code, description);
    if (recoverable) {
        error.setUserInfoValue(ImageErrorIsRecoverableKey, *recoverable);
    }
    return error;
}

bool NVLPodcastAttributes::hasImageFileExtension(const QUrl& url)
{
    return isArtworkType(ImageSourceProperties::typeIdentifierForExtension(lowercasedExtension(url)));
}

// ---- reading and writing

void NVLPodcastAttributes::readElementWithName(const QString& name, const QString& value,
                                               const nvl::XMLElement& element)
{
    if (name == QLatin1StringView("author")) {
        setAuthor(StringExtensions::stringByRemovingNewlines(value));
    } else if (name == QLatin1StringView("title")) {
        setTitle(value);
    } else if (name == QLatin1StringView("subtitle")) {
        setSubtitle(value);
    } else if (name == QLatin1StringView("summary")) {
        setSummary(value);
    } else if (name == QLatin1StringView("explicit")) {
        const auto is = [&value](const char* text) {
            return StringExtensions::isCaseInsensitiveEqualToString(value, QString::fromLatin1(text));
        };
        // Several spellings fall into two stored values: yes is stored as explicit and later
        // written as true, no is stored as clean and written as false. Other text clears the
        // advisory, so nothing is written for it.
        if (is("yes") || is("true")) {
            setAdvisory(AdvisoryExplicit);
        } else if (is("clean") || is("false") || is("no")) {
            setAdvisory(AdvisoryClean);
        } else {
            setAdvisory(QString());
        }
    } else if (name == QLatin1StringView("block")) {
        setBlock(StringExtensions::isCaseInsensitiveEqualToString(value, QStringLiteral("yes")));
    } else if (name == QLatin1StringView("image") || name == QLatin1StringView("link")) {
        // Both elements carry the address in href and share one field, so the one read last wins.
        // An empty or unusable address leaves the earlier one in place.
        const QString href = StringExtensions::stringByRemovingNewlines(element.attributeValue(QStringLiteral("href")));
        if (!href.isEmpty()) {
            if (const QUrl url = FeedElementURLs::urlWithString(href); !url.isEmpty()) {
                setImageURL(url);
            }
        }
    }
}

void NVLPodcastAttributes::writeToElement(nvl::XMLElement& element)
{
    const auto append = [&element](const char* name, const QString& text) {
        element.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, QString::fromLatin1(name), text));
    };
    // Empty fields produce no element, and the title is read but not written here.
    if (const QString text = author(); !text.isEmpty()) {
        append("author", text);
    }
    if (const QString text = subtitle(); !text.isEmpty()) {
        append("subtitle", text);
    }
    if (const QString text = summary(); !text.isEmpty()) {
        append("summary", text);
    }
    // This is the effective URL, so a feed written while an upload is pending already names the
    // file's server address.
    if (const QUrl url = imageURL(); !url.isEmpty()) {
        nvl::XMLElement image = XMLNodeExtensions::emptyElementWithPrefix(Prefix, QStringLiteral("image"));
        image.setAttribute(QStringLiteral("href"), FeedElementURLs::absoluteString(url));
        element.addChild(image);
    }
    if (const QString value = advisory(); value == AdvisoryExplicit) {
        append("explicit", QStringLiteral("true"));
    } else if (value == AdvisoryClean) {
        append("explicit", QStringLiteral("false"));
    }
    if (block()) {
        append("block", QStringLiteral("Yes"));
    }
}

void NVLPodcastAttributes::prepareForReload()
{
    // Reading sets fields only for the elements it meets, so without the reset a field removed
    // from the feed would keep its old value.
    setAllAttributesToInitialDefaultValues();
}

// ---- validation

bool NVLPodcastAttributes::validate()
{
    QVariantMap errors;
    if (const QUrl url = imageURL(); !url.isEmpty() && !hasImageFileExtension(url)) {
        errors.insert(ImageURLKey, localized("The image must be a JPG or PNG image."));
    }
    // The two lists run in parallel, a key and its display name at the same position, so they must
    // be changed together.
    const QVariantMap lengths = validatePodcastAttributeLengthsForKeys(
        {ImageURLKey, QStringLiteral("subtitle"), QStringLiteral("author"), QStringLiteral("title")},
        {localized("Image URL"), localized("Subtitle"), localized("Author"), localized("Title")});
    for (auto entry = lengths.cbegin(); entry != lengths.cend(); ++entry) {
        // insert replaces, so a length message for the image URL takes the place of the file type
        // message above.
        errors.insert(entry.key(), entry.value());
    }
    // The summary has a limit only under the strict preference. size counts UTF-16 units, so a
    // character outside the basic plane, such as an emoji, counts as two.
    if (const qsizetype length = summary().size(); strictValidation(this) && length > StrictSummaryLength) {
        const QLocale locale;
        errors.insert(QStringLiteral("summary"),
                      localized("%1$@ is too long (%2$ld characters). The maximum length is %3$ld characters.")
                          .replace(QStringLiteral("%1$@"), localized("Summary"))
                          .replace(QStringLiteral("%2$ld"), locale.toString(length))
                          .replace(QStringLiteral("%3$ld"), locale.toString(StrictSummaryLength)));
    }
    // Stored even when empty, so that messages of an earlier run do not outlive the problem they
    // named.
    setErrors(errors);
    return errors.isEmpty();
}

// ---- the artwork

QUrl NVLPodcastAttributes::imageURL() const
{
    // While an upload is pending, its server address stands in for the stored URL, which is left
    // unchanged and shows again once the flag is cleared.
    if (const NVLFileUpload* upload = artworkUpload(); upload != nullptr && upload->uploadNextTime()) {
        return upload->serverFileURL();
    }
    return storedImageURL();
}

QVariant NVLPodcastAttributes::decodeValueForKey(const QString& key) const
{
    if (key != CachedImageKey) {
        return NVLPodcastAttributesAccessors::decodeValueForKey(key);
    }
    // The picture is derived from the stored bytes; missing, oversized or undecodable data gives
    // an invalid value and not an error.
    const QByteArray data = cachedImageData();
    if (data.isEmpty() || data.size() > MaximumImageDataSize) {
        return {};
    }
    auto image = decodedImage(data);
    return image ? QVariant::fromValue(*image) : QVariant();
}

QVariant NVLPodcastAttributes::cachedImage() const
{
    QVariant image = NVLPodcastAttributesAccessors::cachedImage();
    if (image.isValid()) {
        return image;
    }
    // With no cached picture, the local file of the upload serves as a second source, whether or
    // not the upload is pending.
    const NVLFileUpload* upload = artworkUpload();
    const QUrl fileURL = upload ? upload->localFileURL() : QUrl();
    if (!fileURL.isLocalFile() || !NVLFileUpload::isFileReachable(fileURL)) {
        return {};
    }
    auto data = nvl::FileUtilities::readFile(fileURL.toLocalFile(), MaximumImageDataSize);
    auto decoded = data ? decodedImage(*data) : nvl::Result<QImage>(nvl::Unexpected(data.error()));
    if (!decoded) {
        return {};
    }
    image = QVariant::fromValue(*decoded);
    // Transient: kept for the next call, never saved.
    const_cast<NVLPodcastAttributes*>(this)->setCachedImage(image);
    return image;
}

void NVLPodcastAttributes::deleteArtworkUpload()
{
    if (NVLFileUpload* upload = artworkUpload()) {
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(upload);
    }
}

void NVLPodcastAttributes::dropStaleArtworkUpload()
{
    const NVLFileUpload* upload = artworkUpload();
    // imageURL returns the upload's own address while it is pending, so a pending upload is kept.
    // It goes only when it is no longer pending and a different, non-empty URL is stored.
    const QUrl url = imageURL();
    if (upload != nullptr && !url.isEmpty() && url != upload->serverFileURL()) {
        deleteArtworkUpload();
    }
}

nvl::Result<void> NVLPodcastAttributes::updateImageFromData(const QByteArray& data, QString* imageDataType)
{
    // Checked before the data is parsed. convertImageFromURL applies the same limit, so conversion
    // cannot help and the error is marked not recoverable.
    if (data.size() > MaximumImageDataSize) {
        return nvl::Unexpected(imageError(ImageFormatError, localized("The image is too large to be read."), false));
    }
    const auto properties = ImageSourceProperties::propertiesOfImageData(data);
    if (!properties) {
        return nvl::Unexpected(imageError(ImageFormatError, localized("The data could not be read."), std::nullopt));
    }
    if (imageDataType != nullptr) {
        *imageDataType = properties->typeIdentifier;
    }

    QList<nvl::Error> broken;
    const int width = properties->size.width();
    const int height = properties->size.height();
    // Conversion crops and limits the size, so only a picture with both sides at or above the
    // minimum is recoverable. If the minimum were 1400, 2000 by 1500 could be fixed but 2000 by
    // 1000 could not.
    if (width < MinimumImageSide || height < MinimumImageSide || width > MaximumImageSide ||
        height > MaximumImageSide || width != height) {
        broken.append(imageError(
            ImageSizeError,
            withNumbers(localized("The image is the wrong size. Podcast images must be between %lu and %lu pixels "
                                  "square."),
                        {MinimumImageSide, MaximumImageSide}),
            width >= MinimumImageSide && height >= MinimumImageSide));
    }
    // Resolution is checked only when both values are present. Fractions are cut off, so the
    // 72.009 of converted artwork counts as 72 and passes, 71.9 counts as 71 and fails as not
    // recoverable, and 300 fails as recoverable.
    if (properties->dpiWidth && properties->dpiHeight) {
        const auto dpiWidth = qint64(std::trunc(*properties->dpiWidth));
        const auto dpiHeight = qint64(std::trunc(*properties->dpiHeight));
        if (dpiWidth != ImageResolution || dpiHeight != ImageResolution) {
            broken.append(imageError(ImageSizeError,
                                     localized("The image resolution is incorrect. Podcast images must be 72 DPI."),
                                     dpiWidth >= ImageResolution && dpiHeight >= ImageResolution));
        }
    }
    if (properties->colorModel != ColorModel::RGB) {
        broken.append(imageError(ImageColorSpaceError, localized("The image must be in the RGB colorspace."), true));
    }

    if (broken.isEmpty()) {
        // Within the maximum side, so decoding is bounded.
        auto image = decodedImage(data);
        if (!image) {
            return nvl::Unexpected(image.error());
        }
        // Set only after decoding worked, so a failure up to here leaves the previously cached
        // artwork in place.
        setCachedImageData(data);
        setCachedImage(QVariant::fromValue(*image));
        return nvl::ok();
    }
    if (broken.size() == 1) {
        return nvl::Unexpected(broken.first());
    }
    QStringList lines;
    bool allRecoverable = true;
    for (const nvl::Error& error : broken) {
        lines.append(QStringLiteral("\u2022\u00A0") + error.localizedDescription());
        // One violation that conversion cannot cure decides the whole result: 300 DPI and a wrong
        // colour model together still offer a conversion, but a side below the minimum added to
        // them withdraws it.
        allRecoverable = allRecoverable && isRecoverable(error);
    }
    const QString description =
        allRecoverable ? localized("The image cannot be used with Apple Podcasts. Do you want Nivolo to create a "
                                   "compatible version of the image?")
                       : localized("The image cannot be used with Apple Podcasts.");
    nvl::Error error = imageError(MultipleImageErrors, description, allRecoverable);
    error.setUserInfoValue(nvl::ErrorKey::LocalizedRecoverySuggestion, lines.join(u'\n'));
    return nvl::Unexpected(error);
}

nvl::Result<void> NVLPodcastAttributes::updateImageFromURL(const QUrl& url, const QByteArray& data)
{
    const QString extension = lowercasedExtension(url);
    const QString extensionType = ImageSourceProperties::typeIdentifierForExtension(extension);
    if (!isArtworkType(extensionType)) {
        return nvl::Unexpected(imageError(ImageFormatError, localized("The image must be a JPG or PNG image."), true));
    }
    QString dataType;
    if (auto checked = updateImageFromData(data, &dataType); !checked) {
        return checked;
    }
    // A URL ending in .png whose data is a JPEG stops here. The error is recoverable because
    // convertImageFromURL chooses the new extension by the data.
    if (dataType != extensionType) {
        return nvl::Unexpected(
            imageError(ImageFormatError,
                       localized("The image data does not match the format specified by the file extension (%@).")
                           .replace(QStringLiteral("%@"), extension),
                       true));
    }
    setImageURL(url);
    // The remote URL alone is the artwork now.
    deleteArtworkUpload();
    return nvl::ok();
}

nvl::Result<void> NVLPodcastAttributes::updateImageFromLocalFile(const QUrl& fileURL,
                                                                 std::optional<bool> extensionErrorIsRecoverable)
{
    if (!fileURL.isLocalFile()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown,
                                          localized("The file could not be read."))
                                   .setUserInfoValue(nvl::ErrorKey::URL, fileURL));
    }
    auto data = nvl::FileUtilities::readFile(fileURL.toLocalFile(), MaximumImageDataSize);
    if (!data) {
        return nvl::Unexpected(data.error());
    }
    QString dataType;
    if (auto checked = updateImageFromData(*data, &dataType); !checked) {
        return checked;
    }
    const QString extension = lowercasedExtension(fileURL);
    const QString extensionType = ImageSourceProperties::typeIdentifierForExtension(extension);
    // The caller decides through extensionErrorIsRecoverable whether a wrong extension counts as
    // recoverable; nullopt leaves the flag out of the error.
    if (!isArtworkType(extensionType)) {
        return nvl::Unexpected(imageError(ImageFormatError, localized("The image must be a JPG or PNG image."),
                                          extensionErrorIsRecoverable));
    }
    if (dataType != extensionType) {
        return nvl::Unexpected(
            imageError(ImageFormatError,
                       localized("The image data does not match the format specified by the file extension (%@).")
                           .replace(QStringLiteral("%@"), extension),
                       std::nullopt));
    }
    NVLFileUpload* upload = artworkUpload();
    // An existing upload is reused, so choosing another file does not add a second upload.
    if (upload == nullptr) {
        upload = insertArtworkUpload();
    }
    if (upload == nullptr) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                                          localized("The image upload could not be created.")));
    }
    upload->setFileURL(fileURL);
    // From here on imageURL reports the upload's server address instead of the stored URL.
    upload->setUploadNextTime(true);
    return nvl::ok();
}

QUrl NVLPodcastAttributes::convertedImageFolderURL()
{
    const QUrl folder = NVLPodcastChannelImageUpload::convertedImageFolderURL();
    // A failure is only logged and the URL returned all the same; a write that then fails reports
    // its own error.
    if (!QDir().mkpath(folder.toLocalFile())) {
        qCWarning(lcPodcastAttributes).noquote()
            << QStringLiteral("Couldn't create images folder: %1").arg(folder.toLocalFile());
    }
    return folder;
}

nvl::Result<void> NVLPodcastAttributes::convertImageFromURL(const QUrl& url, const QByteArray& data)
{
    if (data.size() > MaximumImageDataSize) {
        return nvl::Unexpected(imageError(ImageFormatError, localized("The image is too large to be read."), false));
    }
    const auto properties = ImageSourceProperties::propertiesOfImageData(data);
    if (!properties) {
        return nvl::Unexpected(imageError(ImageFormatError, localized("The data could not be read."), std::nullopt));
    }
    // PNG stays PNG and may keep its transparency; every other readable type becomes JPEG.
    const bool png = properties->typeIdentifier == ImageSourceProperties::PNGType;
    const QString outputType = png ? ImageSourceProperties::PNGType : ImageSourceProperties::JPEGType;

    auto decoded = decodedImage(data);
    if (!decoded) {
        return nvl::Unexpected(decoded.error());
    }
    const QImage image = compliantImage(*decoded, png);
    if (image.isNull()) {
        return nvl::Unexpected(
            imageError(ImageConversionError, localized("Cannot convert image to RGB."), std::nullopt));
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    if (!png) {
        writer.setQuality(ConvertedJPEGQuality);
    }
    if (!writer.write(image)) {
        return nvl::Unexpected(
            imageError(ImageConversionError, localized("Cannot convert image to RGB."), std::nullopt));
    }

    // The name comes from a remote address: made safe for the file system, and kept inside the
    // object's own folder.
    QString baseName =
        StringExtensions::stringSanitizedForFileName(QFileInfo(url.path(QUrl::FullyDecoded)).completeBaseName());
    // A path such as .png has nothing before its dot, so a fixed name takes its place; two dots
    // are replaced because they name the parent folder.
    if (baseName.isEmpty() || baseName == QLatin1StringView("..")) {
        baseName = QStringLiteral("Artwork");
    }
    const QString extension = lowercasedExtension(url);
    // The URL's extension is kept only if it stands for the type actually written. photo.png
    // holding JPEG data is therefore saved as photo with the preferred JPEG extension, so that
    // name and data agree.
    const QString fileName = baseName + u'.' +
                             (ImageSourceProperties::typeIdentifierForExtension(extension) == outputType
                                  ? extension
                                  : ImageSourceProperties::preferredExtensionForType(outputType));
    // The identifier becomes a folder name, so one that does not qualify stops the conversion
    // before a path is built.
    if (!isValidIdentifier(identifier())) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                                          localized("The converted image could not be saved.")));
    }
    const QDir folder(QDir(convertedImageFolderURL().toLocalFile()).filePath(identifier()));
    const QString path = folder.filePath(fileName);
    // A name that still contained a separator would shift the parent: a/b.png lies in the
    // subfolder a and not in the folder itself, so it is refused before writing.
    if (QFileInfo(path).absolutePath() != folder.absolutePath()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
                                          localized("The converted image could not be saved.")));
    }
    // Replaces an earlier copy of that name in one step; creates the folder when missing.
    if (auto written = nvl::FileUtilities::writeFileAtomically(path, encoded); !written) {
        return nvl::Unexpected(written.error());
    }
    return updateImageFromFileURL(QUrl::fromLocalFile(path));
}

QStringList NVLPodcastAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == ImageURLKey) {
        // imageURL chooses its address by the upload's flag, so observers must hear of a change in
        // either field.
        return {QStringLiteral("imageUpload.serverFileURL"), QStringLiteral("imageUpload.uploadNextTime")};
    }
    if (key == CachedImageKey) {
        // Matches decodeValueForKey, which derives the picture from these bytes.
        return {QStringLiteral("cachedImageData")};
    }
    return NVLPodcastAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}
