#pragma once

#include "model/NVLDefaultValuesHandling.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLMediaItemAttributesAccessors.h"

#include "platform/store/FetchRequest.h"

// The Media RSS thumbnail of an item, present while the feed's Media switch is on.
class NVLMediaItemAttributes final : public NVLMediaItemAttributesAccessors,
                                     public NVLXMLReadingWriting,
                                     public NVLDefaultValuesHandling {
public:
    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;
    void prepareForReload();
    void populateWithDefaultValues() override;

    // Whether the item editor shows the thumbnail field.
    bool showThumbnailURL() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
};
