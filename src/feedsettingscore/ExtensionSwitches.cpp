/*
 * Describes the feed extensions a user can switch and runs the questions around switching them.
 * ExtensionSwitchFlow::toggle() reads the present state and then writes the flag at once or asks
 * first through m_ask. Answers are handled in callbacks, which look the feed up again by its ID,
 * since it may have been deleted while a question was open. Writes are grouped for undo and
 * followed by updateForFeedExtensions(). Callers learn through switchesChanged when to read the
 * switches again.
 */
#include "feedsettingscore/ExtensionSwitches.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("ExtensionSwitches", text);
}

// The feed again, when it still exists in its context.
NVLFeed* stillThere(nvl::ManagedObjectContext* context, const nvl::ManagedObjectID& feedID)
{
    // Null stands for an ID that is unset, unknown or deleted, or that belongs to an object of
    // another class. Only the feed is looked up again: the context is held as a plain pointer and
    // must outlive the question.
    if (!context || feedID.isNull()) {
        return nullptr;
    }
    const auto found = context->existingObjectWithID(feedID);
    if (!found || !*found || (*found)->isDeleted()) {
        return nullptr;
    }
    return dynamic_cast<NVLFeed*>(*found);
}

// The feed must not be null. The update follows the write so that it sees the new flag, and it
// runs while the undo group is still open.
void setFlag(NVLFeed* feed, FeedExtension extension, bool on, const QString& actionName)
{
    if (!feed->settings()) {
        return;
    }
    UndoGroup group(feed->managedObjectContext(), actionName);
    // A modelled BOOL: the write cannot be refused.
    static_cast<void>(feed->settings()->setValue(extensionSwitch(extension).flagKey, on));
    feed->updateForFeedExtensions();
}

} // namespace

// The list is built on the first call and its texts are translated then, so a translator installed
// later does not change them.
const QList<ExtensionSwitch>& extensionSwitches()
{
    // The messages keep their wording as the user has always seen it.
    static const QList<ExtensionSwitch> switches{
        {FeedExtension::ApplePodcasts, QStringLiteral("usePodcastsExtension"), translated("Apple Podcasts"),
         translated("Are you use you want to disable Apple Podcasts?"),
         translated("All podcast information will be removed from the feed.")},
        {FeedExtension::Sparkle, QStringLiteral("useSparkleExtension"), translated("Sparkle Appcasts"),
         translated("Are you use you want to disable Sparkle Appcasts?"),
         translated("All Sparkle information will be removed from the feed.")},
        {FeedExtension::MediaRSS, QStringLiteral("useMediaExtension"), translated("Media RSS"),
         translated("Are you use you want to disable Media RSS?"),
         translated("All Media RSS information will be removed from the feed.")},
        {FeedExtension::DublinCore, QStringLiteral("useDublinCoreExtension"), translated("Dublin Core"),
         translated("Are you use you want to disable Dublin Core?"),
         translated("All Dublin Core information will be removed from the feed.")},
        {FeedExtension::PodcastIndex, QStringLiteral("usePodcastIndexExtension"), translated("Podcast Index"),
         translated("Are you use you want to disable Podcast Index?"),
         translated("All Podcast Index information will be removed from the feed.")},
        {FeedExtension::Podlove, QStringLiteral("usePodloveExtension"), translated("Podlove Simple Chapters"),
         translated("Are you use you want to disable Podlove Simple Chapters?"),
         translated("Chapter information will no longer be included in the feed, but will remain in your "
                    "enclosure files.")},
        {FeedExtension::Spotify, QStringLiteral("useSpotifyExtension"), translated("Spotify"),
         translated("Are you use you want to disable Spotify?"),
         translated("Spotify information will no longer be included in the feed.")},
    };
    return switches;
}

const ExtensionSwitch& extensionSwitch(FeedExtension extension)
{
    // The enumerator's number is the index into the list. The entries must therefore stand in the
    // order of the enumerators, counted from 0, and a new extension needs its entry at the
    // matching place.
    return extensionSwitches().at(qsizetype(extension));
}

bool isExtensionOn(const NVLFeed* feed, FeedExtension extension)
{
    // A missing feed or missing settings reads as off.
    return feed && feed->settings() && feed->settings()->value(extensionSwitch(extension).flagKey).toBool();
}

ExtensionQuestion disableQuestion(FeedExtension extension)
{
    const ExtensionSwitch& entry = extensionSwitch(extension);
    ExtensionQuestion question;
    question.name = QStringLiteral("disableExtensionAlert");
    question.message = entry.disableMessage;
    question.informativeText = entry.disableInformativeText;
    // Callbacks test for button 0, so the button that carries out the action must stay first;
    // swapping the two would make Cancel disable the extension.
    question.buttons = {translated("Disable"), translated("Cancel")};
    question.destructive = true;
    return question;
}

ExtensionQuestion enablePodloveQuestion(const NVLFeed* feed)
{
    ExtensionQuestion question;
    question.name = QStringLiteral("enablePodloveAlert");
    question.message = translated("Enable Podlove Simple Chapters");
    question.informativeText =
        translated("Chapter information will be automatically extracted when choosing an enclosure file to upload, or "
                   "when fetching attributes about an enclosure file. For files chosen before, use Fetch Attributes "
                   "to bring in their chapters.") +
        QStringLiteral("\n\n") +
        translated("The settings below can be changed at any time in the Images section of the feed's Publishing "
                   "settings.");
    question.buttons = {translated("Enable"), translated("Cancel")};
    question.hasPodloveAccessory = true;
    // The two options start from the feed's image settings, or off when there are none. The user's
    // choices come back in the answer, and enablePodlove() stores them.
    const NVLImagePublishingSettings* images =
        feed && feed->publishingSettings() ? feed->publishingSettings()->imageSettings() : nullptr;
    question.uploadChapterImages = images && images->uploadChapterImages();
    question.makeImageFilenamesUnique = images && images->makeChapterImagesUniqueToEnclosure();
    return question;
}

ExtensionQuestion offerPodloveQuestion()
{
    ExtensionQuestion question;
    question.name = QStringLiteral("offerPodloveAlert");
    question.message = translated("Also enable Podlove Simple Chapters?");
    question.informativeText = translated("Spotify requires that chapters are included in the feed, not the enclosure "
                                          "file.");
    // Accepting this offer enables nothing yet; it leads on to the question of
    // enablePodloveQuestion().
    question.buttons = {translated("Enable"), translated("Do Not Enable")};
    return question;
}

void ExtensionSwitchFlow::toggle(NVLFeed* feed, FeedExtension extension, std::function<void()> switchesChanged)
{
    // Without settings there is no flag to switch, so the call ends without a question and without
    // calling switchesChanged.
    if (!feed || !feed->settings()) {
        return;
    }
    // Calling an empty std::function throws, so the check is wrapped here once for the paths
    // below.
    const auto changed = [switchesChanged] {
        if (switchesChanged) {
            switchesChanged();
        }
    };
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    const nvl::ManagedObjectID feedID = feed->objectID();
    const ExtensionSwitch& entry = extensionSwitch(extension);
    if (isExtensionOn(feed, extension)) {
        // The callback keeps a copy of the entry and the feed's ID, not the feed pointer. It
        // reports back after Cancel too, so that a control the user has already flipped can return
        // to the real state.
        m_ask(disableQuestion(extension), [context, feedID, extension, entry, changed](const ExtensionAnswer& answer) {
            if (NVLFeed* target = stillThere(context, feedID); target && answer.button == 0) {
                setFlag(target, extension, false, translated("Disable %1").arg(entry.title));
            }
            changed();
        });
        return;
    }
    // Podlove is asked about before it is turned on, because its image options are stored in the
    // same step as the flag.
    if (extension == FeedExtension::Podlove) {
        enablePodlove(feed, changed);
        return;
    }
    setFlag(feed, extension, true, translated("Enable %1").arg(entry.title));
    // Reported before the offer, so the Spotify switch is up to date while that question is open.
    // Spotify stays on whatever the answer; a second report follows it, here on a refusal or from
    // enablePodlove() on acceptance.
    changed();
    if (extension != FeedExtension::Spotify || isExtensionOn(feed, FeedExtension::Podlove)) {
        return;
    }
    // The callback uses this object, so the flow must live until the question is answered.
    m_ask(offerPodloveQuestion(), [this, context, feedID, changed](const ExtensionAnswer& answer) {
        NVLFeed* target = stillThere(context, feedID);
        // Podlove may have been enabled while the offer was open; a second question would then be
        // pointless.
        if (target && answer.button == 0 && !isExtensionOn(target, FeedExtension::Podlove)) {
            enablePodlove(target, changed);
        } else {
            changed();
        }
    });
}

void ExtensionSwitchFlow::enablePodlove(NVLFeed* feed, const std::function<void()>& switchesChanged)
{
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    const nvl::ManagedObjectID feedID = feed->objectID();
    m_ask(enablePodloveQuestion(feed), [context, feedID, switchesChanged](const ExtensionAnswer& answer) {
        NVLFeed* target = stillThere(context, feedID);
        if (target && answer.button == 0 && target->settings()) {
            // The flag and both image options share one group, so a single undo takes them back
            // together.
            UndoGroup group(context, translated("Enable %1").arg(extensionSwitch(FeedExtension::Podlove).title));
            target->settings()->setUsePodloveExtension(true);
            // Without image settings the extension is still enabled and the two choices are
            // dropped.
            if (NVLImagePublishingSettings* images =
                    target->publishingSettings() ? target->publishingSettings()->imageSettings() : nullptr) {
                images->setUploadChapterImages(answer.uploadChapterImages);
                images->setMakeChapterImagesUniqueToEnclosure(answer.makeImageFilenamesUnique);
            }
            target->updateForFeedExtensions();
        }
        // Runs after either button, and also when the feed no longer exists.
        if (switchesChanged) {
            switchesChanged();
        }
    });
}

} // namespace nvl::feedsettings
