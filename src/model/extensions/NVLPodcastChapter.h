#pragma once

#include "model/generated/NVLPodcastChapterAccessors.h"

#include "platform/foundation/Error.h"
#include "platform/store/FetchRequest.h"
#include "platform/xml/XMLElement.h"

#include <QImage>
#include <QUrl>

#include <optional>

namespace nvl {
class ManagedObjectContext;
}

// A chapter mark of an episode (Podlove Simple Chapters, prefix "psc"): a named point in time of
// the media file, with an optional web link and picture. Chapters are read and written through
// the class functions below, called by the item's reader and writer; among an item's chapters the
// start time is the only order.
//
// A picture taken over from a media file lives in "Chapter Images" in the library folder until it
// is published: while its upload is pending, imageURL answers where it will be on the server.
class NVLPodcastChapter final : public NVLPodcastChapterAccessors {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLPodcastChapterErrorDomain");
    enum ErrorCode { UnknownImageTypeError = 10001, ImageTooLargeError = 10002 };

    // A psc:chapters element: each psc:chapter child with a start and a title becomes a chapter of
    // the item. Other elements, and names with another prefix, are ignored.
    static void readChaptersFromElement(const nvl::XMLElement& element, NVLFeedItem* item);
    // One psc:chapter element as a new chapter in the context; none without start or title.
    static NVLPodcastChapter* chapterFromPodloveElement(const nvl::XMLElement& element,
                                                        nvl::ManagedObjectContext* context);
    // psc:chapters (version 1.1) with the item's chapters by start time; nothing for an item
    // without chapters.
    static void writeChaptersForItem(const NVLFeedItem* item, nvl::XMLElement& element);
    // One psc:chapter into the psc:chapters element; nothing without a title.
    void writeToElement(nvl::XMLElement& chaptersElement) const;

    // "hh:mm:ss.sss", "mm:ss.sss" or seconds; other forms read as 0.
    static double startTimeFromString(const QString& text);
    // Minutes and seconds with two digits at least, hours only when there are any, and up to three
    // decimals of the second: 3725.5 is "01:02:05.5". The same in every locale.
    static QString stringFromStartTime(double startTime);

    // The pending upload's server address while the picture waits for the next publish, else the
    // stored address.
    QUrl imageURL() const override;
    QUrl storedImageURL() const { return NVLPodcastChapterAccessors::imageURL(); }

    // The picture, loaded from the upload's local file on first use and then kept.
    QVariant cachedImage() const override;
    void setCachedImage(const QImage& image);

    // The folder "Chapter Images" in the library folder, created when missing.
    static QUrl chapterImagesFolderURL();

    // The bytes (of the MIME type) become the chapter's picture: a file in the chapter images
    // folder named after the chapter, and a new upload of it for the next publish. Bytes that are
    // no picture, or one over the size caps (judged from its header), and types without a file
    // name extension are refused.
    [[nodiscard]] nvl::Result<void> updateImageWithData(const QByteArray& data, const QString& mimeType);

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    void writeChapter(nvl::XMLElement& chaptersElement, double start, const QString& chapterTitle) const;

    mutable std::optional<QImage> m_cachedImage;
};
