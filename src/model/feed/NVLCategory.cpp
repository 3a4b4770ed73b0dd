/*
 * Moves a category between its stored object, its RSS element and its automation object. Reading
 * goes through categoryFromXMLElement(), which inserts an object and has readFromXMLElement() fill
 * it; writeToElement() is the reverse. The automation object carries the identifier, by which
 * categoryFromIntentsCategory() finds the stored category again.
 */
#include "model/feed/NVLCategory.h"

#include "model/LibraryObjectInsertion.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

nvl::Result<NVLCategory*> NVLCategory::categoryFromXMLElement(const nvl::XMLElement& element,
                                                              nvl::ManagedObjectContext* context)
{
    return LibraryObjectInsertion::insertAndRead<NVLCategory>(
        context, QStringLiteral("Category"),
        [&element](NVLCategory* category) { return category->readFromXMLElement(element); });
}

NVLCategory* NVLCategory::categoryFromIntentsCategory(const NVLIntentsCategory& intentsCategory,
                                                      nvl::ManagedObjectContext* context)
{
    nvl::FetchRequest request = fetchRequest();
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("identifier"), intentsCategory.identifier()));
    const auto categories = context->fetch(request);
    // A failed fetch and an empty result both give null, so the caller can't tell them apart.
    if (!categories || categories->isEmpty()) {
        return nullptr;
    }
    return dynamic_cast<NVLCategory*>(categories->first());
}

nvl::Result<void> NVLCategory::readFromXMLElement(const nvl::XMLElement& element)
{
    // Set even when the attribute is absent, so that reading into a category that had a domain
    // clears it.
    setDomain(element.hasAttribute(QStringLiteral("domain")) ? element.attributeValue(QStringLiteral("domain"))
                                                             : QString());
    setName(element.stringValue());
    if (!name().isEmpty()) {
        return nvl::ok();
    }
    // Domain and name are already overwritten when this error is returned; an existing category
    // doesn't get its old values back.
    return nvl::Unexpected(nvl::Error(ErrorDomain, NameRequiredError,
                                      QCoreApplication::translate("Localizable", "Category Name is required.")));
}

void NVLCategory::writeToElement(nvl::XMLElement& element)
{
    nvl::XMLElement category = element.addChildElement(QStringLiteral("category"), name());
    // An empty domain writes no attribute, so domain="" in a feed that was read is left out when
    // it is written again.
    if (const QString categoryDomain = domain(); !categoryDomain.isEmpty()) {
        category.setAttribute(QStringLiteral("domain"), categoryDomain);
    }
}

NVLIntentsCategory NVLCategory::intentsCategory() const
{
    NVLIntentsCategory intentsCategory(identifier(), name());
    intentsCategory.setName(name());
    intentsCategory.setDomain(domain());
    return intentsCategory;
}
