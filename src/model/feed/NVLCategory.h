#pragma once

#include "model/NVLIntentsCategory.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLCategoryAccessors.h"

#include "platform/store/FetchRequest.h"

namespace nvl {
class ManagedObjectContext;
}

// An RSS category (text and optional taxonomy) of a channel, an item template or the feed's pool of
// item categories, shared by any number of items.
class NVLCategory final : public NVLCategoryAccessors, public NVLXMLReadingWriting {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLCategoryErrorDomain");
    enum ErrorCode { NameRequiredError = 10001 };

    // A new category in the context read from the element; none (and nothing left in the context)
    // when the element has no text.
    [[nodiscard]] static nvl::Result<NVLCategory*> categoryFromXMLElement(const nvl::XMLElement& element,
                                                                          nvl::ManagedObjectContext* context);
    // The library's category with the automation object's identifier; null when there is none.
    static NVLCategory* categoryFromIntentsCategory(const NVLIntentsCategory& intentsCategory,
                                                    nvl::ManagedObjectContext* context);

    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;

    NVLIntentsCategory intentsCategory() const;
};
