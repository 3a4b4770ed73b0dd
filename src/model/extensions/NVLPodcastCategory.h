#pragma once

#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLPodcastCategoryAccessors.h"

#include <QVariantList>
#include <QVariantMap>

namespace nvl {
class ManagedObjectContext;
}

// One node of a podcast's Apple Podcasts category tree: a top-level category of the channel's
// podcast attributes with at most one subcategory. Only the categories of the template list (the
// resource "PodcastCategories") are accepted; its display names come from the "PodcastCategories"
// translation context.
class NVLPodcastCategory final : public NVLPodcastCategoryAccessors, public NVLXMLReadingWriting {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLPodcastCategoryErrorDomain");
    enum ErrorCode { UnknownCategoryError = 10001 };
    // Subcategories kept per category when reading.
    static constexpr qsizetype MaximumNumberOfSubcategories = 1;

    // The template list: dictionaries with "text" and, for top-level entries, "subcategories".
    // Loaded once per process on first use; a failed load is tried again on the next call.
    static QVariantList templateCategories();
    // The first top-level template entry with exactly this text; empty when there is none.
    static QVariantMap templateCategoryWithText(const QString& text);
    static QString localizedTextForText(const QString& text);

    // A new category of the context read from the element; nothing stays in the context when the
    // category is not in the template list.
    [[nodiscard]] static nvl::Result<NVLPodcastCategory*> categoryFromXMLElement(const nvl::XMLElement& element,
                                                                                 nvl::ManagedObjectContext* context);

    // The element's "text" must name a top-level template category; then its subcategories.
    [[nodiscard]] nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // The first nested category that the template lists below this one; others are dropped.
    void readSubcategoriesFromElement(const nvl::XMLElement& element);
    // This category with its subcategories nested inside.
    void writeToElement(nvl::XMLElement& element) override;

    // Top level 1, subcategory 2.
    quint64 depth() const override;
};
