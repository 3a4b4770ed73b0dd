#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLSparkleItemEnclosureAccessors.h"

namespace nvl {
class ManagedObjectContext;
}

// The appcast attributes of an enclosure: the update's versions, its signatures, the version a
// delta starts from and the operating system, as "sparkle:" attributes of the enclosure element.
class NVLSparkleItemEnclosure final : public NVLSparkleItemEnclosureAccessors,
                                      public NVLXMLReadingWriting,
                                      public NVLFeedValidation {
public:
    NVLSparkleItemEnclosure() = default;

    // A new object in the context read from the enclosure element. With an enclosure it is linked
    // to it before reading, so that reading can switch on the feed's view-settings flags.
    [[nodiscard]] static nvl::Result<NVLSparkleItemEnclosure*>
    sparkleItemEnclosureFromXMLElement(const nvl::XMLElement& element, nvl::ManagedObjectContext* context,
                                       NVLItemEnclosure* enclosure = nullptr);

    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // Adds the attributes to the enclosure element.
    void writeToElement(nvl::XMLElement& element) override;
    void prepareForReload();

    // The appcast generation of the feed (its framework version).
    qint64 frameworkVersion() const;
    bool isDSASignatureRequired() const;
    bool isEdDSASignatureRequired() const;

    bool validate() override;
};
