/*
 * Holds one transcript link of an episode: reads it from the feed, writes it back, validates it
 * and replaces it with a local file. A chosen file becomes an upload object, and while that is
 * due, urlToPublish takes its server address instead of the stored URL. Validation checks the type
 * against one of two lists, depending on the library's strictness setting. Caption, publishing
 * address and Apple validity are computed, so their dependencies are declared for observers.
 */
#include "model/extensions/NVLPodcastTranscript.h"

#include "model/NVLLibraryServices.h"
#include "model/extensions/PodcastIndexElementNames.h"
#include "model/extensions/ValidationMessages.h"
#include "model/feed/FeedElementURLs.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

const QString URLKey = QStringLiteral("url");
const QString TypeKey = QStringLiteral("type");
const QString LanguageKey = QStringLiteral("language");
const QString RelKey = QStringLiteral("rel");
const QString CaptionKey = QStringLiteral("caption");
const QString URLToPublishKey = QStringLiteral("urlToPublish");
const QString ValidForApplePodcastsKey = QStringLiteral("validForApplePodcasts");

// Looked up through the given object's library, so two open libraries can differ in strictness.
bool strictPodcastValidation(const nvl::ManagedObject* libraryObject)
{
    return NVLLibraryServices::defaultsFor(libraryObject).boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"));
}

// The type the system's MIME database gives files with the extension.
QString mimeTypeForExtension(const QString& extension)
{
    // Matching by extension looks only at the name, so no such file has to exist.
    return QMimeDatabase()
        .mimeTypeForFile(QStringLiteral("transcript.") + extension, QMimeDatabase::MatchExtension)
        .name();
}

} // namespace

const QStringList& NVLPodcastTranscript::allowedTranscriptTypes()
{
    static const QStringList types{QStringLiteral("text/plain"),
                                   QStringLiteral("text/html"),
                                   QStringLiteral("text/vtt"),
                                   QStringLiteral("application/json"),
                                   QStringLiteral("application/x-subrip"),
                                   QStringLiteral("application/srt")};
    return types;
}

const QStringList& NVLPodcastTranscript::applePodcastsTranscriptTypes()
{
    static const QStringList types{QStringLiteral("text/vtt"), QStringLiteral("application/x-subrip"),
                                   QStringLiteral("application/srt")};
    return types;
}

// Both answers are in applePodcastsTranscriptTypes, so such files pass strict validation whatever
// the system's MIME database calls them. The comparison is case-sensitive: "VTT" gives an empty
// string, and the caller falls back to the database.
QString NVLPodcastTranscript::preferredMIMETypeForFileExtension(const QString& extension)
{
    if (extension == QLatin1StringView("vtt")) {
        return QStringLiteral("text/vtt");
    }
    if (extension == QLatin1StringView("srt")) {
        return QStringLiteral("application/x-subrip");
    }
    return {};
}

QStringList NVLPodcastTranscript::allowedContentTypes(const nvl::ManagedObject* libraryObject)
{
    QStringList types{mimeTypeForExtension(QStringLiteral("vtt")), mimeTypeForExtension(QStringLiteral("srt"))};
    // Strict validation leaves just the two subtitle formats to choose from.
    if (!strictPodcastValidation(libraryObject)) {
        types << QStringLiteral("text/plain") << QStringLiteral("text/html") << QStringLiteral("application/json");
    }
    // The database may give both extensions the same name, or one of the types added above; the
    // first occurrence is kept.
    types.removeDuplicates();
    return types;
}

QStringList NVLPodcastTranscript::readablePasteboardTypes(const nvl::ManagedObject* libraryObject)
{
    return allowedContentTypes(libraryObject);
}

nvl::Result<void> NVLPodcastTranscript::readFromXMLElement(const nvl::XMLElement& element)
{
    const auto attribute = [&element](const QString& name) {
        // An absent attribute gives a null string, which replaces an earlier value and which
        // validate reports as a missing type. The URL alone is kept when its attribute is absent.
        return element.hasAttribute(name) ? element.attributeValue(name) : QString();
    };
    if (element.hasAttribute(URLKey)) {
        // A file on the web: a local file or a script named by a downloaded feed is not kept.
        setUrl(FeedElementURLs::enclosureURLWithString(element.attributeValue(URLKey)));
    }
    setType(attribute(TypeKey));
    setLanguage(attribute(LanguageKey));
    setRel(attribute(RelKey));
    return nvl::ok();
}

void NVLPodcastTranscript::writeToElement(nvl::XMLElement& element)
{
    nvl::XMLElement transcript = XMLNodeExtensions::emptyElementWithPrefix(PodcastIndexElementNames::Prefix,
                                                                           PodcastIndexElementNames::Transcript);
    if (const QUrl address = urlToPublish(); !address.isEmpty()) {
        transcript.setAttribute(URLKey, FeedElementURLs::absoluteString(address));
    }
    for (const auto& [name, text] : {std::pair{TypeKey, type()}, {LanguageKey, language()}, {RelKey, rel()}}) {
        // Unset values are left out instead of being written as empty attributes.
        if (!text.isEmpty()) {
            transcript.setAttribute(name, text);
        }
    }
    element.addChild(transcript);
}

QUrl NVLPodcastTranscript::urlToPublish() const
{
    // Once the upload is no longer due, the stored URL counts again, even if the upload object
    // still exists.
    if (const NVLPodcastTranscriptUpload* pending = upload(); pending != nullptr && pending->uploadNextTime()) {
        return pending->serverFileURL();
    }
    return url();
}

nvl::Result<void> NVLPodcastTranscript::updateTranscriptFromFileURL(const QUrl& fileURL)
{
    if (!fileURL.isLocalFile()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown,
                                          QCoreApplication::translate("Localizable", "The file could not be read."))
                                   .setUserInfoValue(nvl::ErrorKey::URL, fileURL));
    }
    const QFileInfo file(fileURL.toLocalFile());
    // The extension decides first; the system's database is asked only about files other than vtt
    // and srt.
    QString mimeType = preferredMIMETypeForFileExtension(file.suffix());
    if (mimeType.isEmpty()) {
        const QMimeType fileType = QMimeDatabase().mimeTypeForFile(file);
        // The database's default type says nothing about the file, so in that case the transcript
        // keeps the type it had.
        if (fileType.isValid() && !fileType.isDefault()) {
            mimeType = fileType.name();
        }
    }
    if (!mimeType.isEmpty()) {
        setType(mimeType);
    }
    // The new upload is created before the earlier one is touched, so a failed insertion leaves
    // the earlier one in place.
    auto inserted = managedObjectContext()->insertNewObject(NVLPodcastTranscriptUpload::entityName());
    if (!inserted) {
        return nvl::Unexpected(inserted.error());
    }
    // An earlier upload would be left behind without its transcript; the user's file stays.
    if (NVLPodcastTranscriptUpload* previous = upload()) {
        // Unlinked before the deletion, so the transcript does not point to a deleted object.
        setUpload(nullptr);
        (void)managedObjectContext()->deleteObject(previous);
    }
    auto* newUpload = static_cast<NVLPodcastTranscriptUpload*>(*inserted);
    setUpload(newUpload);
    newUpload->setFileURL(fileURL);
    // The address is asked for last, when the upload is linked and has its file.
    setUrl(newUpload->serverFileURL());
    return nvl::ok();
}

bool NVLPodcastTranscript::isCaption() const
{
    return rel() == CaptionsRel;
}

void NVLPodcastTranscript::setCaption(bool caption)
{
    // Switching off clears the relation whatever it held.
    setRel(caption ? CaptionsRel : QString());
}

void NVLPodcastTranscript::setCaption(bool caption, nvl::UndoManager* undoManager)
{
    // A relation other than captions already counts as off, so switching off leaves it untouched
    // here and registers no undo.
    if (caption == isCaption()) {
        return;
    }
    // The undo restores the relation as it was, whatever it said.
    const QString previous = rel();
    // A null string is passed as an invalid variant, so that undo brings back "no relation" and
    // not an empty one.
    setValue(caption ? QVariant(CaptionsRel) : QVariant(), RelKey, previous.isNull() ? QVariant() : QVariant(previous),
             undoManager);
}

bool NVLPodcastTranscript::isValidForApplePodcasts() const
{
    return applePodcastsTranscriptTypes().contains(type());
}

bool NVLPodcastTranscript::validate()
{
    QVariantMap errors;
    // The upload's own errors are nested under one key, so they stay apart from those of the
    // transcript.
    if (NVLPodcastTranscriptUpload* pending = upload(); pending != nullptr && !pending->validate()) {
        errors.insert(QStringLiteral("upload"), pending->errors());
    }
    // The type matters only with an address. Under strict validation "text/html" is refused as
    // unsupported by Apple Podcasts; otherwise it passes, while "application/pdf" is invalid. The
    // first case that applies supplies the message.
    if (!url().isEmpty()) {
        const QString transcriptType = type();
        if (transcriptType.isNull()) {
            errors.insert(TypeKey, ValidationMessages::message("Type must be specified."));
        } else if (strictPodcastValidation(this) && !isValidForApplePodcasts()) {
            errors.insert(TypeKey, ValidationMessages::message("The type is not supported by Apple Podcasts."));
        } else if (!allowedTranscriptTypes().contains(transcriptType)) {
            errors.insert(TypeKey, ValidationMessages::message("The type is invalid."));
        }
    }
    setErrors(errors);
    return errors.isEmpty();
}

QVariant NVLPodcastTranscript::valueForKey(const QString& key) const
{
    if (key == CaptionKey) {
        return isCaption();
    }
    if (key == ValidForApplePodcastsKey) {
        return isValidForApplePodcasts();
    }
    if (key == URLToPublishKey) {
        const QUrl address = urlToPublish();
        // An empty address becomes an invalid variant, so observers see no value instead of an
        // empty URL.
        return address.isEmpty() ? QVariant() : QVariant(address);
    }
    return NVLPodcastTranscriptAccessors::valueForKey(key);
}

nvl::Result<void> NVLPodcastTranscript::setValueForKey(const QString& key, const QVariant& value)
{
    // Caption is the one computed key that can be set here; it is stored as the relation, without
    // an undo step.
    if (key == CaptionKey) {
        setCaption(value.toBool());
        return nvl::ok();
    }
    return NVLPodcastTranscriptAccessors::setValueForKey(key, value);
}

QStringList NVLPodcastTranscript::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == CaptionKey) {
        return {RelKey};
    }
    if (key == ValidForApplePodcastsKey) {
        return {TypeKey};
    }
    if (key == URLToPublishKey) {
        // The published address changes with the stored URL, with the upload being replaced, and
        // with that upload's due flag or server address, so each of them is listed.
        return {URLKey, QStringLiteral("upload"), QStringLiteral("upload.uploadNextTime"),
                QStringLiteral("upload.serverFileURL")};
    }
    return NVLPodcastTranscriptAccessors::keyPathsForValuesAffectingValueForKey(key);
}
