#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLPodcastTranscriptAccessors.h"

#include "platform/store/FetchRequest.h"

#include <QStringList>
#include <QUrl>

namespace nvl {
class UndoManager;
}

// One transcript or captions file of an episode (podcast:transcript): its address on the web, MIME
// type, language and relation, or a local file that goes up with the next publish.
class NVLPodcastTranscript final : public NVLPodcastTranscriptAccessors,
                                   public NVLXMLReadingWriting,
                                   public NVLFeedValidation {
public:
    // The relation that marks closed captions.
    static inline const QString CaptionsRel = QStringLiteral("captions");

    // The types a transcript may have, and those of them that Apple Podcasts takes.
    static const QStringList& allowedTranscriptTypes();
    static const QStringList& applePodcastsTranscriptTypes();

    // The type for the file extensions that have one of their own: "vtt" and "srt" (exact case).
    static QString preferredMIMETypeForFileExtension(const QString& extension);
    // The MIME types offered when the user picks transcript files: WebVTT and SubRip, and unless
    // strict podcast validation is on in the library of libraryObject, also plain text, HTML and JSON.
    static QStringList allowedContentTypes(const nvl::ManagedObject* libraryObject);
    // The drag and drop types the transcripts table accepts: those of allowedContentTypes.
    static QStringList readablePasteboardTypes(const nvl::ManagedObject* libraryObject);

    // url (kept when the attribute is absent), type, language and rel from the attributes.
    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // One podcast:transcript, even when it has no attribute to carry.
    void writeToElement(nvl::XMLElement& element) override;

    // While the local file waits for its upload: where it will be after the next publish.
    QUrl urlToPublish() const;

    // A local file becomes the transcript: its type from the file, a new upload for it, and the
    // upload's server address as url. Anything but a file URL is refused.
    [[nodiscard]] nvl::Result<void> updateTranscriptFromFileURL(const QUrl& fileURL);

    bool isCaption() const;
    void setCaption(bool caption);
    // Undoable; no undo step when the value does not change.
    void setCaption(bool caption, nvl::UndoManager* undoManager);

    bool isValidForApplePodcasts() const;

    bool validate() override;

    QVariant valueForKey(const QString& key) const override;
    nvl::Result<void> setValueForKey(const QString& key, const QVariant& value) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
};
