/*
 * Adds the channel-only podcast tags (owner, categories, show type, keywords, new feed address,
 * completion) to the attributes shared with items. Reading handles its own tag names first and
 * passes the others to the base class, while writing, reloading and validation run the base step
 * before their own. Validation gathers its findings in the error map, from which the artwork error
 * flags are later answered by key. Setting a serial show type or reading certain older tags also
 * switches on matching view settings of the feed.
 */
#include "model/extensions/NVLPodcastChannelAttributes.h"

#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

const QString ShowImageURLErrorKey = QStringLiteral("showImageURLError");
const QString ShowImageUploadErrorKey = QStringLiteral("showImageUploadError");
// Gates both artwork error flags and is also declared as what they depend on, so the two uses have
// to name the same path.
const QString UsePodcastsExtensionKeyPath = QStringLiteral("feed.settings.usePodcastsExtension");

bool strictValidation(const nvl::ManagedObject* libraryObject)
{
    // Looked up on each call, so a changed default takes effect at the next validation.
    return NVLLibraryServices::defaultsFor(libraryObject).boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"));
}

} // namespace

// ---- reading and writing

void NVLPodcastChannelAttributes::readElementWithName(const QString& name, const QString& value,
                                                      const nvl::XMLElement& element)
{
    // Names arrive here without the prefix, unlike the child names compared in readOwner().
    if (name == QLatin1StringView("owner")) {
        readOwner(element);
    } else if (name == QLatin1StringView("complete")) {
        // Case is ignored, so the "Yes" written by writeToElement() reads back as true. Other
        // text, including an empty one, clears the flag.
        setComplete(value.toLower() == QLatin1StringView("yes"));
    } else if (name == QLatin1StringView("category")) {
        readCategory(element);
    } else if (name == QLatin1StringView("new-feed-url")) {
        // An empty text leaves the address as it was.
        if (const QUrl url = FeedElementURLs::urlWithString(value); !url.isEmpty()) {
            setPodcastNewFeedURL(url);
        }
    } else if (name == QLatin1StringView("type")) {
        // This is the setter defined below, so reading a serial type also turns on the item view
        // settings.
        setPodcastType(value);
    } else if (name == QLatin1StringView("keywords")) {
        setKeywords(value);
        // Happens for an empty value too: the presence of the tag is enough.
        switchOnLegacyViewSetting();
    } else {
        NVLPodcastAttributes::readElementWithName(name, value, element);
        if (name == QLatin1StringView("subtitle") || name == QLatin1StringView("summary")) {
            switchOnLegacyViewSetting();
        }
    }
    // A feed read from outside that names other artwork drops a local artwork file not pending.
    dropStaleArtworkUpload();
}

void NVLPodcastChannelAttributes::readOwner(const nvl::XMLElement& element)
{
    const QString nameElement = Prefix + QStringLiteral(":name");
    const QString emailElement = Prefix + QStringLiteral(":email");
    for (const nvl::XMLElement& child : element.elements()) {
        const QString qualifiedName = child.name();
        if (qualifiedName == nameElement) {
            // A missing child leaves the stored value alone, and of repeated children the last one
            // wins.
            setOwnerName(child.stringValue());
        } else if (qualifiedName == emailElement) {
            setOwnerEmail(child.stringValue());
        }
    }
}

void NVLPodcastChannelAttributes::readCategory(const nvl::XMLElement& element)
{
    // Tested before the category is created, so no object is inserted that would then have no
    // place.
    if (categories().size() >= MaximumNumberOfCategories) {
        return;
    }
    // A category the template list does not know is skipped; the next one may be kept.
    if (auto category = NVLPodcastCategory::categoryFromXMLElement(element, managedObjectContext())) {
        addCategoriesObject(*category);
    }
}

void NVLPodcastChannelAttributes::switchOnLegacyViewSetting()
{
    const NVLFeed* owner = feed();
    NVLFeedChannelAttributes* channel = owner ? owner->channel() : nullptr;
    // Each link up to the settings may be null, in which case nothing happens. The setting is only
    // turned on here; a feed without these tags does not turn it off.
    if (NVLFeedChannelViewSettings* settings = channel ? channel->viewSettings() : nullptr) {
        settings->setShowPodcastsLegacy(true);
    }
}

void NVLPodcastChannelAttributes::writeToElement(nvl::XMLElement& element)
{
    NVLPodcastAttributes::writeToElement(element);
    const auto append = [&element](const char* name, const QString& text) {
        element.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, QString::fromLatin1(name), text));
    };
    const QString name = ownerName();
    const QString email = ownerEmail();
    // An owner with only a name or only an address keeps the part it has.
    if (!name.isEmpty() || !email.isEmpty()) {
        nvl::XMLElement owner = XMLNodeExtensions::emptyElementWithPrefix(Prefix, QStringLiteral("owner"));
        if (!name.isEmpty()) {
            owner.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, QStringLiteral("name"), name));
        }
        if (!email.isEmpty()) {
            owner.addChild(XMLNodeExtensions::elementWithPrefix(Prefix, QStringLiteral("email"), email));
        }
        element.addChild(owner);
    }
    // Empty values write no element, here and for the address and type below.
    if (const QString text = keywords(); !text.isEmpty()) {
        append("keywords", text);
    }
    if (const QString text = FeedElementURLs::absoluteString(podcastNewFeedURL()); !text.isEmpty()) {
        append("new-feed-url", text);
    }
    // Only a finished show gets the tag; for others its absence carries the meaning.
    if (complete()) {
        append("complete", QStringLiteral("Yes"));
    }
    for (NVLPodcastCategory* category : categories()) {
        category->writeToElement(element);
    }
    if (const QString type = podcastType(); !type.isEmpty()) {
        append("type", type);
    }
}

void NVLPodcastChannelAttributes::prepareForReload()
{
    NVLPodcastAttributes::prepareForReload();
    nvl::ManagedObjectContext* context = managedObjectContext();
    for (NVLPodcastCategory* category : categories()) {
        // The old categories have to go before new ones are read: they would still count towards
        // the limit in readCategory() and keep the reloaded ones out.
        removeCategoriesObject(category);
        // Of this context, and deleteObject refuses only objects of another.
        (void)context->deleteObject(category);
    }
}

// ---- show type and item order

bool NVLPodcastChannelAttributes::isEpisodicPodcast() const
{
    const QString type = podcastType();
    // A show without a type counts as episodic. An unknown type is neither episodic nor serial, so
    // the two tests are not opposites.
    return type.isEmpty() || type == EpisodicPodcast;
}

bool NVLPodcastChannelAttributes::isSerialPodcast() const
{
    return podcastType() == SerialPodcast;
}

void NVLPodcastChannelAttributes::setPodcastType(const QString& value)
{
    // Reading the same type again stops here, so view settings the user has since switched off
    // stay off.
    if (value == podcastType()) {
        return;
    }
    NVLPodcastChannelAttributesAccessors::setPodcastType(value);
    // Leaving the serial type does not undo the view settings it switched on.
    if (value != SerialPodcast) {
        return;
    }
    const NVLFeed* owner = feed();
    NVLItemViewSettings* viewSettings = owner ? owner->itemViewSettings() : nullptr;
    if (NVLPodcastItemViewSettings* podcastSettings = viewSettings ? viewSettings->podcastAttributes() : nullptr) {
        podcastSettings->setEpisodeType(true);
        podcastSettings->setTitle(true);
    }
}

QList<nvl::SortDescriptor> NVLPodcastChannelAttributes::serialPodcastItemsSortDescriptors()
{
    // Each later key only orders items that are equal in all the keys before it, so the
    // publication date decides last. Its flag is the opposite of the one in the episodic order.
    return {{QStringLiteral("podcastAttributes.sectionInfo"), false},
            {QStringLiteral("podcastAttributes.episodeType"), false},
            {QStringLiteral("podcastAttributes.episode"), true},
            {QStringLiteral("pubDate"), true}};
}

QList<nvl::SortDescriptor> NVLPodcastChannelAttributes::episodicPodcastItemsSortDescriptors()
{
    return {{QStringLiteral("pubDate"), false}};
}

// ---- the artwork

NVLFileUpload* NVLPodcastChannelAttributes::artworkUpload() const
{
    return imageUpload();
}

NVLFileUpload* NVLPodcastChannelAttributes::insertArtworkUpload()
{
    auto* upload = managedObjectContext()->insertNewObject<NVLPodcastChannelImageUpload>(
        NVLPodcastChannelImageUpload::entityName());
    if (upload != nullptr) {
        // Attached at once, so artworkUpload() finds it from here on. If the insertion fails, the
        // present upload stays and the caller gets null.
        setImageUpload(upload);
    }
    return upload;
}

nvl::Result<void> NVLPodcastChannelAttributes::updateImageFromFileURL(const QUrl& fileURL)
{
    // For a channel, a wrong file extension is marked as something a conversion can repair.
    return updateImageFromLocalFile(fileURL, true);
}

// ---- validation

bool NVLPodcastChannelAttributes::validate()
{
    // The result can be ignored because the findings are taken over from errors() on the next line
    // and count in the final return value.
    NVLPodcastAttributes::validate();
    // The local variable hides the member function of the same name, hence the explicit this.
    QVariantMap errors = this->errors();
    if (NVLPodcastChannelImageUpload* upload = imageUpload()) {
        // An upload answers for its own file, and its findings are nested under one key. The
        // artwork address is required only when there is no upload.
        if (!upload->validate()) {
            errors.insert(QStringLiteral("imageUpload"), upload->errors());
        }
    } else if (imageURL().isEmpty()) {
        errors.insert(QStringLiteral("imageURL"), localized("Artwork is required."));
    }
    const QList<NVLPodcastCategory*> all = categories();
    // The empty test comes first because first() must not be called on an empty list. Only the
    // first category needs a text.
    if (all.isEmpty() || all.first()->text().isEmpty()) {
        errors.insert(QStringLiteral("categories"),
                      localized("Category is required. Choose an appropriate category for this podcast."));
    }
    const QString name = ownerName();
    const QString email = ownerEmail();
    // At most one of these three findings is recorded. With the address "abc" and no name, only
    // the malformed address is reported; the missing name shows up once the address is valid.
    // Leaving both empty is accepted.
    if (!email.isEmpty() && !StringExtensions::containsEmailAddress(email)) {
        errors.insert(
            QStringLiteral("ownerEmail"),
            localized("%@ does not contain an email address.").replace(QStringLiteral("%@"), localized("Owner Email")));
    } else if (!email.isEmpty() && name.isEmpty()) {
        errors.insert(QStringLiteral("ownerName"), localized("Owner Email is specified, but Owner Name is not. Enter "
                                                             "the name of the podcast owner."));
    } else if (!name.isEmpty() && email.isEmpty()) {
        errors.insert(QStringLiteral("ownerEmail"), localized("Owner Name is specified, but Owner Email is not. Enter "
                                                              "the email address of the podcast owner."));
    }
    if (strictValidation(this)) {
        const NVLFeed* owner = feed();
        const NVLFeedPublishingSettings* publishing = owner ? owner->publishingSettings() : nullptr;
        const QUrl newFeedURL = podcastNewFeedURL();
        // Without publishing settings or a new address there is nothing to compare, so the check
        // is skipped.
        if (publishing != nullptr && !newFeedURL.isEmpty() && newFeedURL == publishing->feedURL()) {
            errors.insert(QStringLiteral("podcastNewFeedURL"),
                          localized("New Feed URL matches the current Feed URL. This can cause issues with some "
                                    "podcast clients."));
        }
        if (advisory().isEmpty()) {
            errors.insert(QStringLiteral("advisory"), localized("Advisory is required."));
        }
    }
    // Keys and display names are paired by position, so both lists must keep the same order.
    // Inserting a map replaces entries with equal keys: a length finding for "ownerEmail" takes
    // the place of one recorded above.
    errors.insert(validatePodcastAttributeLengthsForKeys(
        {QStringLiteral("keywords"), QStringLiteral("ownerName"), QStringLiteral("ownerEmail"),
         QStringLiteral("podcastNewFeedURL")},
        {localized("Keywords"), localized("Owner Name"), localized("Owner Email"), localized("New Feed URL")}));
    // Stored only now, in one step, so the map holds the base findings together with those added
    // here.
    setErrors(errors);
    return errors.isEmpty();
}

void NVLPodcastChannelAttributes::didSave()
{
    NVLPodcastChannelAttributesAccessors::didSave();
    nvl::ManagedObjectContext* context = managedObjectContext();
    // A deleted object or one without a context is left alone, and only saves in a main queue
    // context go on to validate.
    if (isDeleted() || context == nullptr ||
        context->concurrencyType() != nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        return;
    }
    if (NVLFeed* owner = feed()) {
        // The whole feed is validated again, not just these attributes, so its findings match what
        // was saved.
        owner->validate();
    }
}

bool NVLPodcastChannelAttributes::showImageURLError() const
{
    // Reflects the last validation, not the present address: after a change the flag stays as it
    // was until validate() runs again.
    return value(UsePodcastsExtensionKeyPath).toBool() && errors().contains(QStringLiteral("imageURL"));
}

bool NVLPodcastChannelAttributes::showImageUploadError() const
{
    if (!value(UsePodcastsExtensionKeyPath).toBool()) {
        return false;
    }
    const NVLPodcastChannelImageUpload* upload = imageUpload();
    // Looks into the upload's own errors, so a problem with something other than its file does not
    // raise this flag.
    return upload != nullptr && upload->errors().contains(QStringLiteral("fileURL"));
}

QVariant NVLPodcastChannelAttributes::valueForKey(const QString& key) const
{
    // The four computed keys are answered before the generated accessors get to see the key.
    if (key == ShowImageURLErrorKey) {
        return showImageURLError();
    }
    if (key == ShowImageUploadErrorKey) {
        return showImageUploadError();
    }
    if (key == QLatin1StringView("episodicPodcast")) {
        return isEpisodicPodcast();
    }
    if (key == QLatin1StringView("serialPodcast")) {
        return isSerialPodcast();
    }
    return NVLPodcastChannelAttributesAccessors::valueForKey(key);
}

QStringList NVLPodcastChannelAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // The errors are no modelled value: the editors read the flags again after each validation.
    if (key == ShowImageURLErrorKey || key == ShowImageUploadErrorKey) {
        return {UsePodcastsExtensionKeyPath};
    }
    if (key == QLatin1StringView("episodicPodcast") || key == QLatin1StringView("serialPodcast")) {
        // Both answers are worked out from the type alone, so a change of it has to refresh both.
        return {QStringLiteral("podcastType")};
    }
    return NVLPodcastChannelAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}
