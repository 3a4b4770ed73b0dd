#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLPodcastAttributesAccessors.h"

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QImage>
#include <QUrl>

#include <optional>

class NVLFileUpload;

// The Apple Podcasts tags ("itunes") a channel and an item have in common: author, title,
// subtitle, summary, the explicit advisory, the block flag and the artwork, with the artwork rules
// of the directory (a square JPEG or PNG between 1400 and 3000 pixels on a side, 72 DPI, RGB) and
// the conversion that repairs artwork breaking only rules a conversion can mend.
//
// Abstract: NVLPodcastChannelAttributes and NVLPodcastItemAttributes are the objects a feed and its
// items hold. Each calls the shared reading, writing and validation first and adds its own.
class NVLPodcastAttributes : public NVLPodcastAttributesAccessors,
                             public NVLXMLReadingWriting,
                             public NVLFeedValidation {
public:
    static inline const QString Prefix = QStringLiteral("itunes");
    static inline const QString AdvisoryExplicit = QStringLiteral("explicit");
    static inline const QString AdvisoryClean = QStringLiteral("clean");

    static inline const QString ErrorDomain = QStringLiteral("NVLPodcastAttributes");
    // A boolean: whether a conversion can repair the artwork.
    static inline const QString ImageErrorIsRecoverableKey =
        QStringLiteral("NVLPodcastAttributesImageErrorIsRecoverable");
    enum ErrorCode {
        ImageSizeError = 10001,
        ImageColorSpaceError = 10002,
        ImageFormatError = 10003,
        ImageConversionError = 10004,
        MultipleImageErrors = 19999,
    };

    static constexpr int MinimumImageSide = 1400;
    static constexpr int MaximumImageSide = 3000;
    static constexpr int ImageResolution = 72;
    static constexpr qsizetype StrictSummaryLength = 4000;
    // Artwork bytes and pixels beyond which a picture is refused before it is decoded.
    static constexpr qint64 MaximumImageDataSize = 64 * 1024 * 1024;
    static constexpr qint64 MaximumDecodedPixels = 8000LL * 8000LL;

    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    // Appends the shared elements; the subclasses append theirs after them.
    void writeToElement(nvl::XMLElement& element) override;
    virtual void prepareForReload();
    bool validate() override;

    // A remote artwork URL whose data the caller already has.
    [[nodiscard]] virtual nvl::Result<void> updateImageFromURL(const QUrl& url, const QByteArray& data);
    // A local file as the artwork, uploaded with the next publish.
    [[nodiscard]] virtual nvl::Result<void> updateImageFromFileURL(const QUrl& fileURL) = 0;
    // The artwork rules on the data; the data's type identifier goes to imageDataType whenever the
    // data opens as an image. On success the data becomes the cached artwork.
    [[nodiscard]] nvl::Result<void> updateImageFromData(const QByteArray& data, QString* imageDataType = nullptr);
    // Writes a copy of the artwork that keeps the rules into convertedImageFolderURL() and makes it
    // the artwork.
    [[nodiscard]] nvl::Result<void> convertImageFromURL(const QUrl& url, const QByteArray& data);

    // "Podcast Images" in the library folder, created when missing.
    static QUrl convertedImageFolderURL();

    // Whether the path extension of the URL names a JPEG or PNG picture.
    static bool hasImageFileExtension(const QUrl& url);

    // The pending upload's server address while the upload goes up with the next publish, else the
    // stored address.
    QUrl imageURL() const override;
    QUrl storedImageURL() const { return NVLPodcastAttributesAccessors::imageURL(); }
    // The decoded artwork, else the picture of the upload's reachable file (kept once read).
    QVariant cachedImage() const override;

    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    NVLPodcastAttributes() = default;

    // The artwork as a local file to publish: the subclass's upload, and a new one attached.
    virtual NVLFileUpload* artworkUpload() const = 0;
    virtual NVLFileUpload* insertArtworkUpload() = 0;
    // Deletes the artwork upload from the context.
    void deleteArtworkUpload();
    // After each read element: an upload that is not pending and whose address is not the artwork
    // URL any more goes.
    void dropStaleArtworkUpload();

    // A local file as the artwork: read (size-capped), the rules, a JPEG or PNG extension, data
    // matching it; then the upload points at the file and goes up with the next publish. Whether
    // the extension error is marked recoverable is the subclass's.
    [[nodiscard]] nvl::Result<void> updateImageFromLocalFile(const QUrl& fileURL,
                                                             std::optional<bool> extensionErrorIsRecoverable);

    QVariant decodeValueForKey(const QString& key) const override;

    static nvl::Error imageError(int code, const QString& description, std::optional<bool> recoverable);
    static QString localized(const char* text);
};
