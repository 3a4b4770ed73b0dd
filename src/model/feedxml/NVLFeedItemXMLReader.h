#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XMLElement.h"

#include <QHash>
#include <QString>

#include <utility>

class NVLCategory;
class NVLFeed;
class NVLFeedItem;

// Reads items from RSS 2.0 and RSS 1.0 item elements and Atom entries.
class NVLFeedItemXMLReader final {
public:
    // The feed's item categories by the name and domain items give them, for the items of one
    // read: a feed's items name the same few categories thousands of times, and the feed matches a
    // name against its whole pool (feedxml_bench: ratio read, ratio read-atom). Answers what the
    // feed's itemCategoryWithName answers.
    class CategoryPool final {
    public:
        explicit CategoryPool(NVLFeed* feed) : m_feed(feed) {}
        // The pool's category of that name and domain; null when there is none.
        NVLCategory* find(const QString& name, const QString& domain);
        // Adds a new category to the feed's pool.
        void add(NVLCategory* category);

    private:
        NVLFeed* m_feed;
        QHash<std::pair<QString, QString>, NVLCategory*> m_found;
    };

    // The guids of the items of one document read without a guid (or Atom id) of their own: a
    // name-based UUID of what identifies the episode in the document (its enclosure URL, else its
    // link, else its title and date), so that the same element gives the same guid at every
    // reload and a client does not take it for a new episode. Elements that name the same
    // episode again take the next guid of that name in document order.
    class DocumentGuids final {
    public:
        // Gives the item read from the element (an RSS item, or an Atom entry when atom) its
        // derived guid, when the element carries none the reader takes.
        void assignWhereNone(NVLFeedItem& item, const nvl::XMLElement& element, bool atom);
        // Whether the element carries a guid (an Atom entry an id) the reader takes.
        static bool hasOwnGuid(const nvl::XMLElement& element, bool atom);

    private:
        QHash<QString, int> m_uses;
    };

    // The factories insert a new item into the feed's items at index (appended without one), give
    // it the extension objects of the feed's switches and read the element; when reading fails the
    // item is deleted again and the error answered.
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromXMLElement(const nvl::XMLElement& element,
                                                                          NVLFeed* feed);
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromXMLElement(const nvl::XMLElement& element, NVLFeed* feed,
                                                                          qsizetype index,
                                                                          CategoryPool* pool = nullptr);
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromAtomEntry(const nvl::XMLElement& entry, NVLFeed* feed);
    [[nodiscard]] static nvl::Result<NVLFeedItem*> feedItemFromAtomEntry(const nvl::XMLElement& entry, NVLFeed* feed,
                                                                         qsizetype index, CategoryPool* pool = nullptr);
    // An RSS 2.0 or RSS 1.0 item element into the item; unknown children are logged and skipped.
    // Never fails. Categories are looked up in pool when one is given (of the item's feed).
    [[nodiscard]] static nvl::Result<void> readFromXMLElement(NVLFeedItem& item, const nvl::XMLElement& element,
                                                              CategoryPool* pool = nullptr);
    // An Atom entry element into the item. Never fails.
    [[nodiscard]] static nvl::Result<void> readFromAtomEntry(NVLFeedItem& item, const nvl::XMLElement& entry,
                                                             CategoryPool* pool = nullptr);
    // Sets the item back to its initial values, without element objects' values, categories,
    // chapters or transcripts, so that a reload reads it afresh.
    static void prepareForReload(NVLFeedItem& item);
};
