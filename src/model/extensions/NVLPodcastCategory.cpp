/*
 * Turns the nested category elements of a podcast feed into managed objects and back, accepting
 * only names found in a property list bundled as a Qt resource. Reading goes from the top down:
 * the factory inserts an object, its text is checked against the top-level entries, and the stored
 * text then decides which names may stand below it. Writing walks the same tree recursively. The
 * template list is shared by the whole process and guarded by a mutex.
 */
#include "model/extensions/NVLPodcastCategory.h"

#include "model/LibraryObjectInsertion.h"
#include "model/extensions/NVLPodcastAttributes.h"
#include "text/XMLNodeExtensions.h"

#include "platform/plist/PropertyListSerialization.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lcPodcastCategory, "nivolo.model.podcastcategory")

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void registerPodcastCategoryResources()
{
    Q_INIT_RESOURCE(NivoloPodcastCategories);
}

namespace {

const QString TextKey = QStringLiteral("text");
const QString SubcategoriesKey = QStringLiteral("subcategories");
constexpr qint64 MaximumResourceSize = 1024 * 1024;

// The first entry of the list whose "text" equals the text exactly.
QVariantMap entryWithText(const QVariantList& entries, const QString& text)
{
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        if (map.value(TextKey).toString() == text) {
            return map;
        }
    }
    // An empty map means no match, so callers test isEmpty().
    return {};
}

} // namespace

QVariantList NVLPodcastCategory::templateCategories()
{
    static std::mutex mutex;
    static QVariantList categories;
    static bool loaded = false;
    // Held through the load and the copy made by the return, so threads arriving during the first
    // load wait for its result.
    const std::lock_guard lock(mutex);
    if (!loaded) {
        // Kept apart from the loaded flag: a failed load is repeated, the resource registration is
        // not.
        static std::once_flag resourcesRegistered;
        std::call_once(resourcesRegistered, registerPodcastCategoryResources);
        auto list = nvl::PropertyListSerialization::propertyListWithContentsOfFile(
            QStringLiteral(":/PodcastCategories.plist"), nullptr, MaximumResourceSize);
        if (list && list->metaType().id() == QMetaType::QVariantList) {
            categories = list->toList();
            // Set only on success. After a failure the list is empty, so each lookup misses until
            // a later call manages to load it.
            loaded = true;
        } else {
            qCWarning(lcPodcastCategory) << "Could not read the podcast categories:"
                                         << (list ? QStringLiteral("not a list") : list.error().debugDescription());
        }
    }
    return categories;
}

QVariantMap NVLPodcastCategory::templateCategoryWithText(const QString& text)
{
    return entryWithText(templateCategories(), text);
}

QString NVLPodcastCategory::localizedTextForText(const QString& text)
{
    const QByteArray key = text.toUtf8();
    // When no translation is found, Qt hands back the source text, so the template name itself is
    // displayed.
    return QCoreApplication::translate("PodcastCategories", key.constData());
}

nvl::Result<NVLPodcastCategory*> NVLPodcastCategory::categoryFromXMLElement(const nvl::XMLElement& element,
                                                                            nvl::ManagedObjectContext* context)
{
    return LibraryObjectInsertion::insertAndRead<NVLPodcastCategory>(
        context, entityName(),
        [&element](NVLPodcastCategory* category) { return category->readFromXMLElement(element); });
}

nvl::Result<void> NVLPodcastCategory::readFromXMLElement(const nvl::XMLElement& element)
{
    const QString text = element.attributeValue(TextKey);
    // Checked before anything is stored, so a refused element leaves this object's text and
    // subcategories as they were.
    if (templateCategoryWithText(text).isEmpty()) {
        return nvl::Unexpected(nvl::Error(ErrorDomain, UnknownCategoryError));
    }
    setText(text);
    // Must follow setText(), because the permitted names are looked up by the stored text.
    readSubcategoriesFromElement(element);
    return nvl::ok();
}

void NVLPodcastCategory::readSubcategoriesFromElement(const nvl::XMLElement& element)
{
    const QVariantList allowed = templateCategoryWithText(text()).value(SubcategoriesKey).toList();
    const QString categoryName = NVLPodcastAttributes::Prefix + QStringLiteral(":category");
    for (const nvl::XMLElement& child : element.elements()) {
        if (child.name() != categoryName) {
            continue;
        }
        const QString childText = child.attributeValue(TextKey);
        // The size is read again for each child. With a limit of 1 and the children unknown, A, B,
        // where A and B are allowed, the unknown one uses no place, A is kept and B is dropped.
        if (entryWithText(allowed, childText).isEmpty() || subcategories().size() >= MaximumNumberOfSubcategories) {
            continue;
        }
        auto* subcategory = managedObjectContext()->insertNewObject<NVLPodcastCategory>(entityName());
        if (subcategory != nullptr) {
            // Set directly, as readFromXMLElement() accepts only top-level names. Categories
            // nested deeper than this child are not read.
            subcategory->setText(childText);
            addSubcategoriesObject(subcategory);
        }
    }
}

void NVLPodcastCategory::writeToElement(nvl::XMLElement& element)
{
    nvl::XMLElement category =
        XMLNodeExtensions::emptyElementWithPrefix(NVLPodcastAttributes::Prefix, QStringLiteral("category"));
    category.setAttribute(TextKey, text());
    element.addChild(category);
    for (NVLPodcastCategory* subcategory : subcategories()) {
        subcategory->writeToElement(category);
    }
}

quint64 NVLPodcastCategory::depth() const
{
    // Without a parent the result is 0 + 1 = 1; a child of that category gets 1 + 1 = 2.
    const NVLPodcastCategory* owner = parent();
    return (owner != nullptr ? owner->depth() : 0) + 1;
}
