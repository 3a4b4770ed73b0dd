#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class NVLPodcastChannelAttributes;

// What the podcast category, type and advisory pop-ups decide, without a display: their items in
// order (each standing for the value the model stores), which item shows a stored value, and what
// a choice writes. Choices write only values the menus hold.
namespace PodcastChooserRules {

// A category item's value: a top-level category ({"text"}) or a subcategory with its parent
// ({"text", "parentText"}); compared by value.
struct CategoryKey {
    QString text;
    QString parentText;
    bool isSubcategory() const { return !parentText.isEmpty(); }
    QVariantMap toMap() const;
    static std::optional<CategoryKey> fromMap(const QVariantMap& map);
    bool operator==(const CategoryKey& other) const = default;
};

struct CategoryMenuEntry {
    bool separator = false;
    QString title;
    // 1 for a subcategory.
    int indentation = 0;
    // None for "No Category" and the separators.
    std::optional<CategoryKey> key;
};

// "No Category" (only for the primary category, index 0), then for each template category a
// separator, the category and its subcategories indented one level, titles in the user's language.
QList<CategoryMenuEntry> categoryMenu(int categoryIndex);

// The key of the category at the index: its first subcategory (with the subcategory's parent's
// text) when it has one, else the category itself; none when there is no category there or its
// text is empty.
std::optional<CategoryKey> storedCategoryKey(const NVLPodcastChannelAttributes* attributes, int categoryIndex);
// The menu index of the entry holding the key; 0 (the first item) for none or a key no entry holds.
int menuIndexOfCategory(const QList<CategoryMenuEntry>& menu, const std::optional<CategoryKey>& key);

// Writes a choice into the category at the index, rewriting the existing objects in place: a
// subcategory sets the category's text to the parent's and its first subcategory's text (a new
// subcategory only when it has none, further ones left alone); a top-level category sets the text
// and deletes every subcategory; none ("No Category") clears the text and deletes the
// subcategories but keeps the object, and changes nothing where there is no category. A missing
// category is inserted at the index first. A key the template does not hold writes nothing and
// answers false.
bool chooseCategory(NVLPodcastChannelAttributes* attributes, int categoryIndex, const std::optional<CategoryKey>& key);
// Whether the template holds the key (a subcategory under that very parent).
bool isTemplateCategory(const CategoryKey& key);

// A pop-up item of an enumerated value: its title and the value stored (empty for "None").
struct ValueItem {
    QString title;
    QString value;
};
// "Episodic", "Serial".
QList<ValueItem> typeItems();
// "serial" shows Serial; anything else (none, "episodic", an unknown text) Episodic.
int typeIndex(const QString& stored);
// "None", "Explicit", "Clean".
QList<ValueItem> advisoryItems();
// "explicit" and "clean" show their items; anything else None.
int advisoryIndex(const QString& stored);
// The value an item index stores; none for an index out of range (nothing is written).
std::optional<QString> valueAt(const QList<ValueItem>& items, int index);

} // namespace PodcastChooserRules
