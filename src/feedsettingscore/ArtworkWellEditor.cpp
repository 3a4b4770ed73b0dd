/*
 * Gives a feed's channel image and its podcast artwork one common interface, with the choice
 * between them fixed at construction. Queries read the current feed each time and return empty
 * values when the feed or its picture is missing. Image edits pass through changeArtwork(), which
 * opens the undo group and separates "nothing to edit" from "refused". Refusals end in
 * reportRefusal(), at once for a fetched image and on a later main-queue turn for a file.
 */
#include "feedsettingscore/ArtworkWellEditor.h"

#include "feedsettingscore/FeedImagePaneRules.h"
#include "feedsettingscore/PodcastOverviewRules.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedImageUpload.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"
#include "useroperations/UserInteraction.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The class is not a QObject and so has no tr() of its own; the context name here is what
// translations are looked up under.
QString tr(const char* text)
{
    return QCoreApplication::translate("ArtworkWellEditor", text);
}

// Null when there is no feed, no channel or no image, so callers test only the result.
NVLFeedImage* feedImage(const NVLFeed* feed)
{
    return feed && feed->channel() ? feed->channel()->image() : nullptr;
}

NVLPodcastChannelAttributes* podcastArtwork(const NVLFeed* feed)
{
    return feed ? feed->podcastAttributes() : nullptr;
}

} // namespace

ArtworkWellEditor::ArtworkWellEditor(Artwork artwork, EditorServices services, QObject* window)
    : m_artwork(artwork), m_services(services), m_window(window)
{
}

void ArtworkWellEditor::setFeed(NVLFeed* feed)
{
    // The pointer is neither owned nor tracked. Set another feed or null before this one is
    // destroyed, since the queries dereference it.
    m_feed = feed;
}

// The concrete type follows m_artwork, which is what makes the static_casts in changeArtwork() and
// uploadSettingsSaved() valid.
NVLLibraryObject* ArtworkWellEditor::artworkObject() const
{
    if (m_artwork == Artwork::FeedImage) {
        return feedImage(m_feed);
    }
    return podcastArtwork(m_feed);
}

QUrl ArtworkWellEditor::imageURL() const
{
    if (m_artwork == Artwork::FeedImage) {
        const NVLFeedImage* image = feedImage(m_feed);
        return image ? image->url() : QUrl();
    }
    const NVLPodcastChannelAttributes* attributes = podcastArtwork(m_feed);
    return attributes ? attributes->imageURL() : QUrl();
}

NVLFileUpload* ArtworkWellEditor::upload() const
{
    if (m_artwork == Artwork::FeedImage) {
        const NVLFeedImage* image = feedImage(m_feed);
        return image ? image->upload() : nullptr;
    }
    const NVLPodcastChannelAttributes* attributes = podcastArtwork(m_feed);
    return attributes ? attributes->imageUpload() : nullptr;
}

// For an upload of /pictures/cover.png this gives the folder /pictures. An upload whose address is
// empty or not a local file gives an empty URL.
QUrl ArtworkWellEditor::uploadFolder() const
{
    const NVLFileUpload* current = upload();
    const QUrl fileURL = current ? current->localFileURL() : QUrl();
    if (!fileURL.isLocalFile()) {
        return {};
    }
    return QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).absolutePath());
}

bool ArtworkWellEditor::usesApplePodcasts() const
{
    return m_feed && m_feed->settings() && m_feed->settings()->usePodcastsExtension();
}

QStringList ArtworkWellEditor::commandIdentifiers() const
{
    return m_artwork == Artwork::FeedImage ? FeedImagePaneRules::imageCommandIdentifiers()
                                           : PodcastOverviewRules::artworkCommandIdentifiers();
}

ArtworkWellEditor::Command ArtworkWellEditor::commandNamed(const QString& identifier) const
{
    // Both rules list the commands in the same order.
    if (m_artwork == Artwork::FeedImage) {
        // The casts go by number, so both rule enums must count as Command does, from
        // ChooseUploadFile at 0 to Other at 4. A command added to just one of them would shift the
        // meaning of those after it.
        return static_cast<Command>(FeedImagePaneRules::imageCommandNamed(identifier));
    }
    return static_cast<Command>(PodcastOverviewRules::artworkCommandNamed(identifier));
}

ArtworkWellEditor::Validation ArtworkWellEditor::validation(const QString& identifier) const
{
    const NVLLibraryObject* edited = artworkObject();
    Validation validation;
    if (m_artwork == Artwork::FeedImage) {
        FeedImagePaneRules::ImageState state;
        const NVLFileUpload* current = upload();
        state.hasUpload = current != nullptr;
        // Only the feed image's rules tell an upload with a local file from one without; the
        // podcast rules below get just the presence of an upload and of an address.
        state.uploadHasFileURL = current && !current->localFileURL().isEmpty();
        state.hasURL = !imageURL().isEmpty();
        const FeedImagePaneRules::CommandValidation rule =
            FeedImagePaneRules::validateImageCommand(FeedImagePaneRules::imageCommandNamed(identifier), state);
        validation = {rule.enabled, rule.checked};
    } else {
        const PodcastOverviewRules::ArtworkState state{upload() != nullptr, !imageURL().isEmpty()};
        const PodcastOverviewRules::CommandValidation rule =
            PodcastOverviewRules::validateArtworkCommand(PodcastOverviewRules::artworkCommandNamed(identifier), state);
        validation = {rule.enabled, rule.checked};
    }
    // The rules know nothing of a missing object, so a command they enable is still disabled here
    // without a picture to edit. The check mark stays as the rule gave it.
    validation.enabled = edited && validation.enabled;
    return validation;
}

// Other becomes no value rather than false, so a caller can tell "not my command" from "disabled
// now".
std::optional<bool> ArtworkWellEditor::validateCommand(const QString& identifier) const
{
    if (commandNamed(identifier) == Command::Other) {
        return std::nullopt;
    }
    return validation(identifier).enabled;
}

QStringList ArtworkWellEditor::acceptedMimeTypes() const
{
    return m_artwork == Artwork::FeedImage ? FeedImagePaneRules::acceptedImageMimeTypes()
                                           : PodcastOverviewRules::acceptedArtworkMimeTypes();
}

// Without a picture to edit, a file is turned down before its type is looked at.
bool ArtworkWellEditor::acceptsFile(const QString& path) const
{
    if (!artworkObject()) {
        return false;
    }
    return m_artwork == Artwork::FeedImage ? FeedImagePaneRules::acceptsImageFile(path)
                                           : PodcastOverviewRules::acceptsArtworkFile(path);
}

// Three outcomes: no value when there is nothing to edit, a successful result, or a result holding
// the refusal. The change is compiled for both picture types, so it may call only methods that
// both have.
template <class Change>
std::optional<nvl::Result<void>> ArtworkWellEditor::changeArtwork(const Change& change)
{
    NVLLibraryObject* edited = artworkObject();
    if (!edited) {
        return std::nullopt;
    }
    // The group lives until the function returns, so the whole change falls inside one undo step.
    // It is opened after the null check, so a missing object leaves no empty step behind.
    UndoGroup group(edited->managedObjectContext(),
                    m_artwork == Artwork::FeedImage ? tr("Change Feed Image") : tr("Change Podcast Image"));
    if (m_artwork == Artwork::FeedImage) {
        return change(static_cast<NVLFeedImage*>(edited));
    }
    return change(static_cast<NVLPodcastChannelAttributes*>(edited));
}

bool ArtworkWellEditor::takeImageFile(const QUrl& fileURL)
{
    const std::optional<nvl::Result<void>> taken =
        changeArtwork([&fileURL](auto* target) { return target->updateImageFromFileURL(fileURL); });
    // Handles two outcomes at once: no value returns false without a report, and success returns
    // true. Only a refusal goes on below.
    if (!taken || *taken) {
        return taken.has_value();
    }
    // Not within the drop or the dialog's completion: on the next turn of the main queue, while
    // this editor and its window are still there; the fix-up needs the artwork.
    const nvl::Error error = taken->error();
    // The block captures a bare this, so it needs its own sign that the editor still exists. The
    // error and the address are captured by value because the caller's may be gone by then.
    const std::weak_ptr<int> alive = m_alive;
    nvl::OperationQueue::mainQueue()->addOperationWithBlock([this, alive, error, fileURL] {
        // The expiry test must stay first: m_window and the rest are members, and reading them
        // after the editor has gone would be undefined. A feed image's refusal is reported even if
        // its object has disappeared meanwhile.
        if (!alive.expired() && m_window && (m_artwork == Artwork::FeedImage || artworkObject())) {
            reportRefusal(error, fileURL, {}, false);
        }
    });
    return false;
}

bool ArtworkWellEditor::takeImageFromURL(const QUrl& url, const QByteArray& data)
{
    const std::optional<nvl::Result<void>> taken =
        changeArtwork([&url, &data](auto* target) { return target->updateImageFromURL(url, data); });
    // With nothing to edit the result is false and no report is made. The image data goes along
    // with a refusal so that the handler need not fetch it again.
    if (taken && !*taken) {
        reportRefusal(taken->error(), url, data, true);
    }
    return taken && *taken;
}

// Does nothing without both a picture and its upload. The picture's address is overwritten with
// the upload's server address, as an undo step named apart from an image change.
void ArtworkWellEditor::uploadSettingsSaved()
{
    NVLLibraryObject* edited = artworkObject();
    const NVLFileUpload* current = upload();
    if (!edited || !current) {
        return;
    }
    UndoGroup group(edited->managedObjectContext(), m_artwork == Artwork::FeedImage
                                                        ? tr("Change Feed Image Upload")
                                                        : tr("Change Podcast Image Upload"));
    if (m_artwork == Artwork::FeedImage) {
        static_cast<NVLFeedImage*>(edited)->setUrl(current->serverFileURL());
    } else {
        static_cast<NVLPodcastChannelAttributes*>(edited)->setImageURL(current->serverFileURL());
    }
}

void ArtworkWellEditor::reportRefusal(const nvl::Error& error, const QUrl& source, const QByteArray& data,
                                      bool fromURL) const
{
    // A handler replaces the alert entirely. It is not told whether the source was a file or a
    // fetched address; for a file the data is empty.
    if (m_refusalHandler) {
        m_refusalHandler(error, source, data);
        return;
    }
    UserInteraction::Alert alert;
    alert.name = fromURL ? QStringLiteral("feedImageURLAlert") : QStringLiteral("feedImageFileAlert");
    alert.message = fromURL ? tr("The image at that URL cannot be used as a feed image.")
                            : tr("That file cannot used as a feed image.");
    alert.informativeText = error.localizedDescription();
    m_services.interaction.showAlert(alert, m_window, {});
}
