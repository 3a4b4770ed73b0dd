/*
 * Maps between the podcast values in the model and the items of their pop-ups. For categories, the
 * menu is built from the template with a key on each real entry, the stored category is read back
 * as such a key to find its entry, and a chosen key is checked against the template before it is
 * written. Types and advisories use fixed lists whose order the index functions repeat. The
 * functions keep no state of their own; what a choice changes lives in the attributes object and
 * its context.
 */
#include "feedsettingscore/PodcastChooserRules.h"

#include "model/extensions/NVLPodcastAttributes.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

namespace PodcastChooserRules {

namespace {

// These names are used both to read the template's maps and to write and read the maps of
// CategoryKey, so changing one affects both uses.
const QString TextKey = QStringLiteral("text");
const QString ParentTextKey = QStringLiteral("parentText");
const QString SubcategoriesKey = QStringLiteral("subcategories");

QString translate(const char* text)
{
    return QCoreApplication::translate("PodcastChoosers", text);
}

void deleteSubcategories(NVLPodcastCategory* category)
{
    // The loop runs over its own list, so taking objects out of the relationship does not disturb
    // it.
    const QList<NVLPodcastCategory*> subcategories = category->subcategories();
    for (NVLPodcastCategory* subcategory : subcategories) {
        category->removeSubcategoriesObject(subcategory);
        (void)category->managedObjectContext()->deleteObject(subcategory);
    }
}

} // namespace

QVariantMap CategoryKey::toMap() const
{
    QVariantMap map{{TextKey, text}};
    if (isSubcategory()) {
        map.insert(ParentTextKey, parentText);
    }
    return map;
}

std::optional<CategoryKey> CategoryKey::fromMap(const QVariantMap& map)
{
    // Text is the part a key cannot do without. A missing parent text reads as an empty string,
    // which makes the key a top-level category.
    const QString text = map.value(TextKey).toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return CategoryKey{text, map.value(ParentTextKey).toString()};
}

QList<CategoryMenuEntry> categoryMenu(int categoryIndex)
{
    QList<CategoryMenuEntry> menu;
    if (categoryIndex == 0) {
        menu.append({false, translate("No Category"), 0, std::nullopt});
    }
    // For index 0 and a template with one category A holding B and C, the entries are: 0 "No
    // Category", 1 separator, 2 A, 3 B, 4 C. Separators count as entries, so these are also the
    // positions menuIndexOfCategory returns.
    for (const QVariant& entry : NVLPodcastCategory::templateCategories()) {
        const QVariantMap category = entry.toMap();
        const QString text = category.value(TextKey).toString();
        menu.append({true, QString(), 0, std::nullopt});
        // The title is localized but the key keeps the template's own text, so what gets stored
        // does not depend on the user's language.
        menu.append({false, NVLPodcastCategory::localizedTextForText(text), 0, CategoryKey{text, QString()}});
        for (const QVariant& sub : category.value(SubcategoriesKey).toList()) {
            const QString subText = sub.toMap().value(TextKey).toString();
            menu.append({false, NVLPodcastCategory::localizedTextForText(subText), 1, CategoryKey{subText, text}});
        }
    }
    return menu;
}

std::optional<CategoryKey> storedCategoryKey(const NVLPodcastChannelAttributes* attributes, int categoryIndex)
{
    if (!attributes || categoryIndex < 0) {
        return std::nullopt;
    }
    const QList<NVLPodcastCategory*> categories = attributes->categories();
    if (categoryIndex >= categories.size()) {
        return std::nullopt;
    }
    const NVLPodcastCategory* category = categories.at(categoryIndex);
    if (category->text().isEmpty()) {
        return std::nullopt;
    }
    const QList<NVLPodcastCategory*> subcategories = category->subcategories();
    if (!subcategories.isEmpty()) {
        const NVLPodcastCategory* first = subcategories.first();
        // The category itself stands in as the parent when the subcategory's back reference is not
        // set.
        const NVLPodcastCategory* parent = first->parent() ? first->parent() : category;
        return CategoryKey{first->text(), parent->text()};
    }
    return CategoryKey{category->text(), QString()};
}

int menuIndexOfCategory(const QList<CategoryMenuEntry>& menu, const std::optional<CategoryKey>& key)
{
    if (!key) {
        return 0;
    }
    for (qsizetype index = 0; index < menu.size(); ++index) {
        // The key holds a value at this point, so separators and "No Category", whose keys are
        // empty, never match.
        if (menu.at(index).key == key) {
            return int(index);
        }
    }
    return 0;
}

bool isTemplateCategory(const CategoryKey& key)
{
    // A subcategory is checked in two steps: its parent must be a template category, then its text
    // must be among that parent's subcategories. The same text under another parent is refused.
    const QVariantMap category =
        NVLPodcastCategory::templateCategoryWithText(key.isSubcategory() ? key.parentText : key.text);
    if (category.isEmpty()) {
        return false;
    }
    if (!key.isSubcategory()) {
        return true;
    }
    for (const QVariant& sub : category.value(SubcategoriesKey).toList()) {
        if (sub.toMap().value(TextKey).toString() == key.text) {
            return true;
        }
    }
    return false;
}

bool chooseCategory(NVLPodcastChannelAttributes* attributes, int categoryIndex, const std::optional<CategoryKey>& key)
{
    if (!attributes || categoryIndex < 0) {
        return false;
    }
    const QList<NVLPodcastCategory*> categories = attributes->categories();
    NVLPodcastCategory* category = categoryIndex < categories.size() ? categories.at(categoryIndex) : nullptr;
    // Clearing is handled before the template check, since there is no key to look up; it answers
    // true even where no category exists.
    if (!key) {
        if (category) {
            category->setText(QString());
            deleteSubcategories(category);
        }
        return true;
    }
    // An index may be at most one past the last category. With one category stored, index 1 adds a
    // second and index 2 is refused. This comes before the first write, so a false answer leaves
    // the model unchanged.
    if (!isTemplateCategory(*key) || categoryIndex > categories.size()) {
        return false;
    }
    nvl::ManagedObjectContext* context = attributes->managedObjectContext();
    if (!category) {
        category = context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
        attributes->insertCategoriesObject(category, categoryIndex);
    }
    if (key->isSubcategory()) {
        category->setText(key->parentText);
        const QList<NVLPodcastCategory*> subcategories = category->subcategories();
        if (!subcategories.isEmpty()) {
            subcategories.first()->setText(key->text);
        } else {
            auto* subcategory = context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
            subcategory->setText(key->text);
            category->addSubcategoriesObject(subcategory);
        }
    } else {
        category->setText(key->text);
        // A subcategory left behind would take precedence in storedCategoryKey, and the choice
        // would read back as that subcategory.
        deleteSubcategories(category);
    }
    return true;
}

QList<ValueItem> typeItems()
{
    // The order is fixed by typeIndex, which answers 0 for the first item and 1 for the second.
    return {{translate("Episodic"), QStringLiteral("episodic")}, {translate("Serial"), QStringLiteral("serial")}};
}

int typeIndex(const QString& stored)
{
    return stored == QStringLiteral("serial") ? 1 : 0;
}

QList<ValueItem> advisoryItems()
{
    // The positions must agree with the numbers advisoryIndex returns: 1 for explicit, 2 for
    // clean.
    return {{translate("None"), QString()},
            {translate("Explicit"), NVLPodcastAttributes::AdvisoryExplicit},
            {translate("Clean"), NVLPodcastAttributes::AdvisoryClean}};
}

int advisoryIndex(const QString& stored)
{
    if (stored == NVLPodcastAttributes::AdvisoryExplicit) {
        return 1;
    }
    if (stored == NVLPodcastAttributes::AdvisoryClean) {
        return 2;
    }
    return 0;
}

std::optional<QString> valueAt(const QList<ValueItem>& items, int index)
{
    if (index < 0 || index >= items.size()) {
        return std::nullopt;
    }
    // An empty string is a real value here: advisory index 0 gives an empty text to store, while
    // index 3 gives no value at all.
    return items.at(index).value;
}

} // namespace PodcastChooserRules
