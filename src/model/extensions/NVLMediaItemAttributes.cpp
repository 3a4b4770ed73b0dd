/*
 * Keeps an item's thumbnail URL, reading it from the url attribute of a thumbnail element and
 * writing it back the same way. Reading also switches on a flag in the feed's view settings, and
 * showThumbnailURL combines that flag with the feed's extension switch. The key overrides expose
 * the result as a computed key that observers can follow.
 */
#include "model/extensions/NVLMediaItemAttributes.h"

#include "model/feed/FeedElementURLs.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

namespace {
const QString ShowThumbnailURLKey = QStringLiteral("showThumbnailURL");
// Shared by the getter and the dependency list, so that both name the same paths.
const QString UseMediaExtensionKeyPath = QStringLiteral("item.feed.settings.useMediaExtension");
const QString ThumbnailFlagKeyPath = QStringLiteral("item.feed.itemViewSettings.mediaAttributes.thumbnailURL");
} // namespace

void NVLMediaItemAttributes::readElementWithName(const QString& name, const QString& value,
                                                 const nvl::XMLElement& element)
{
    // The address is in the attribute; the element's text is not used.
    Q_UNUSED(value);
    if (name != QLatin1StringView("thumbnail")) {
        return;
    }
    const QString url = StringExtensions::stringByRemovingNewlines(element.attributeValue(QStringLiteral("url")));
    // An element without a usable URL changes neither the thumbnail nor the flag.
    if (url.isEmpty()) {
        return;
    }
    const QUrl thumbnail = FeedElementURLs::urlWithString(url);
    if (thumbnail.isEmpty()) {
        return;
    }
    setThumbnailURL(thumbnail);
    // Reading a thumbnail makes the editors show the field for every item of the feed.
    if (auto* viewSettings =
            this->value(QStringLiteral("item.feed.itemViewSettings.mediaAttributes")).value<nvl::ManagedObject*>()) {
        // A flag the view settings always have: there is nothing to refuse.
        (void)viewSettings->setValue(QStringLiteral("thumbnailURL"), true);
    }
}

void NVLMediaItemAttributes::writeToElement(nvl::XMLElement& element)
{
    const QUrl url = thumbnailURL();
    if (url.isEmpty()) {
        return;
    }
    nvl::XMLElement thumbnail =
        XMLNodeExtensions::emptyElementWithPrefix(QStringLiteral("media"), QStringLiteral("thumbnail"));
    thumbnail.setAttribute(QStringLiteral("url"), FeedElementURLs::absoluteString(url));
    element.addChild(thumbnail);
}

void NVLMediaItemAttributes::prepareForReload()
{
    // A thumbnail no longer in the feed is cleared this way, since reading never removes one.
    setAllAttributesToInitialDefaultValues();
}

void NVLMediaItemAttributes::populateWithDefaultValues()
{
    const QVariant defaults = value(QStringLiteral("item.feed.itemDefaultValues.mediaAttributes"));
    // With no defaults object the cast gives null and the thumbnail is left as it is.
    if (const auto* defaultValues = dynamic_cast<const NVLLibraryObject*>(defaults.value<nvl::ManagedObject*>())) {
        populateFromDefaultValuesObject(*defaultValues);
    }
}

bool NVLMediaItemAttributes::showThumbnailURL() const
{
    // A path that yields no value reads as false and hides the field.
    return value(UseMediaExtensionKeyPath).toBool() && value(ThumbnailFlagKeyPath).toBool();
}

QVariant NVLMediaItemAttributes::valueForKey(const QString& key) const
{
    if (key == ShowThumbnailURLKey) {
        return showThumbnailURL();
    }
    return NVLMediaItemAttributesAccessors::valueForKey(key);
}

QStringList NVLMediaItemAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == ShowThumbnailURLKey) {
        return {UseMediaExtensionKeyPath, ThumbnailFlagKeyPath};
    }
    return NVLMediaItemAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}
