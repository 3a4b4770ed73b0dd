/*
 * Copies and fills library objects by walking their entity descriptions. The cascade delete rule
 * stands for ownership here: deepCopy follows such relationships and recurses into their targets,
 * while filling from defaults leaves out those that lead back to an owner. Attributes are copied
 * by passing the map from attributeValues to setAttributeValues. New objects go into the source
 * object's context.
 */
#include "model/LibraryObjectSeams.h"

#include "model/NVLDefaultValuesHandling.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"

#include <QCoreApplication>
#include <QLocale>

namespace LibraryObjectSeams {

namespace {

// Values that belong to one particular object; the list is tested against attribute names and
// relationship names alike.
const QStringList ExcludedFromCopy = {QStringLiteral("identifier"),      QStringLiteral("cloudRecord"),
                                      QStringLiteral("cloudRecordData"), QStringLiteral("dateRecordChanged"),
                                      QStringLiteral("cloudShare"),      QStringLiteral("cloudShareData")};
const QStringList ExcludedForDefaultValues = {QStringLiteral("identifier"), QStringLiteral("cloudRecord"),
                                              QStringLiteral("cloudRecordData"), QStringLiteral("dateRecordChanged")};
constexpr qsizetype StrictLength = 255;

// Here an empty string counts as empty even when it is not null, so a title of "" is filled from
// the defaults, while 0 or false is kept.
bool isEmptyValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    if (value.typeId() == QMetaType::QString) {
        return value.toString().isEmpty();
    }
    if (value.typeId() == QMetaType::QUrl) {
        return value.toUrl().isEmpty();
    }
    return false;
}

} // namespace

// Needs an object that is in a context, as neither is checked. Answers null when the new object
// cannot be inserted; a failure further down does not undo the copy but leaves that owned object
// out.
nvl::ManagedObject* deepCopy(nvl::ManagedObject* object)
{
    nvl::ManagedObjectContext* context = object->managedObjectContext();
    auto inserted = context->insertNewObject(object->entity().name());
    if (!inserted) {
        return nullptr;
    }
    nvl::ManagedObject* copied = *inserted;
    setAttributeValues(copied, attributeValues(object));
    for (const nvl::RelationshipDescription* relationship : object->entity().relationships()) {
        // Following relationships that do not cascade would copy shared objects too, and an
        // inverse leading back to the owner would make the recursion endless.
        if (relationship->deleteRule() != nvl::DeleteRule::Cascade || ExcludedFromCopy.contains(relationship->name())) {
            continue;
        }
        const int index = relationship->index();
        if (relationship->isToMany()) {
            QList<nvl::ManagedObject*> members;
            for (nvl::ManagedObject* member : object->toManyObjects(index)) {
                if (nvl::ManagedObject* memberCopy = deepCopy(member)) {
                    members.append(memberCopy);
                }
            }
            copied->setToManyObjects(index, members);
        } else {
            // Read before the slot is overwritten, since afterwards the object that came with the
            // insertion could no longer be reached from the copy.
            nvl::ManagedObject* former = copied->toOneObject(index);
            nvl::ManagedObject* target = object->toOneObject(index);
            // When the source holds nothing here, the copy's slot is emptied as well, and the
            // former companion is still deleted below.
            copied->setToOneObject(index, target ? deepCopy(target) : nullptr);
            // The copy's own insertion-time companion gives way to the copied one.
            if (former) {
                (void)context->deleteObject(former);
            }
        }
    }
    return copied;
}

QVariantMap attributeValues(const nvl::ManagedObject* object)
{
    QVariantMap values;
    for (const nvl::AttributeDescription* attribute : object->entity().attributes()) {
        if (attribute->isTransient() || ExcludedFromCopy.contains(attribute->name())) {
            continue;
        }
        // Attributes without a value are entered too, so applying the map to another object also
        // clears what the source does not have.
        values.insert(attribute->name(), object->attributeValue(attribute->index()));
    }
    return values;
}

void setAttributeValues(nvl::ManagedObject* object, const QVariantMap& values)
{
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        (void)object->setValue(it.key(), it.value());
    }
}

void populateFromDefaultValuesObject(nvl::ManagedObject* receiver, nvl::ManagedObject* defaults)
{
    if (!receiver || !defaults) {
        return;
    }
    const nvl::EntityDescription& receiverEntity = receiver->entity();
    // The two objects may be of different entities. Properties are therefore matched by name, and
    // each side is then read with its own index.
    for (const nvl::AttributeDescription* attribute : defaults->entity().attributes()) {
        if (attribute->isTransient() || ExcludedForDefaultValues.contains(attribute->name())) {
            continue;
        }
        // A property of the same name may be a relationship in the receiver's entity, whose index
        // must not be used to read an attribute.
        const nvl::PropertyDescription* own = receiverEntity.propertyNamed(attribute->name());
        if (!own || !own->isAttribute()) {
            continue;
        }
        const QVariant template_ = defaults->attributeValue(attribute->index());
        if (!isEmptyValue(template_) && isEmptyValue(receiver->attributeValue(own->index()))) {
            (void)receiver->setValue(attribute->name(), template_);
        }
    }
    for (const nvl::RelationshipDescription* relationship : defaults->entity().relationships()) {
        const nvl::RelationshipDescription* inverse = relationship->inverseRelationship();
        // The inverse cascades, so this relationship points from the defaults to their owner; the
        // receiver must not take over that owner.
        if (inverse && inverse->deleteRule() == nvl::DeleteRule::Cascade) {
            continue;
        }
        const nvl::PropertyDescription* own = receiverEntity.propertyNamed(relationship->name());
        if (!own || !own->isRelationship()) {
            continue;
        }
        const auto* ownRelationship = static_cast<const nvl::RelationshipDescription*>(own);
        if (ownRelationship->isToMany()) {
            // The receiver is given the defaults' own members, not copies, and just when it has
            // none: with one member of its own it keeps that one and gains nothing.
            if (relationship->isToMany() && receiver->toManyObjectIDs(own->index()).isEmpty()) {
                receiver->setToManyObjects(own->index(), defaults->toManyObjects(relationship->index()));
            }
        } else if (auto* target = dynamic_cast<NVLDefaultValuesHandling*>(receiver->toOneObject(own->index()))) {
            target->populateWithDefaultValues();
        }
    }
}

QVariantMap validatePodcastAttributeLengthsForKeys(const nvl::ManagedObject* object, const QStringList& keys,
                                                   const QStringList& names)
{
    QVariantMap errors;
    if (!nvl::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"))) {
        return errors;
    }
    const QLocale locale;
    // Pairs keys and names by position up to the end of the shorter list.
    for (qsizetype position = 0; position < keys.size() && position < names.size(); ++position) {
        const QVariant value = object->value(keys.at(position));
        const QString text = value.typeId() == QMetaType::QUrl ? value.toUrl().toString() : value.toString();
        // With a limit of 255, a text of 255 passes and one of 256 gets an entry under its key.
        if (text.size() > StrictLength) {
            errors.insert(keys.at(position),
                          QCoreApplication::translate(
                              "Localizable", "%1 is too long (%2 characters). The maximum length is %3 characters.")
                              .arg(names.at(position), locale.toString(text.size()), locale.toString(StrictLength)));
        }
    }
    return errors;
}

} // namespace LibraryObjectSeams
