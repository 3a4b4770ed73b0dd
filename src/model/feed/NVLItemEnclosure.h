#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLItemEnclosureAccessors.h"

#include <QIcon>
#include <QSet>

class NVLFeedPublishingSettings;
class NVLFeedSettings;

namespace nvl {
class UndoManager;
}

// The media file of an item, its RSS enclosure: URL, MIME type and length in bytes. Either typed
// in (a URL on some server) or bound to a local file through an upload, in which case the URL
// follows the place the upload will put the file. The stored URL never carries a redirect
// prefix; urlToPublish adds the one the feed's publishing settings ask for.
class NVLItemEnclosure final : public NVLItemEnclosureAccessors, public NVLXMLReadingWriting, public NVLFeedValidation {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLItemEnclosureErrorDomain");
    enum ErrorCode { FilePackageError = 10001, FolderError = 10002 };

    NVLItemEnclosure() = default;

    // The MIME types Apple Podcasts accepts.
    static const QSet<QString>& applePodcastsMIMETypes();
    // The MIME type of a media file extension (compared case-sensitively); empty for any other.
    static QString preferredMIMETypeForFileExtension(const QString& extension);
    // The MIME type an enclosure URL's file name names: the media table above, the archive, disk
    // image, installer and document files that appcasts and podcasts carry, then the audio, video
    // and image types the MIME database knows. Empty for any other name, those of server scripts
    // and pages above all: their type says nothing about what they serve.
    static QString mimeTypeForEnclosureURL(const QUrl& url);

    // Reads the item's enclosure element: the media URL without redirect prefixes, length, type
    // and the appcast attributes. A URL other than the pending upload's makes the enclosure a
    // manual one again. Never fails.
    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Appends the enclosure element to the item element when there is a URL and a type
    // (typeToPublish).
    void writeToElement(nvl::XMLElement& element) override;
    // ... with the settings of the item's feed already at hand (a feed writes thousands of items).
    void writeToElement(nvl::XMLElement& element, const NVLFeedSettings* settings,
                        const NVLFeedPublishingSettings* publishing);
    // Back to the initial values before the item is read again.
    void prepareForReload();

    // While an upload waits for the next publish, the place it will put the file (empty when it
    // cannot tell yet); otherwise the stored URL. Reading never stores anything: the upload writes
    // the URL into the enclosure when its file or its publishing state changes.
    QUrl url() const override;
    QUrl storedURL() const { return NVLItemEnclosureAccessors::url(); }
    // url behind the redirect prefix the feed's publishing settings ask for; what feeds, the
    // preview and weblog posts use.
    QUrl urlToPublish() const;
    // ... under the given publishing settings.
    QUrl urlToPublish(const NVLFeedPublishingSettings* publishing) const;

    // The type written into feeds and weblog posts: the stored one, else the one the URL's file
    // name names (mimeTypeForEnclosureURL); empty when neither tells, and validation reports it.
    QString typeToPublish() const;

    // The MIME type name standing for the file's type: from the upload's local file, else the
    // URL's file name extension, else the type; empty when none of them tells.
    QString typeIdentifier() const;
    bool isVideoEnclosureFile() const;
    bool isPDFEnclosureFile() const;
    // True without URL; otherwise an accepted extension and an accepted MIME type (not necessarily
    // a matching pair).
    bool isValidForApplePodcasts() const;

    // Takes a local file as the enclosure: its upload gets the file (the upload's setter records
    // that the user chose it on this machine) and the type and length come from the file.
    // Packages, folders and anything but a regular file (FIFOs, sockets, devices) are refused; the
    // enclosure is then unchanged.
    [[nodiscard]] nvl::Result<void> updateEnclosureFromFileURL(const QUrl& fileURL);

    bool validate() override;
    // Key-value validation of length: no value becomes 0; every value is accepted.
    [[nodiscard]] nvl::Result<void> validateLength(QVariant& value) const;

    // Changes for the item editor, each undoable through the given undo manager.
    void setUrl(const QUrl& url, nvl::UndoManager* undoManager);
    void setType(const QString& type, nvl::UndoManager* undoManager);
    void setLength(qint64 length, nvl::UndoManager* undoManager);
    using NVLItemEnclosureAccessors::setLength;
    using NVLItemEnclosureAccessors::setType;
    using NVLItemEnclosureAccessors::setUrl;

    // Which enclosure box the item editor shows.
    bool showStandardManualEnclosure() const;
    bool showStandardUploadEnclosure() const;
    bool showPodcastEnclosure() const;
    // The preview: the file name, its size for people, an icon for its type, and the name as a
    // link to the URL (rich text; empty without URL).
    QString previewFilename() const;
    QString previewFileSize() const;
    QString previewIconName() const;
    QIcon previewIconImage() const;
    QString previewFilenameAttributedString() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    bool showStandardEnclosure() const;
};
