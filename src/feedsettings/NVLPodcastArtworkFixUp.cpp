/*
 * Explains why podcast artwork was refused and, where the error allows it, offers to convert the
 * image. handlePodcastArtworkError shows the alert and, if the fix is chosen, goes on to
 * attemptToConvertImageURL, which can also be called directly. The completion gets true only after
 * a successful conversion; a declined offer, a vanished object or a failure gives false. Because
 * things can change while the alert is open, the attributes are looked up again by object ID
 * instead of being kept as a pointer.
 */
#include "feedsettings/NVLPodcastArtworkFixUp.h"

#include "feedsettingscore/PodcastArtworkFixUpRules.h"
#include "model/extensions/NVLPodcastAttributes.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"

#include <QPointer>
#include <QWidget>

namespace NVLPodcastArtworkFixUp {

namespace {

UserInteraction::Alert alertFor(const PodcastArtworkFixUpRules::AlertText& text, const QString& name)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = text.message;
    alert.informativeText = text.informativeText;
    // The position of a button decides its role: the one at FixImageButton becomes the default,
    // the others act as Cancel.
    for (qsizetype index = 0; index < text.buttons.size(); ++index) {
        alert.buttons.append({text.buttons.at(index), index == PodcastArtworkFixUpRules::FixImageButton
                                                          ? UserInteraction::ButtonRole::Default
                                                          : UserInteraction::ButtonRole::Cancel});
    }
    return alert;
}

QWidget* windowOf(QWidget* caller)
{
    return caller ? caller->window() : nullptr;
}

// The attributes again after an alert was answered: the window's context may have dropped them
// meanwhile (an item window closed, an undo removed the feed).
NVLPodcastAttributes* stillThere(const QPointer<nvl::ManagedObjectContext>& context,
                                 const nvl::ManagedObjectID& objectID)
{
    if (!context || objectID.isNull()) {
        return nullptr;
    }
    const nvl::Result<nvl::ManagedObject*> found = context->existingObjectWithID(objectID);
    if (!found || !*found || (*found)->isDeleted()) {
        return nullptr;
    }
    // The cast gives null for an object of another class, so callers need only one null test.
    return dynamic_cast<NVLPodcastAttributes*>(*found);
}

void finish(const Completion& completion, bool converted)
{
    // Calling an empty std::function throws, so a caller that wants no answer may pass none.
    if (completion) {
        completion(converted);
    }
}

} // namespace

void handlePodcastArtworkError(QWidget* caller, const nvl::Error& error, NVLPodcastAttributes* attributes,
                               const QUrl& imageURL, const QByteArray& imageData, Completion completion)
{
    const bool recoverable = PodcastArtworkFixUpRules::isRecoverable(error);
    const UserInteraction::Alert alert =
        alertFor(PodcastArtworkFixUpRules::explanation(error), QStringLiteral("podcastArtworkErrorAlert"));
    // Taken before the alert opens, while the attributes are known to exist. Null attributes leave
    // both empty, and stillThere then returns null.
    QPointer<nvl::ManagedObjectContext> context = attributes ? attributes->managedObjectContext() : nullptr;
    const nvl::ManagedObjectID objectID = attributes ? attributes->objectID() : nvl::ManagedObjectID();
    QPointer<QWidget> guard(caller);
    Alert::show(alert, windowOf(caller),
                [guard, recoverable, context, objectID, imageURL, imageData,
                 completion = std::move(completion)](const UserInteraction::AlertAnswer& answer) {
                    NVLPodcastAttributes* current = stillThere(context, objectID);
                    // The button's position alone does not show that the error can be repaired, so
                    // `recoverable` is tested with it. The caller must still exist too, as it is
                    // the parent for a further alert.
                    if (recoverable && answer.button == PodcastArtworkFixUpRules::FixImageButton && current && guard) {
                        attemptToConvertImageURL(guard, imageURL, imageData, current, completion);
                    } else {
                        finish(completion, false);
                    }
                });
}

void attemptToConvertImageURL(QWidget* caller, const QUrl& imageURL, const QByteArray& imageData,
                              NVLPodcastAttributes* attributes, Completion completion)
{
    QByteArray data = imageData;
    nvl::Result<void> converted = nvl::ok();
    // Bytes handed in are used as they are, and the file is read only when there are none. An
    // address that is not local reaches the conversion with empty data.
    if (data.isEmpty() && imageURL.isLocalFile()) {
        // One regular file within the artwork limit: a FIFO or a device is never opened.
        const nvl::Result<QString> path = nvl::FileUtilities::regularFileForURL(imageURL);
        nvl::Result<QByteArray> read =
            path ? nvl::FileUtilities::readFile(*path, NVLPodcastAttributes::MaximumImageDataSize)
                 : nvl::Result<QByteArray>(nvl::Unexpected(path.error()));
        if (read) {
            data = *read;
        } else {
            converted = nvl::Unexpected(read.error());
        }
    }
    // A failed read skips the conversion, so its own error is the one shown below.
    if (converted) {
        if (!attributes) {
            converted = nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadUnknown));
        } else {
            converted = attributes->convertImageFromURL(imageURL, data);
        }
    }
    if (converted) {
        finish(completion, true);
        return;
    }
    Alert::show(alertFor(PodcastArtworkFixUpRules::conversionFailure(converted.error()),
                         QStringLiteral("podcastArtworkConversionAlert")),
                windowOf(caller), {});
    // Called here and not from the alert's answer, as that alert has no handler; the completion
    // thus runs once on either path.
    finish(completion, false);
}

} // namespace NVLPodcastArtworkFixUp
