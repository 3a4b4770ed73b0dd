/*
 * Mirrors a feed item into a weblog entry, whose category and tag lists are kept as JSON text.
 * updateValuesFromItem() overwrites title, text, date and categories, then settles the enclosure
 * and, for WordPress, the tags. It compares the item's enclosure with the one the entry still
 * holds, so that test has to run before the enclosure setters.
 */
#include "model/weblog/NVLWeblogEntry.h"

#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogNameLists.h"
#include "model/weblog/NVLWordPressItemAttributes.h"

QStringList NVLWeblogEntry::categories() const
{
    return NVLWeblogNameLists::listFromNamesString(categoryNames()).toStringList();
}

void NVLWeblogEntry::setCategories(const QStringList& list)
{
    setCategoryNames(NVLWeblogNameLists::namesStringFromList(list));
}

QStringList NVLWeblogEntry::tags() const
{
    return NVLWeblogNameLists::listFromNamesString(tagNames()).toStringList();
}

void NVLWeblogEntry::setTags(const QStringList& list)
{
    setTagNames(NVLWeblogNameLists::namesStringFromList(list));
}

void NVLWeblogEntry::updateValuesFromItem()
{
    // An entry without an item keeps the values it has.
    const NVLFeedItem* item = feedItem();
    if (!item) {
        return;
    }
    setTitle(item->title());
    setDescriptionText(item->descriptionText());
    setPublicationDate(item->pubDate());
    QStringList names;
    for (const NVLCategory* category : item->categories()) {
        // Null and unnamed categories are left out: "A", "" and "B" give ["A","B"].
        if (category && !category->name().isEmpty()) {
            names.append(category->name());
        }
    }
    setCategories(names);

    // The enclosure the feed writes: none without a type, which the weblog's own feed would write
    // empty.
    const NVLItemEnclosure* enclosure = item->enclosure();
    const QString enclosureType = enclosure ? enclosure->typeToPublish() : QString();
    const QUrl enclosureURL = enclosure && !enclosureType.isEmpty() ? enclosure->urlToPublish() : QUrl();
    const qint64 enclosureLength = enclosure ? enclosure->length() : 0;
    const NVLWeblog* owner = weblog();
    // Tags are written for WordPress only; with other software the entry's tags stay as they were.
    if (owner && owner->software() == NVLWeblog::WordPressSoftware) {
        const NVLWordPressItemAttributes* wordPress = item->wordPressAttributes();
        // An item without WordPress attributes clears the entry's tags.
        setTags(wordPress ? wordPress->tags().toStringList() : QStringList());
        // WordPress keeps an enclosure once sent; sending the same one again would add a second.
        if (this->enclosureURL() == enclosureURL && this->enclosureType() == enclosureType &&
            this->enclosureLength() == enclosureLength) {
            setEnclosureURL(QUrl());
            setEnclosureType(QString());
            setEnclosureLength(0);
            return;
        }
    }
    setEnclosureURL(enclosureURL);
    setEnclosureLength(enclosureLength);
    setEnclosureType(enclosureType);
}
