/*
 * Shows, hides and empties the optional sections of the selected feed, and adds or removes its
 * cloud and image. The show methods hand a ShownSection to showFlaggedSection, which sets one view
 * flag. The remove methods take a snapshot from sectionState(), let the section rules decide
 * whether to ask, and hand a RemovedSection to removeFlaggedSection; cloud and image go through
 * confirmDeletion instead. Answers to questions may come after the selection has changed, so those
 * paths keep object IDs and look the objects up again through stillThere before changing them.
 * Model changes are made inside an UndoGroup, opened once the early checks have passed.
 */
#include "feedsettingscore/FeedTabEditor.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"
#include "useroperations/UserInteraction.h"

#include <QCoreApplication>

using nvl::feedsettings::ChannelSectionState;

namespace {

// The class is no QObject and has no tr of its own, so this looks texts up under the fixed context
// "FeedTabEditor". Qt hands back the source text when no translation is found.
QString tr(const char* text)
{
    return QCoreApplication::translate("FeedTabEditor", text);
}

// The object a question was asked for, if it still exists when the question is answered.
template <typename T>
T* stillThere(nvl::ManagedObjectContext* context, const nvl::ManagedObjectID& objectID)
{
    // A null context or ID counts as an object that is gone, so callers have one null check for
    // every way the lookup can fail.
    if (!context || objectID.isNull()) {
        return nullptr;
    }
    // The lookup can fail, succeed with a null pointer, or find an object already marked deleted
    // but still known to the context. All three count as gone.
    const nvl::Result<nvl::ManagedObject*> found = context->existingObjectWithID(objectID);
    if (!found || !*found || (*found)->isDeleted()) {
        return nullptr;
    }
    // An object of another type than the caller expects also comes back as null.
    return dynamic_cast<T*>(*found);
}

// Takes every object of a list out of its owner and deletes it (over a copy of the list).
template <class Owner, class Object, class Remove>
void deleteAll(Owner* owner, const QList<Object*>& objects, Remove remove)
{
    // Taking the object out of its owner's list comes before deleting it, so the owner does not
    // hold a deleted object in between. Three categories make three such pairs, all inside the
    // undo group the caller has opened.
    for (Object* object : objects) {
        (owner->*remove)(object);
        (void)owner->managedObjectContext()->deleteObject(object);
    }
}

// Builds the question shared by all removals. The order of the buttons matters: the answer
// handlers compare the answer with index 0, which is Remove, and treat any other index as a
// refusal.
UserInteraction::Alert removalQuestion(const QString& name, const QString& message)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = message;
    // Remove must stay first; with the two swapped, cancelling would delete and confirming would
    // do nothing.
    alert.buttons = {{tr("Remove"), UserInteraction::ButtonRole::Destructive},
                     {QString(), UserInteraction::ButtonRole::Cancel}};
    return alert;
}

} // namespace

// Showing a section behind a view flag: the undo step's name, the flag, and what else is set.
struct FeedTabEditor::ShownSection {
    QString showName;
    // The getter and setter must belong to the same flag: showFlaggedSection reads the first to
    // see whether there is anything to do and then writes through the second.
    bool (NVLFeedChannelViewSettings::*shown)() const;
    void (NVLFeedChannelViewSettings::*setShown)(bool);
    // Runs after the flag is set and inside the same undo group, so undoing the step takes back
    // both. Left empty where the flag is the whole change.
    std::function<void(NVLFeedChannelViewSettings*)> alsoSet = {};
};

// Removing it: its question, the names of its undo steps, and the change, which clears its values
// or objects (clearValues) besides the flag.
struct FeedTabEditor::RemovedSection {
    // Identifies the alert and is not a text to translate, unlike the message and the two step
    // names.
    QString alertName;
    QString message;
    // Names the undo step when the section is hidden without a question and its values are kept;
    // removeName is used when the person has confirmed the removal.
    QString hideName;
    QString removeName;
    // Called inside an open undo group with a channel that was just looked up again and has view
    // settings, so implementations may use viewSettings() unchecked. They must work from the
    // channel passed in, not from the editor's selected feed, which may be another one by then.
    std::function<void(NVLFeedChannelAttributes*, bool clearValues)> change;
};

// The window is held through a QPointer, which turns null when the window is destroyed; the answer
// handlers rely on that.
FeedTabEditor::FeedTabEditor(EditorServices services, QObject* window) : m_services(services), m_window(window)
{
}

// Takes a fresh snapshot of the model at each call; nothing is cached, so a caller that has made
// an edit must call again to see its effect.
ChannelSectionState FeedTabEditor::sectionState() const
{
    ChannelSectionState state;
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    // A feed without a channel is reported as no feed, since the sections' flags and most of their
    // values hang on the channel. The other fields then keep their defaults.
    state.hasFeed = channel != nullptr;
    if (!channel) {
        return state;
    }
    const NVLFeedChannelViewSettings* view = channel->viewSettings();
    state.hasImage = channel->image() != nullptr;
    state.hasCloud = channel->cloud() != nullptr;
    // Channels may lack view settings; their flagged sections then read as hidden.
    state.showAdditionalInfo = view && view->showAdditionalInfo();
    state.showSkipHoursDays = view && view->showSkipHoursDays();
    state.skipDays = channel->skipDays();
    state.skipHours = channel->skipHours();
    state.managingEditor = channel->managingEditor();
    state.webMaster = channel->webMaster();
    state.ttl = channel->ttl();
    state.showCategories = view && view->showCategories();
    // Counts and values are reported whether or not the section shows. A hidden section can hold
    // data, for example showCategories false with a categoryCount of 3 after something other than
    // this editor filled the list.
    state.categoryCount = channel->categories().size();
    state.showStylesheets = view && view->showStylesheets();
    // Stylesheets, funding items and text entries belong to the feed, not to the channel as
    // categories do.
    state.stylesheetCount = m_feed->stylesheets().size();
    const NVLFeedSettings* settings = m_feed->settings();
    state.usesPodcastsExtension = settings && settings->usePodcastsExtension();
    state.usesPodcastIndexExtension = settings && settings->usePodcastIndexExtension();
    state.showPodcastsLegacy = view && view->showPodcastsLegacy();
    // Without podcast attributes podcastLegacyHasValues stays false. One non-empty text of the
    // three is enough to make it true.
    if (const NVLPodcastChannelAttributes* podcast = m_feed->podcastAttributes()) {
        state.podcastLegacyHasValues =
            !podcast->keywords().isEmpty() || !podcast->subtitle().isEmpty() || !podcast->summary().isEmpty();
    }
    state.showPodcastIndexFunding = view && view->showPodcastIndexFunding();
    state.fundingCount = m_feed->podcastIndexFunding().size();
    state.showPodcastIndexTextEntries = view && view->showPodcastIndexTextEntries();
    state.textEntryCount = m_feed->podcastIndexTextEntries().size();
    // Set for any feed with a channel, even one that has an image already; hasImage tells those
    // cases apart.
    state.canAddFeedImage = true;
    return state;
}

// Common path of the show methods. The pointers in the section are called on the selected
// channel's view settings, and the result tells the caller whether anything changed.
bool FeedTabEditor::showFlaggedSection(const ShownSection& section)
{
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    NVLFeedChannelViewSettings* settings = channel ? channel->viewSettings() : nullptr;
    // Returning before the group is opened keeps a second call for a section that already shows
    // from adding an undo step: the first call returns true, the next one false.
    if (!settings || (settings->*section.shown)()) {
        return false;
    }
    UndoGroup group(m_feed->managedObjectContext(), section.showName);
    (settings->*section.setShown)(true);
    if (section.alsoSet) {
        section.alsoSet(settings);
    }
    return true;
}

// Common path of the flagged removals. With asks false the change and done run before this
// returns, and values are kept. With asks true this returns once the alert is requested, and the
// work waits for the answer.
void FeedTabEditor::removeFlaggedSection(const RemovedSection& section, bool asks, std::function<void()> done)
{
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    if (!channel || !channel->viewSettings()) {
        return;
    }
    // The feed the question was asked for is the one changed, whatever is selected meanwhile.
    nvl::ManagedObjectContext* context = channel->managedObjectContext();
    // The ID is kept instead of the channel pointer because the channel may be deleted while the
    // question is open; stillThere then finds nothing and the answer has no effect.
    const nvl::ManagedObjectID channelID = channel->objectID();
    // The section and done are captured by value: callers pass a temporary RemovedSection, which
    // no longer exists when a later answer arrives.
    const auto remove = [context, channelID, section, done](bool clearValues) {
        auto* owner = stillThere<NVLFeedChannelAttributes>(context, channelID);
        if (!owner || !owner->viewSettings()) {
            return;
        }
        {
            // The extra block ends the group before done runs, so whatever done does is not part
            // of this undo step.
            UndoGroup group(context, clearValues ? section.removeName : section.hideName);
            section.change(owner, clearValues);
        }
        if (done) {
            done();
        }
    };
    if (!asks) {
        // There was nothing to ask about, so the section is hidden under hideName and its values
        // are left alone.
        remove(false);
        return;
    }
    // A local copy, because the handler must not reach for the window through this editor, which
    // may be gone by the time of the answer.
    QPointer<QObject> window = m_window;
    m_services.interaction.showAlert(removalQuestion(section.alertName, section.message), m_window,
                                     [window, remove](const UserInteraction::AlertAnswer& answer) {
                                         // If the window was closed while the question was open,
                                         // even a confirmed removal is dropped. A refusal leaves
                                         // the flag set too, so the section stays as it was, and
                                         // done is not called.
                                         if (window && answer.button == 0) {
                                             remove(true);
                                         }
                                     });
}

// Gives no alsoSet, so the flag is the whole change.
bool FeedTabEditor::showSkipHoursDays()
{
    return showFlaggedSection({tr("Show Skip Hours & Days"), &NVLFeedChannelViewSettings::showSkipHoursDays,
                               &NVLFeedChannelViewSettings::setShowSkipHoursDays});
}

// Whether to ask is decided from the state at the moment of the call. Hiding without a question
// leaves the stored days and hours untouched.
void FeedTabEditor::removeSkipHoursDays(std::function<void()> done)
{
    removeFlaggedSection({QStringLiteral("removeSkipHoursDaysAlert"),
                          tr("Are you sure you want to remove all skip hours and days?"), tr("Hide Skip Hours & Days"),
                          tr("Remove Skip Hours & Days"),
                          [](NVLFeedChannelAttributes* channel, bool clearValues) {
                              channel->viewSettings()->setShowSkipHoursDays(false);
                              // The flag and both texts change in one undo group, so a single undo
                              // brings back the section together with its contents.
                              if (clearValues) {
                                  channel->setSkipDays(QString());
                                  channel->setSkipHours(QString());
                              }
                          }},
                         nvl::feedsettings::removeSkipHoursDaysAsks(sectionState()), std::move(done));
}

bool FeedTabEditor::showFeedAdditionalInfo()
{
    return showFlaggedSection({tr("Show Additional Info"), &NVLFeedChannelViewSettings::showAdditionalInfo,
                               &NVLFeedChannelViewSettings::setShowAdditionalInfo});
}

void FeedTabEditor::removeFeedAdditionalInfo(std::function<void()> done)
{
    removeFlaggedSection({QStringLiteral("removeAdditionalInfoAlert"),
                          tr("Are you sure you want to remove the additional info?"), tr("Hide Additional Info"),
                          tr("Remove Additional Info"),
                          [](NVLFeedChannelAttributes* channel, bool clearValues) {
                              channel->viewSettings()->setShowAdditionalInfo(false);
                              // Confirmed removal resets the three values to the defaults that
                              // ChannelSectionState also uses: a ttl of 60 becomes 0, and both
                              // addresses become empty.
                              if (clearValues) {
                                  channel->setManagingEditor(QString());
                                  channel->setWebMaster(QString());
                                  channel->setTtl(0);
                              }
                          }},
                         nvl::feedsettings::removeAdditionalInfoAsks(sectionState()), std::move(done));
}

// Besides the flag this resets the hide flag of the podcasts warning, in the same undo step. When
// the section already shows, neither is touched.
bool FeedTabEditor::showFeedCategories()
{
    return showFlaggedSection(
        {tr("Show Feed Categories"), &NVLFeedChannelViewSettings::showCategories,
         &NVLFeedChannelViewSettings::setShowCategories,
         [](NVLFeedChannelViewSettings* settings) { settings->setHideCategoriesWarningForPodcasts(false); }});
}

void FeedTabEditor::removeFeedCategories(std::function<void()> done)
{
    removeFlaggedSection(
        {QStringLiteral("removeFeedCategoriesAlert"), tr("Are you sure you want to remove all feed categories?"),
         tr("Hide Feed Categories"), tr("Remove All Feed Categories"),
         [](NVLFeedChannelAttributes* channel, bool clearValues) {
             if (clearValues) {
                 // The list is read when the answer arrives, so categories added while the
                 // question was open are deleted as well.
                 deleteAll(channel, channel->categories(), &NVLFeedChannelAttributes::removeCategoriesObject);
             }
             channel->viewSettings()->setShowCategories(false);
         }},
        nvl::feedsettings::removeCategoriesAsks(sectionState()), std::move(done));
}

bool FeedTabEditor::showStylesheets()
{
    return showFlaggedSection({tr("Show XML Stylesheets"), &NVLFeedChannelViewSettings::showStylesheets,
                               &NVLFeedChannelViewSettings::setShowStylesheets});
}

void FeedTabEditor::removeStylesheets(std::function<void()> done)
{
    removeFlaggedSection({QStringLiteral("removeStylesheetsAlert"),
                          tr("Are you sure you want to remove all stylesheets?"), tr("Hide XML Stylesheets"),
                          tr("Remove XML Stylesheets"),
                          [](NVLFeedChannelAttributes* channel, bool clearValues) {
                              // The feed is reached from the channel that was asked about, since
                              // the selected feed may have changed. If the channel has no feed,
                              // just the flag is cleared.
                              NVLFeed* feed = channel->feed();
                              if (clearValues && feed) {
                                  deleteAll(feed, feed->stylesheets(), &NVLFeed::removeStylesheetsObject);
                              }
                              channel->viewSettings()->setShowStylesheets(false);
                          }},
                         nvl::feedsettings::removeStylesheetsAsks(sectionState()), std::move(done));
}

bool FeedTabEditor::showPodcastLegacy()
{
    // Checked before the flag, so a feed without the extension gets no change and no undo step.
    // Hiding has no such check: the section can still be removed after the extension is turned
    // off.
    if (!sectionState().usesPodcastsExtension) {
        return false;
    }
    return showFlaggedSection({tr("Show Podcast Legacy"), &NVLFeedChannelViewSettings::showPodcastsLegacy,
                               &NVLFeedChannelViewSettings::setShowPodcastsLegacy});
}

void FeedTabEditor::removePodcastLegacy(std::function<void()> done)
{
    removeFlaggedSection({QStringLiteral("removePodcastLegacyAlert"),
                          tr("Are you sure you want to remove legacy Apple Podcasts values?"),
                          tr("Hide Podcast Legacy"), tr("Remove Podcast Legacy Info"),
                          [](NVLFeedChannelAttributes* channel, bool clearValues) {
                              // The podcast attributes hang on the feed, so two links can be
                              // missing here; either way the section is still hidden.
                              NVLPodcastChannelAttributes* podcast =
                                  channel->feed() ? channel->feed()->podcastAttributes() : nullptr;
                              if (clearValues && podcast) {
                                  // The same three texts that sectionState() tests for
                                  // podcastLegacyHasValues. A text added to one place must be
                                  // added to the other, or the question and the removal no longer
                                  // agree.
                                  podcast->setKeywords(QString());
                                  podcast->setSubtitle(QString());
                                  podcast->setSummary(QString());
                              }
                              channel->viewSettings()->setShowPodcastsLegacy(false);
                          }},
                         nvl::feedsettings::removePodcastLegacyAsks(sectionState()), std::move(done));
}

bool FeedTabEditor::showPodcastIndexFunding()
{
    // Funding and text entries depend on the Podcast Index extension, a different setting from the
    // one the legacy section needs.
    if (!sectionState().usesPodcastIndexExtension) {
        return false;
    }
    return showFlaggedSection({tr("Show Podcast Funding"), &NVLFeedChannelViewSettings::showPodcastIndexFunding,
                               &NVLFeedChannelViewSettings::setShowPodcastIndexFunding});
}

void FeedTabEditor::removePodcastIndexFunding(std::function<void()> done)
{
    removeFlaggedSection({QStringLiteral("removePodcastIndexFundingAlert"),
                          tr("Are you sure you want to remove all Podcast Funding items?"), tr("Hide Podcast Funding"),
                          tr("Remove Podcast Funding"),
                          [](NVLFeedChannelAttributes* channel, bool clearValues) {
                              NVLFeed* feed = channel->feed();
                              if (clearValues && feed) {
                                  // Takes the items out through the feed, which owns the list, and
                                  // deletes them before the flag is cleared, all in one undo step.
                                  deleteAll(feed, feed->podcastIndexFunding(),
                                            &NVLFeed::removePodcastIndexFundingObject);
                              }
                              channel->viewSettings()->setShowPodcastIndexFunding(false);
                          }},
                         nvl::feedsettings::removePodcastIndexFundingAsks(sectionState()), std::move(done));
}

bool FeedTabEditor::showPodcastIndexTextEntries()
{
    if (!sectionState().usesPodcastIndexExtension) {
        return false;
    }
    return showFlaggedSection({tr("Show Podcast Text Entries"),
                               &NVLFeedChannelViewSettings::showPodcastIndexTextEntries,
                               &NVLFeedChannelViewSettings::setShowPodcastIndexTextEntries});
}

void FeedTabEditor::removePodcastIndexTextEntries(std::function<void()> done)
{
    // Follows the same pattern as funding, but with its own flag and list: removing one of the two
    // leaves the other's items and visibility alone.
    removeFlaggedSection({QStringLiteral("removePodcastIndexTextEntriesAlert"),
                          tr("Are you sure you want to remove all Podcast Text entries?"),
                          tr("Hide Podcast Text Entries"), tr("Remove Podcast Text Entries"),
                          [](NVLFeedChannelAttributes* channel, bool clearValues) {
                              NVLFeed* feed = channel->feed();
                              if (clearValues && feed) {
                                  deleteAll(feed, feed->podcastIndexTextEntries(),
                                            &NVLFeed::removePodcastIndexTextEntriesObject);
                              }
                              channel->viewSettings()->setShowPodcastIndexTextEntries(false);
                          }},
                         nvl::feedsettings::removePodcastIndexTextEntriesAsks(sectionState()), std::move(done));
}

bool FeedTabEditor::addFeedCloud()
{
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    // A channel holds a single cloud, so an existing one is kept and no undo step is made.
    if (!channel || channel->cloud()) {
        return false;
    }
    nvl::ManagedObjectContext* context = m_feed->managedObjectContext();
    // Opened before the insertion so that creating the cloud and linking it to the channel are
    // undone together.
    UndoGroup group(context, tr("Add Feed Cloud"));
    auto* cloud = context->insertNewObject<NVLFeedCloud>(NVLFeedCloud::entityName());
    channel->setCloud(cloud);
    return true;
}

void FeedTabEditor::removeFeedCloud(std::function<void()> done)
{
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    // confirmDeletion uses the cloud without a null check, so nothing may get past this line
    // unless the channel has one. When it returns here, no alert is shown and done is not called.
    if (!channel || !nvl::feedsettings::removeCloudAsks(sectionState())) {
        return;
    }
    confirmDeletion(QStringLiteral("removeFeedCloudAlert"), tr("Are you sure you want to remove the feed cloud?"),
                    tr("Remove Feed Cloud"), std::move(done), false);
}

void FeedTabEditor::removeFeedImage(std::function<void()> done)
{
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    if (!channel || !nvl::feedsettings::removeFeedImageAsks(sectionState())) {
        return;
    }
    // The last argument picks the image branch of confirmDeletion; the cloud's call passes false.
    confirmDeletion(QStringLiteral("removeFeedImageAlert"), tr("Are you sure you want to remove the feed image?"),
                    tr("Remove Feed Image"), std::move(done), true);
}

// Asks about the cloud or the image and deletes it once confirmed. The caller must have made sure
// that the selected feed, its channel and the object chosen by isImage exist, as all of them are
// used unchecked.
void FeedTabEditor::confirmDeletion(const QString& alertName, const QString& message, const QString& actionName,
                                    std::function<void()> done, bool isImage)
{
    // The image or cloud the question was asked for is the one removed, whatever is selected
    // meanwhile.
    NVLFeedChannelAttributes* channel = m_feed->channel();
    nvl::ManagedObjectContext* context = channel->managedObjectContext();
    // Both the object and its channel are remembered: the first says what to delete, the second
    // where it must still be attached.
    const nvl::ManagedObjectID objectID = isImage ? channel->image()->objectID() : channel->cloud()->objectID();
    const nvl::ManagedObjectID channelID = channel->objectID();
    QPointer<QObject> window = m_window;
    m_services.interaction.showAlert(
        removalQuestion(alertName, message), m_window,
        [window, context, objectID, channelID, actionName, isImage, done](const UserInteraction::AlertAnswer& answer) {
            // A destroyed window, any button but the first and a deleted channel all end up as a
            // null owner, so one check covers them.
            auto* owner =
                window && answer.button == 0 ? stillThere<NVLFeedChannelAttributes>(context, channelID) : nullptr;
            if (!owner) {
                return;
            }
            if (isImage) {
                auto* image = stillThere<NVLFeedImage>(context, objectID);
                // If the channel was given another image while the question was open, the IDs
                // differ and nothing is deleted: the answer was about the old image.
                if (!image || owner->image() != image) {
                    return;
                }
                UndoGroup group(context, actionName);
                // The link is cleared before the deletion so that the channel does not point at a
                // deleted image. The group ends with this branch, before done runs.
                owner->setImage(nullptr);
                (void)context->deleteObject(image);
            } else {
                auto* cloud = stillThere<NVLFeedCloud>(context, objectID);
                if (!cloud || owner->cloud() != cloud) {
                    return;
                }
                UndoGroup group(context, actionName);
                owner->setCloud(nullptr);
                (void)context->deleteObject(cloud);
            }
            // Reached after an actual deletion; the branches above return early otherwise.
            if (done) {
                done();
            }
        });
}

NVLFeedImage* FeedTabEditor::addFeedImageFromURL(NVLFeed* feed, const QUrl& url, const QByteArray& data)
{
    // The feed is passed in and compared with the selected one because the data may have been
    // fetched while the selection changed. An image set in the meantime is kept as well.
    if (!feed || m_feed != feed || !feed->channel() || feed->channel()->image()) {
        return nullptr;
    }
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    UndoGroup group(context, tr("Add Feed Image"));
    auto* image = context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
    // The new image object itself judges the data, so it has to be inserted first. It is linked to
    // the channel after it has accepted the data, and a refused one is deleted without having been
    // attached.
    const nvl::Result<void> taken = image->updateImageFromURL(url, data);
    if (!taken) {
        (void)context->deleteObject(image);
        showRefusal(QStringLiteral("addFeedImageURLAlert"), tr("The image at that URL cannot be used as a feed image."),
                    taken.error().localizedDescription());
        return nullptr;
    }
    feed->channel()->setImage(image);
    // Called within the open group, so the title, link and note flag are undone together with the
    // image.
    didAddFeedImage(image);
    return image;
}

NVLFeedImage* FeedTabEditor::addFeedImageFromFile(NVLFeed* feed, const QUrl& fileURL)
{
    // Takes file URLs alone; an http URL returns null here without an alert, as do a changed
    // selection and an existing image.
    if (!feed || !fileURL.isLocalFile() || m_feed != feed || !feed->channel() || feed->channel()->image()) {
        return nullptr;
    }
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    UndoGroup group(context, tr("Add Feed Image"));
    auto* image = context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
    // Unlike the URL variant, the image is attached before it reads the file, so a refusal has to
    // detach it before deleting it.
    feed->channel()->setImage(image);
    const nvl::Result<void> taken = image->updateImageFromFileURL(fileURL);
    if (!taken) {
        feed->channel()->setImage(nullptr);
        (void)context->deleteObject(image);
        showRefusal(QStringLiteral("addFeedImageFileAlert"), tr("That file cannot used as a feed image."),
                    taken.error().localizedDescription());
        return nullptr;
    }
    didAddFeedImage(image);
    return image;
}

// Both add methods call this inside their undo group. The title and link are copied once; later
// changes to the channel's title are not carried over by this code.
void FeedTabEditor::didAddFeedImage(NVLFeedImage* image) const
{
    NVLFeedChannelAttributes* channel = m_feed ? m_feed->channel() : nullptr;
    if (!channel) {
        return;
    }
    image->setTitle(channel->title());
    image->setLink(channel->link());
    // The note's flag is skipped when the channel has no view settings; the image keeps its title
    // and link all the same.
    if (channel->viewSettings()) {
        channel->viewSettings()->setHideImageWarningForPodcasts(false);
    }
}

// Purely informative: the empty handler means no answer is waited for, and the model is not
// touched here.
void FeedTabEditor::showRefusal(const QString& name, const QString& message, const QString& reason) const
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = message;
    alert.informativeText = reason;
    m_services.interaction.showAlert(alert, m_window, {});
}
