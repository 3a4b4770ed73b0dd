/*
 * Moves an item's creator between feed XML and the store, and offers the computed key showCreator
 * beside the stored ones. Reading sets the creator, writing emits it when it is not empty, and
 * both defaults and visibility are looked up by key path through the item's feed.
 */
#include "model/extensions/NVLDublinCoreItemAttributes.h"

namespace {
const QString ShowCreatorKey = QStringLiteral("showCreator");
}

void NVLDublinCoreItemAttributes::readElementWithName(const QString& name, const QString& value,
                                                      const nvl::XMLElement& element)
{
    Q_UNUSED(element);
    if (name == QLatin1StringView("creator")) {
        setCreator(value);
    }
}

void NVLDublinCoreItemAttributes::writeToElement(nvl::XMLElement& element)
{
    if (const QString name = creator(); !name.isEmpty()) {
        element.addChildElement(QStringLiteral("dc:creator"), name);
    }
}

void NVLDublinCoreItemAttributes::prepareForReload()
{
    // Reading sets only what the feed contains, so a creator missing from it would otherwise
    // survive the reload.
    setAllAttributesToInitialDefaultValues();
}

void NVLDublinCoreItemAttributes::populateWithDefaultValues()
{
    const QVariant defaults = value(QStringLiteral("item.feed.itemDefaultValues.dublinCoreAttributes"));
    // Without a defaults object the cast gives null and the creator stays as it is.
    if (const auto* defaultValues = dynamic_cast<const NVLLibraryObject*>(defaults.value<nvl::ManagedObject*>())) {
        populateFromDefaultValuesObject(*defaultValues);
    }
}

bool NVLDublinCoreItemAttributes::showCreator() const
{
    return value(QStringLiteral("item.feed.settings.useDublinCoreExtension")).toBool() &&
           value(QStringLiteral("item.feed.itemViewSettings.dublinCoreAttributes.creator")).toBool();
}

QVariant NVLDublinCoreItemAttributes::valueForKey(const QString& key) const
{
    if (key == ShowCreatorKey) {
        return showCreator();
    }
    return NVLDublinCoreItemAttributesAccessors::valueForKey(key);
}

QStringList NVLDublinCoreItemAttributes::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == ShowCreatorKey) {
        // These must match the two paths read by showCreator, or observers miss a change.
        return {QStringLiteral("item.feed.settings.useDublinCoreExtension"),
                QStringLiteral("item.feed.itemViewSettings.dublinCoreAttributes.creator")};
    }
    return NVLDublinCoreItemAttributesAccessors::keyPathsForValuesAffectingValueForKey(key);
}
