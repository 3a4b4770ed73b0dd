#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLFeedImageAccessors.h"

#include <QImage>

#include <functional>
#include <optional>

namespace nvl {
class ManagedObjectContext;
}

// The RSS 2.0 channel image: address, title, link and size as the feed states them, the bytes of
// the picture last accepted or fetched, and the pending upload of a local picture file.
class NVLFeedImage final : public NVLFeedImageAccessors, public NVLXMLReadingWriting, public NVLFeedValidation {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLFeedImage");
    enum ErrorCode { WrongSizeError = 10001, InvalidImageError = 10002 };
    static constexpr int MaximumWidth = 144;
    static constexpr int MaximumHeight = 400;

    [[nodiscard]] static nvl::Result<NVLFeedImage*> feedImageFromXMLElement(const nvl::XMLElement& element,
                                                                            nvl::ManagedObjectContext* context);

    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Appends the image element when url, title and link are all set.
    void writeToElement(nvl::XMLElement& element) override;

    // The pending upload's server address while the upload is to go up with the next publish,
    // else the stored address.
    QUrl url() const override;
    QUrl storedURL() const { return NVLFeedImageAccessors::url(); }

    // The picture for the application's views: from the upload's local file, else from the
    // cached data. Kept until setCachedImage or until the cached data changes.
    QVariant cachedImage() const override;
    void setCachedImage(const QImage& image);

    // The image check for a picture the user supplies; stores it as the cached picture.
    [[nodiscard]] nvl::Result<void> updateImageFromData(const QByteArray& data);
    // A picture from the web: replaces a local upload and becomes the stored url.
    [[nodiscard]] nvl::Result<void> updateImageFromURL(const QUrl& url, const QByteArray& data);
    // A local picture file that publishing will upload.
    [[nodiscard]] nvl::Result<void> updateImageFromFileURL(const QUrl& fileURL);

    bool validate() override;

    // Base behaviour (validates itself), then in a main-queue context the feed validates again,
    // so the editors see fresh errors.
    void didSave() override;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    mutable std::optional<QImage> m_cachedImage;
    // The cached data the picture was taken with.
    mutable QByteArray m_cachedImageSource;
};
