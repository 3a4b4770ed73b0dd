/*
 * Orders and joins category names, decides what becomes of an edited row, and applies edits to the
 * feed's managed objects. One helper builds the collator for both the pairwise comparison and the
 * list sort, so the two agree. The editing functions change the objects directly, and none of them
 * saves the context.
 */
#include "itemeditorcore/ItemCategoryNames.h"

#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/NameComparison.h"

#include <QCollator>

#include <algorithm>

namespace ItemCategoryNames {

namespace {

QCollator collatorFor(const QLocale& locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

} // namespace

bool sortsBefore(const QString& left, const QString& right, const QLocale& locale)
{
    return NameComparison::compareNames(left, right, collatorFor(locale)) < 0;
}

QStringList sorted(QStringList names, const QLocale& locale)
{
    const QCollator collator = collatorFor(locale);
    // Names that compare equal, such as two differing only in case, keep the order they came in.
    std::stable_sort(names.begin(), names.end(), [&collator](const QString& left, const QString& right) {
        return NameComparison::compareNames(left, right, collator) < 0;
    });
    return names;
}

QString joined(const QStringList& names, const QLocale& locale)
{
    return sorted(names, locale).join(locale.groupSeparator() + QLatin1Char(' '));
}

RowCommit rowCommit(const QString& name, const QString& domain)
{
    // Whitespace counts as blank: the name "  " gives NameRequired with the domain "news" and
    // RemoveBlank with the domain " ".
    if (!name.trimmed().isEmpty()) {
        return RowCommit::Keep;
    }
    return domain.trimmed().isEmpty() ? RowCommit::RemoveBlank : RowCommit::NameRequired;
}

NVLCategory* addCategory(NVLFeed* feed)
{
    nvl::ManagedObjectContext* context = feed ? feed->managedObjectContext() : nullptr;
    if (!context) {
        return nullptr;
    }
    auto* category = context->insertNewObject<NVLCategory>(NVLCategory::entityName());
    feed->addItemCategoriesObject(category);
    return category;
}

void setName(NVLCategory* category, const QString& name)
{
    category->setName(name);
}

void setDomain(NVLCategory* category, const QString& domain)
{
    // An empty string is replaced by a null one; a domain of spaces is stored as typed.
    category->setDomain(domain.isEmpty() ? QString() : domain);
}

void deleteCategory(NVLFeed* feed, NVLCategory* category)
{
    // Both pointers must be non-null. A category without a context is only taken off the list.
    feed->removeItemCategoriesObject(category);
    if (nvl::ManagedObjectContext* context = category->managedObjectContext()) {
        (void)context->deleteObject(category);
    }
}

} // namespace ItemCategoryNames
