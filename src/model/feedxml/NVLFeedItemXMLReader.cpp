#include "model/feedxml/NVLFeedItemXMLReader.h"

#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/AtomElements.h"
#include "model/feed/FeedElementURLs.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feedxml/FeedXMLExtensionReaders.h"
#include "text/DateExtensions.h"
#include "text/StringExtensions.h"
#include "text/XMLNodeExtensions.h"

#include "platform/foundation/UniqueIdentifier.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

nvl::Error noFeedError()
{
    return nvl::Error(NVLFeedErrorDomain, NVLFeedError::IndexOutOfRange,
                      QCoreApplication::translate("Localizable", "There is no feed to read the item into."));
}

// Inserts a new item into the feed at index (clamped to the feed's items), gives it the extension
// objects of the feed's switches and lets read fill it; a failed read deletes it again.
template <class Read>
nvl::Result<NVLFeedItem*> newItemInFeed(NVLFeed* feed, qsizetype index, Read read)
{
    if (!feed || !feed->managedObjectContext()) {
        return nvl::Unexpected(noFeedError());
    }
    nvl::ManagedObjectContext* context = feed->managedObjectContext();
    auto inserted = context->insertNewObject(NVLFeedItem::entityName());
    if (!inserted) {
        return nvl::Unexpected(inserted.error());
    }
    auto* item = static_cast<NVLFeedItem*>(*inserted);
    const qsizetype count = feed->toManyObjectIDs(NVLFeedAccessors::itemsIndex).size();
    feed->insertItemsObject(item, std::clamp<qsizetype>(index, 0, count));
    item->updateForFeedExtensions();
    if (auto result = read(item); !result) {
        (void)context->deleteObject(item);
        return nvl::Unexpected(result.error());
    }
    return item;
}

QString valueOfFirstChild(const nvl::XMLElement& element, const QString& name)
{
    const nvl::XMLElement child = element.firstElementForName(name);
    return child.isNull() ? QString() : child.stringValue();
}

NVLItemViewSettings* itemViewSettingsOf(const NVLFeedItem& item)
{
    const NVLFeed* feed = item.feed();
    return feed ? feed->itemViewSettings() : nullptr;
}

// The category of the feed's pool with that name and domain, or a new one made by make and added
// to the pool; null when make makes none.
template <class Make>
NVLCategory* poolCategory(NVLFeed* feed, NVLFeedItemXMLReader::CategoryPool* pool, const QString& name,
                          const QString& domain, Make make)
{
    if (!feed) {
        return nullptr;
    }
    NVLFeedItemXMLReader::CategoryPool ownPool(feed);
    NVLFeedItemXMLReader::CategoryPool& categories = pool ? *pool : ownPool;
    if (NVLCategory* existing = categories.find(name, domain)) {
        return existing;
    }
    NVLCategory* created = make();
    if (created) {
        categories.add(created);
    }
    return created;
}

// The item's date: its publication date, else its other date (Atom's updated, Dublin Core's
// date). An item with neither keeps the time it was made, as any new item does; one whose
// publication date cannot be read and that has no other gets none.
struct ItemDates {
    QDateTime published;
    bool hasPublished = false;
    QDateTime fallback;

    void apply(NVLFeedItem& item) const
    {
        if (published.isValid() || (hasPublished && !fallback.isValid())) {
            item.setPubDate(published);
        } else if (fallback.isValid()) {
            item.setPubDate(fallback);
        }
    }
};

nvl::XMLElement firstChildElement(const nvl::XMLElement& element, const QString& name)
{
    return element.firstElementForName(name);
}

// An Atom enclosure link into the item's enclosure; one whose address is no media URL is left out.
void readAtomEnclosureLink(NVLFeedItem& item, const nvl::XMLElement& link)
{
    const QUrl address = FeedElementURLs::enclosureURLWithString(link.attributeValue(QStringLiteral("href")));
    if (address.isEmpty()) {
        return;
    }
    if (!item.enclosure()) {
        item.setEnclosure(
            item.managedObjectContext()->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName()));
    }
    if (NVLItemEnclosure* itemEnclosure = item.enclosure()) {
        itemEnclosure->setUrl(address);
        // Without a type of its own the link takes the one its file name names, as an
        // RSS enclosure does.
        const QString type = link.attributeValue(QStringLiteral("type")).trimmed();
        itemEnclosure->setType(type.isEmpty() ? NVLItemEnclosure::mimeTypeForEnclosureURL(address) : type);
        // Without a length the size stays unknown (0) until the enclosure is probed.
        bool isNumber = false;
        const qint64 length = link.attributeValue(QStringLiteral("length")).trimmed().toLongLong(&isNumber);
        itemEnclosure->setLength(isNumber ? length : 0);
    }
}

// A child of an extension vocabulary, found by its prefix, handed to the item's object of that
// vocabulary; the same for RSS items and Atom entries. False when the name has no prefix. An
// element nothing reads is logged and skipped. A Dublin Core date goes into otherDate.
bool readPrefixedElement(NVLFeedItem& item, const nvl::XMLElement& child, const QString& name, const QString& value,
                         QDateTime* otherDate)
{
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    const QString prefix = name.left(colon);
    const QString localName = name.mid(colon + 1);
    bool read = true;
    if (prefix == QLatin1StringView("feedburner")) {
        if (localName == QLatin1StringView("origLink") && !value.isEmpty()) {
            item.setLink(FeedElementURLs::linkWithString(value));
        }
    } else {
        if (prefix == QLatin1StringView("dc") && localName == QLatin1StringView("date")) {
            *otherDate = DateExtensions::dateFromISO8601String(value);
        }
        read = FeedXMLExtensionReaders::readItemElement(item, prefix, localName, value, child);
        // The full content replaces the description in podcasts, elsewhere only when it is
        // longer. Only the content element itself does so, and only with some text: another
        // element of the module, or an empty one, must not clear a description.
        if (read && prefix == QLatin1StringView("content") && localName == QLatin1StringView("encoded")) {
            if (NVLContentItemAttributes* content = item.contentAttributes()) {
                const QString encoded = content->encoded();
                const NVLFeed* itemFeed = item.feed();
                const NVLFeedSettings* feedSettings = itemFeed ? itemFeed->settings() : nullptr;
                if (!encoded.trimmed().isEmpty() && ((feedSettings && feedSettings->usePodcastsExtension()) ||
                                                     encoded.size() > item.descriptionText().size())) {
                    item.setDescriptionText(encoded);
                }
            }
        }
    }
    if (!read) {
        qCDebug(lcFeedXMLReader).noquote()
            << QStringLiteral("Skipping unknown item tag \"%1\" value: %2").arg(name, value);
    }
    return true;
}

void addCategory(NVLFeedItem& item, NVLCategory* category)
{
    if (category && !item.toManyObjectIDs(NVLFeedItemAccessors::categoriesIndex).contains(category->objectID())) {
        item.addCategoriesObject(category);
    }
}

} // namespace

NVLCategory* NVLFeedItemXMLReader::CategoryPool::find(const QString& name, const QString& domain)
{
    const std::pair<QString, QString> key(name, domain);
    if (const auto found = m_found.constFind(key); found != m_found.cend()) {
        // A reload deletes the categories no item uses any more.
        if (!found.value()->isDeleted()) {
            return found.value();
        }
        m_found.erase(found);
    }
    NVLCategory* category = m_feed->itemCategoryWithName(name, domain);
    if (category) {
        m_found.insert(key, category);
    }
    return category;
}

namespace {

// The namespace of the names item guids are derived from.
const QUuid DerivedGuidNamespace(QStringLiteral("{8C5F2A61-3D0B-4E7A-9B14-6F2E0D9A7C35}"));

QString trimmedText(const nvl::XMLElement& element)
{
    return element.isNull() ? QString() : element.stringValue().trimmed();
}

// What identifies the episode in an RSS item: its enclosure URL (the last enclosure, which the
// item keeps), else its link, else its title and date.
QString episodeName(const nvl::XMLElement& element)
{
    QString enclosure;
    for (const nvl::XMLElement& child : element.elementsForName(QStringLiteral("enclosure"))) {
        if (const QString address = child.attributeValue(QStringLiteral("url")).trimmed(); !address.isEmpty()) {
            enclosure = address;
        }
    }
    if (!enclosure.isEmpty()) {
        return QStringLiteral("enclosure ") + enclosure;
    }
    if (const QString link = trimmedText(element.firstElementForName(QStringLiteral("link"))); !link.isEmpty()) {
        return QStringLiteral("link ") + link;
    }
    // RSS 1.0 items carry their date as Dublin Core's.
    QString date = trimmedText(element.firstElementForName(QStringLiteral("pubDate")));
    if (date.isEmpty()) {
        date = trimmedText(element.firstElementForName(QStringLiteral("dc:date")));
    }
    return QStringLiteral("title ") + trimmedText(element.firstElementForName(QStringLiteral("title"))) + u'\n' + date;
}

// The same for an Atom entry: its enclosure link, else its page, else its title and date.
QString atomEpisodeName(const nvl::XMLElement& entry)
{
    const QList<nvl::XMLElement> links = entry.elementsForName(QStringLiteral("link"));
    QString enclosure;
    for (const nvl::XMLElement& link : links) {
        const QString href = link.attributeValue(QStringLiteral("href")).trimmed();
        if (link.attributeValue(QStringLiteral("rel")) == QLatin1StringView("enclosure") && !href.isEmpty()) {
            enclosure = href;
        }
    }
    if (!enclosure.isEmpty()) {
        return QStringLiteral("enclosure ") + enclosure;
    }
    if (const QString page = AtomElements::alternateLinkHref(links).trimmed(); !page.isEmpty()) {
        return QStringLiteral("link ") + page;
    }
    QString date = trimmedText(entry.firstElementForName(QStringLiteral("published")));
    if (date.isEmpty()) {
        date = trimmedText(entry.firstElementForName(QStringLiteral("updated")));
    }
    return QStringLiteral("title ") + trimmedText(entry.firstElementForName(QStringLiteral("title"))) + u'\n' + date;
}

} // namespace

bool NVLFeedItemXMLReader::DocumentGuids::hasOwnGuid(const nvl::XMLElement& element, bool atom)
{
    if (atom) {
        return !trimmedText(element.firstElementForName(QStringLiteral("id"))).isEmpty();
    }
    // Mostly the first guid tells; the reader takes any that is not empty.
    if (!trimmedText(element.firstElementForName(QStringLiteral("guid"))).isEmpty()) {
        return true;
    }
    const QList<nvl::XMLElement> guids = element.elementsForName(QStringLiteral("guid"));
    return std::any_of(guids.cbegin(), guids.cend(),
                       [](const nvl::XMLElement& guid) { return !trimmedText(guid).isEmpty(); });
}

void NVLFeedItemXMLReader::DocumentGuids::assignWhereNone(NVLFeedItem& item, const nvl::XMLElement& element, bool atom)
{
    if (hasOwnGuid(element, atom)) {
        return;
    }
    QString name = atom ? atomEpisodeName(element) : episodeName(element);
    // Names repeated in the document are told apart by their count, in document order.
    if (const int uses = m_uses[name]++; uses > 0) {
        name += QStringLiteral("\n#%1").arg(uses + 1);
    }
    item.setGuid(nvl::UniqueIdentifier::createFromName(DerivedGuidNamespace, name));
    item.setGuidIsPermaLink(false);
}

void NVLFeedItemXMLReader::CategoryPool::add(NVLCategory* category)
{
    // Not remembered under the name it was asked for: the category may name itself otherwise, and
    // find answers what the feed would.
    m_feed->addItemCategoriesObject(category);
}

nvl::Result<NVLFeedItem*> NVLFeedItemXMLReader::feedItemFromXMLElement(const nvl::XMLElement& element, NVLFeed* feed)
{
    const qsizetype count = feed ? feed->toManyObjectIDs(NVLFeedAccessors::itemsIndex).size() : 0;
    return feedItemFromXMLElement(element, feed, count);
}

nvl::Result<NVLFeedItem*> NVLFeedItemXMLReader::feedItemFromXMLElement(const nvl::XMLElement& element, NVLFeed* feed,
                                                                       qsizetype index, CategoryPool* pool)
{
    return newItemInFeed(feed, index,
                         [&element, pool](NVLFeedItem* item) { return readFromXMLElement(*item, element, pool); });
}

nvl::Result<NVLFeedItem*> NVLFeedItemXMLReader::feedItemFromAtomEntry(const nvl::XMLElement& entry, NVLFeed* feed)
{
    const qsizetype count = feed ? feed->toManyObjectIDs(NVLFeedAccessors::itemsIndex).size() : 0;
    return feedItemFromAtomEntry(entry, feed, count);
}

nvl::Result<NVLFeedItem*> NVLFeedItemXMLReader::feedItemFromAtomEntry(const nvl::XMLElement& entry, NVLFeed* feed,
                                                                      qsizetype index, CategoryPool* pool)
{
    return newItemInFeed(feed, index,
                         [&entry, pool](NVLFeedItem* item) { return readFromAtomEntry(*item, entry, pool); });
}

nvl::Result<void> NVLFeedItemXMLReader::readFromXMLElement(NVLFeedItem& item, const nvl::XMLElement& element,
                                                           CategoryPool* pool)
{
    NVLFeed* itemFeed = item.feed();
    nvl::ManagedObjectContext* context = item.managedObjectContext();
    // RSS 1.0 items carry their date only as dc:date, and RSS 2.0 items may.
    ItemDates dates;
    for (const nvl::XMLElement& child : element.elements()) {
        const QString name = child.name();
        const QString value = child.stringValue();
        if (name == QLatin1StringView("source")) {
            const QString url = StringExtensions::stringByRemovingNewlines(child.attributeValue(QStringLiteral("url")));
            if (!url.isEmpty()) {
                item.setSourceURL(FeedElementURLs::linkWithString(url));
            }
            item.setSourceName(value);
            if (NVLItemViewSettings* viewSettings = itemViewSettingsOf(item)) {
                viewSettings->setSource(true);
            }
        } else if (name == QLatin1StringView("guid")) {
            // An empty guid is none: the item keeps the identifier it was made with, which every
            // export writes alike, rather than going out without one and coming back with a new one.
            if (value.trimmed().isEmpty()) {
                continue;
            }
            // A guid is a permanent link unless it says otherwise.
            const QString isPermaLink = QStringLiteral("isPermaLink");
            item.setGuidIsPermaLink(!child.hasAttribute(isPermaLink) ||
                                    child.attributeValue(isPermaLink) == QLatin1StringView("true"));
            item.setGuid(value);
        } else if (name == QLatin1StringView("link") || name == QLatin1StringView("comments")) {
            if (!value.trimmed().isEmpty()) {
                const QUrl url = FeedElementURLs::linkWithString(value);
                if (name == QLatin1StringView("link")) {
                    item.setLink(url);
                } else {
                    item.setComments(url);
                }
            }
        } else if (name == QLatin1StringView("category") || name == QLatin1StringView("dc:subject")) {
            // Categories without text make none.
            addCategory(item, poolCategory(itemFeed, pool, value, child.attributeValue(QStringLiteral("domain")), [&] {
                            auto category = NVLCategory::categoryFromXMLElement(child, context);
                            return category ? *category : nullptr;
                        }));
        } else if (name == QLatin1StringView("enclosure")) {
            if (NVLItemViewSettings* viewSettings = itemViewSettingsOf(item)) {
                viewSettings->setEnclosure(true);
            }
            FeedXMLExtensionReaders::readEnclosureElement(item, child);
        } else if (name == QLatin1StringView("pubDate")) {
            dates.published = DateExtensions::dateFromRFC822String(value);
            dates.hasPublished = true;
        } else if (name == QLatin1StringView("description")) {
            item.setDescriptionText(value);
        } else if (name == QLatin1StringView("title")) {
            item.setTitle(value);
        } else if (name == QLatin1StringView("author")) {
            item.setAuthor(value);
        } else if (readPrefixedElement(item, child, name, value, &dates.fallback)) {
        } else if (!name.isEmpty()) {
            qCDebug(lcFeedXMLReader).noquote()
                << QStringLiteral("Skipping unknown item tag \"%1\" value: %2").arg(name, value);
        }
    }
    dates.apply(item);
    return nvl::ok();
}

nvl::Result<void> NVLFeedItemXMLReader::readFromAtomEntry(NVLFeedItem& item, const nvl::XMLElement& entry,
                                                          CategoryPool* pool)
{
    NVLFeed* itemFeed = item.feed();
    nvl::ManagedObjectContext* context = item.managedObjectContext();

    item.setTitle(AtomElements::plainText(firstChildElement(entry, QStringLiteral("title"))));

    const QList<nvl::XMLElement> links = entry.elementsForName(QStringLiteral("link"));
    if (const QString page = AtomElements::alternateLinkHref(links); !page.isEmpty()) {
        item.setLink(FeedElementURLs::linkWithString(page));
    }
    for (const nvl::XMLElement& link : links) {
        const QString rel = link.attributeValue(QStringLiteral("rel"));
        const QString type = link.attributeValue(QStringLiteral("type"));
        const QString href = link.attributeValue(QStringLiteral("href"));
        if (href.isEmpty()) {
            continue;
        }
        if (rel == QLatin1StringView("replies") && type == QLatin1StringView("text/html")) {
            item.setComments(FeedElementURLs::linkWithString(href));
        }
        if (rel == QLatin1StringView("enclosure")) {
            if (NVLItemViewSettings* viewSettings = itemViewSettingsOf(item)) {
                viewSettings->setEnclosure(true);
            }
            readAtomEnclosureLink(item, link);
        }
    }

    // The summary stands in for content the entry does not carry.
    QString description = AtomElements::html(firstChildElement(entry, QStringLiteral("content")));
    if (description.isEmpty()) {
        if (const QString summary = AtomElements::html(firstChildElement(entry, QStringLiteral("summary")));
            !summary.isNull()) {
            description = summary;
        }
    }
    item.setDescriptionText(description);

    const nvl::XMLElement author = entry.firstElementForName(QStringLiteral("author"));
    if (const QString authorName = valueOfFirstChild(author, QStringLiteral("name")); !authorName.isEmpty()) {
        NVLFeedSettings* feedSettings = itemFeed ? itemFeed->settings() : nullptr;
        if (feedSettings && !feedSettings->useDublinCoreExtension()) {
            feedSettings->setUseDublinCoreExtension(true);
            itemFeed->updateForFeedExtensions();
        } else if (!item.dublinCoreAttributes()) {
            // The switch is on already; only an item made before it may lack its object.
            item.updateForFeedExtensions();
        }
        if (NVLDublinCoreItemAttributes* dublinCore = item.dublinCoreAttributes()) {
            dublinCore->setCreator(authorName);
        }
    }

    for (const nvl::XMLElement& categoryElement : entry.elementsForName(QStringLiteral("category"))) {
        const QString label = categoryElement.attributeValue(QStringLiteral("label"));
        const QString name = label.isEmpty() ? categoryElement.attributeValue(QStringLiteral("term")) : label;
        if (name.isEmpty()) {
            continue;
        }
        const QString scheme = categoryElement.hasAttribute(QStringLiteral("scheme"))
                                   ? categoryElement.attributeValue(QStringLiteral("scheme"))
                                   : QString();
        addCategory(item, poolCategory(itemFeed, pool, name, scheme, [&]() -> NVLCategory* {
                        auto* category = context->insertNewObject<NVLCategory>(NVLCategory::entityName());
                        if (category) {
                            category->setName(name);
                            category->setDomain(scheme);
                        }
                        return category;
                    }));
    }

    // An entry without an id, or with an empty one, keeps the unique identifier it was made with.
    if (const nvl::XMLElement identifier = entry.firstElementForName(QStringLiteral("id"));
        !identifier.isNull() && !identifier.stringValue().trimmed().isEmpty()) {
        const QString guidText = identifier.stringValue();
        item.setGuid(guidText);
        if (guidText.startsWith(QLatin1StringView("http://")) || guidText.startsWith(QLatin1StringView("https://"))) {
            item.setGuidIsPermaLink(true);
        }
    }

    // The extension elements, as an RSS item's: podcast, chapters, Media RSS and the others whose
    // vocabularies the document declares.
    QDateTime otherDate;
    for (const nvl::XMLElement& child : entry.elements()) {
        if (const QString name = child.name(); name.contains(u':')) {
            (void)readPrefixedElement(item, child, name, child.stringValue(), &otherDate);
        }
    }

    ItemDates dates;
    if (const QString published = valueOfFirstChild(entry, QStringLiteral("published")); !published.isEmpty()) {
        dates.published = DateExtensions::dateFromISO8601String(published);
        dates.hasPublished = true;
    }
    dates.fallback = DateExtensions::dateFromISO8601String(valueOfFirstChild(entry, QStringLiteral("updated")));
    if (!dates.fallback.isValid()) {
        dates.fallback = otherDate;
    }
    dates.apply(item);
    return nvl::ok();
}

void NVLFeedItemXMLReader::prepareForReload(NVLFeedItem& item)
{
    item.setAllAttributesToInitialDefaultValues();
    FeedXMLExtensionReaders::prepareItemForReload(item);

    nvl::ManagedObjectContext* context = item.managedObjectContext();
    const QList<NVLCategory*> itemCategories = item.categories();
    item.setCategories({});
    for (NVLCategory* category : itemCategories) {
        // Categories are shared: one that another item, the template or the channel still uses
        // stays in the feed's pool.
        if (category->toManyObjectIDs(NVLCategoryAccessors::itemsIndex).isEmpty() && !category->itemDefaultValues() &&
            !category->channel()) {
            (void)context->deleteObject(category);
        }
    }
    const QList<NVLPodcastChapter*> chapters = item.podcastChapters();
    item.setPodcastChapters({});
    (void)context->deleteObjects(chapters);
    const QList<NVLPodcastTranscript*> transcripts = item.podcastTranscripts();
    item.setPodcastTranscripts({});
    (void)context->deleteObjects(transcripts);
}
