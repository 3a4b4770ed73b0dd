#pragma once

#include "model/NVLDefaultValuesHandling.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLDublinCoreItemAttributesAccessors.h"

#include "platform/store/FetchRequest.h"

// The Dublin Core creator of an item, present while the feed's Dublin Core switch is on.
class NVLDublinCoreItemAttributes final : public NVLDublinCoreItemAttributesAccessors,
                                          public NVLXMLReadingWriting,
                                          public NVLDefaultValuesHandling {
public:
    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;
    void prepareForReload();
    void populateWithDefaultValues() override;

    // Whether the item editor shows the creator field.
    bool showCreator() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;
};
