/*
 * Serves an object's values by key, key path or property index from a list of slots, and passes
 * changes on to the context instead of writing them itself. Where a slot is read, the context is
 * first asked to fire the fault, except in registeredToOneObject, which takes only what is in
 * memory. A slot may hold a value, a marker for one not loaded yet or an object ID, and the
 * getters turn these into what callers see. Change tracking is allocated apart on first use; its
 * committed entries keep the earlier values of changed properties.
 */
#include "platform/store/ManagedObject.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectPool.h"
#include "platform/store/StoreValue.h"

namespace nvl {

ManagedObject::ManagedObject() = default;

ManagedObject::~ManagedObject() = default;

void* ManagedObject::operator new(std::size_t size)
{
    return ObjectPool::allocate(size);
}

// The sized form of delete is used so that the pool is told the size again when the memory goes
// back.
void ManagedObject::operator delete(void* pointer, std::size_t size) noexcept
{
    ObjectPool::deallocate(pointer, size);
}

// The result is a reference, so the empty list has to outlive the call; one static instance serves
// all callers.
const QList<QVariant>& ManagedObject::ValueSlots::none()
{
    static const QList<QVariant> empty;
    return empty;
}

// Creates the tracking data when there is none, even on a const object, so call it to write.
// Readers use trackedOrNone, which allocates nothing for an object without changes.
ManagedObject::Tracking& ManagedObject::tracked() const
{
    if (!m_tracking) {
        m_tracking = std::make_unique<Tracking>();
    }
    return *m_tracking;
}

const ManagedObject::Tracking& ManagedObject::trackedOrNone() const
{
    static const Tracking none;
    return m_tracking ? *m_tracking : none;
}

// Drops the committed values, after which isUpdated() is false, but carries over the record of the
// last saved keys. These are copied out before the reset because it destroys the block they live
// in. References obtained from tracked() earlier dangle afterwards.
void ManagedObject::releaseTracking()
{
    if (!m_tracking) {
        return;
    }
    const QStringList* savedKeys = m_tracking->savedKeys;
    const quint64 savedInSave = m_tracking->savedInSave;
    m_tracking.reset();
    if (savedKeys) {
        tracked().savedKeys = savedKeys;
        tracked().savedInSave = savedInSave;
    }
}

bool ManagedObject::isUpdated() const
{
    // The three states exclude each other: a new object with changed values counts as inserted
    // only, and a deleted one as deleted only.
    return !m_inserted && !m_deleted && !trackedOrNone().committed.isEmpty();
}

QVariant ManagedObject::externalValue(const PropertyDescription* property) const
{
    if (property->isAttribute()) {
        return attributeValue(property->index());
    }
    const auto* relationship = static_cast<const RelationshipDescription*>(property);
    if (relationship->isToMany()) {
        return QVariant::fromValue(toManyObjects(property->index()));
    }
    // An empty to-one gives a valid variant holding a null ManagedObject pointer, not an invalid
    // variant. value() relies on that type to recognise a link it can follow.
    return QVariant::fromValue(toOneObject(property->index()));
}

// Follows the path one key at a time: "a.b.c" reads "a" here and asks the object found for "b.c".
// An attribute or a to-many before a dot, or an empty link on the way, gives an invalid variant.
QVariant ManagedObject::value(const QString& keyPath) const
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        return valueForKey(keyPath);
    }
    const QVariant head = valueForKey(keyPath.left(dot));
    if (head.metaType() != QMetaType::fromType<ManagedObject*>()) {
        return QVariant();
    }
    const ManagedObject* next = head.value<ManagedObject*>();
    return next ? next->value(keyPath.mid(dot + 1)) : QVariant();
}

Result<void> ManagedObject::setValue(const QString& key, const QVariant& value)
{
    return setValueForKey(key, value);
}

QVariant ManagedObject::valueForKey(const QString& key) const
{
    const PropertyDescription* property = entityOf()->propertyNamed(key);
    if (!property) {
        qCWarning(lcStore) << "No key" << key << "on" << entityOf()->name();
        return QVariant();
    }
    return externalValue(property);
}

Result<void> ManagedObject::setValueForKey(const QString& key, const QVariant& value)
{
    return setPrimitiveValue(key, value);
}

QStringList ManagedObject::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    Q_UNUSED(key);
    return {};
}

// Reads an attribute without the compute and decode steps of attributeValue, so computeValueForKey
// can ask for its own key here without calling itself. An unknown key gives an invalid variant
// with no warning, unlike valueForKey.
QVariant ManagedObject::primitiveValue(const QString& key) const
{
    const PropertyDescription* property = entityOf()->propertyNamed(key);
    if (!property) {
        return QVariant();
    }
    if (property->isAttribute()) {
        return primitiveValueAt(property->index());
    }
    return externalValue(property);
}

Result<void> ManagedObject::setPrimitiveValue(const QString& key, const QVariant& value)
{
    const PropertyDescription* property = entityOf()->propertyNamed(key);
    if (!property) {
        return Unexpected(storeError(StoreError::InvalidRequest,
                                     QStringLiteral("%1 has no property \"%2\"").arg(entityOf()->name(), key)));
    }
    return m_context->setProperty(this, property, value);
}

QVariant ManagedObject::attributeValue(int index) const
{
    const auto* attribute = static_cast<const AttributeDescription*>(entityOf()->properties().at(index));
    // A computed value is worked out again at each read and not kept in a slot.
    if (attribute->isComputed()) {
        return computeValueForKey(attribute->name());
    }
    if (!attribute->decodedFrom().isEmpty()) {
        m_context->fireFault(this);
        // The decoded value is kept in the slot, so decoding happens once for as long as the slot
        // stays filled. An invalid result is not remembered and is decoded again at the next read.
        if (!m_values.at(index).isValid()) {
            m_values[index] = decodeValueForKey(attribute->name());
        }
        return m_values.at(index);
    }
    return primitiveValueAt(index);
}

// There is no result to return, so a refused change is only logged. Callers that must know about a
// failure use setValue.
void ManagedObject::setAttributeValue(int index, const QVariant& value)
{
    const auto* attribute = static_cast<const AttributeDescription*>(entityOf()->properties().at(index));
    if (auto result = m_context->setProperty(this, attribute, value); !result) {
        qCWarning(lcStore) << result.error().debugDescription();
    }
}

QVariant ManagedObject::primitiveValueAt(int index) const
{
    m_context->fireFault(this);
    const QVariant& slot = m_values.at(index);
    if (isUnloaded(slot)) {
        return m_context->loadAttribute(this, index);
    }
    // URLs keep their stored text.
    if (slot.metaType() == QMetaType::fromType<QByteArray>()) {
        // toOneObject also comes here with the index of a relationship, so the type is checked
        // before the cast to an attribute.
        if (const PropertyDescription* property = entityOf()->properties().at(index); property->isAttribute()) {
            return StoreValue::readValue(*static_cast<const AttributeDescription*>(property), slot);
        }
    }
    return slot;
}

qsizetype ManagedObject::textLength(int index) const
{
    m_context->fireFault(this);
    const QVariant& slot = m_values.at(index);
    if (isUnloaded(slot)) {
        // The marker of an unloaded text carries its length, so asking for the length does not
        // load the text. Other values are read in full and measured as strings.
        if (const auto& unloaded = *static_cast<const UnloadedValue*>(slot.constData()); unloaded.isText()) {
            return static_cast<qsizetype>(unloaded.length);
        }
    }
    return attributeValue(index).toString().size();
}

ManagedObject* ManagedObject::toOneObject(int index) const
{
    m_context->fireFault(this);
    // Read in place: validation follows to-one links of every item, and a copy of the slot and of
    // the ID in it is most of the cost of a lookup.
    const QVariant& slot = m_values.at(index);
    if (slot.metaType() == QMetaType::fromType<ManagedObjectID>()) {
        return m_context->objectWithID(*static_cast<const ManagedObjectID*>(slot.constData()));
    }
    // The slot holds no ID, so it is either not loaded yet or empty. primitiveValueAt loads it in
    // the first case; what is still invalid then is an empty link.
    const QVariant loaded = primitiveValueAt(index);
    return loaded.isValid() ? m_context->objectWithID(loaded.value<ManagedObjectID>()) : nullptr;
}

void ManagedObject::setToOneObject(int index, ManagedObject* object)
{
    const auto* relationship = static_cast<const RelationshipDescription*>(entityOf()->properties().at(index));
    m_context->setToOne(this, relationship, object, true, true);
}

QList<ManagedObjectID> ManagedObject::toManyObjectIDs(int index) const
{
    const auto* relationship = static_cast<const RelationshipDescription*>(entityOf()->properties().at(index));
    return m_context->loadList(this, relationship);
}

QList<ManagedObject*> ManagedObject::toManyObjects(int index) const
{
    const QList<ManagedObjectID> objectIDs = toManyObjectIDs(index);
    QList<ManagedObject*> objects;
    objects.reserve(objectIDs.size());
    for (const ManagedObjectID& objectID : objectIDs) {
        objects.append(m_context->objectWithID(objectID));
    }
    return objects;
}

void ManagedObject::setToManyObjects(int index, const QList<ManagedObject*>& objects)
{
    const auto* relationship = static_cast<const RelationshipDescription*>(entityOf()->properties().at(index));
    QList<ManagedObjectID> objectIDs;
    objectIDs.reserve(objects.size());
    for (const ManagedObject* object : objects) {
        // Nulls are skipped and a repeated object keeps its first place: A B null A becomes A B.
        // The search is linear, so the cost grows with the square of the list's length.
        if (object && !objectIDs.contains(object->objectID())) {
            objectIDs.append(object->objectID());
        }
    }
    m_context->setToMany(this, relationship, objectIDs, true, true);
}

void ManagedObject::addToManyObject(int index, ManagedObject* object)
{
    const auto* relationship = static_cast<const RelationshipDescription*>(entityOf()->properties().at(index));
    // Goes the same way as insertToManyObject, with -1 in place of a position chosen by the
    // caller.
    m_context->insertIntoToMany(this, relationship, object, -1, true, true);
}

void ManagedObject::insertToManyObject(int index, ManagedObject* object, qsizetype position)
{
    const auto* relationship = static_cast<const RelationshipDescription*>(entityOf()->properties().at(index));
    m_context->insertIntoToMany(this, relationship, object, position, true, true);
}

void ManagedObject::removeToManyObject(int index, ManagedObject* object)
{
    const auto* relationship = static_cast<const RelationshipDescription*>(entityOf()->properties().at(index));
    m_context->removeFromToMany(this, relationship, object, true, true);
}

// Neither fires the fault nor loads anything. A null result is therefore no proof of an empty
// link: the object may be a fault, the slot unloaded or the target not registered. The index is
// checked here, so one out of range also gives null.
ManagedObject* ManagedObject::registeredToOneObject(int index) const
{
    if (m_fault || index < 0 || index >= m_values.size()) {
        return nullptr;
    }
    const QVariant& slot = m_values.at(index);
    if (slot.metaType() != QMetaType::fromType<ManagedObjectID>()) {
        return nullptr;
    }
    return m_context->objectRegisteredForID(*static_cast<const ManagedObjectID*>(slot.constData()));
}

QStringList ManagedObject::changedKeys() const
{
    QStringList keys;
    keys.reserve(trackedOrNone().committed.size());
    for (const auto& [index, value] : trackedOrNone().committed) {
        keys.append(entityOf()->properties().at(index)->name());
    }
    // Sorted by name, so the result does not depend on the order in which the committed entries
    // are kept.
    keys.sort();
    return keys;
}

// Gives the current values of the changed properties, not the earlier ones; those come from
// committedValues.
QVariantMap ManagedObject::changedValues() const
{
    QVariantMap result;
    for (const auto& [index, value] : trackedOrNone().committed) {
        const PropertyDescription* property = entityOf()->properties().at(index);
        result.insert(property->name(), externalValue(property));
    }
    return result;
}

QVariantMap ManagedObject::committedValues(const QStringList& keys) const
{
    QVariantMap result;
    for (const PropertyDescription* property : entityOf()->properties()) {
        // An empty list of keys asks for all properties. Transient attributes are left out below
        // even when they are named.
        if (!keys.isEmpty() && !keys.contains(property->name())) {
            continue;
        }
        if (property->isAttribute() && static_cast<const AttributeDescription*>(property)->isTransient()) {
            continue;
        }
        const QVariant* it = trackedOrNone().committed.find(property->index());
        // With no committed entry the property has not changed, so its current value is also the
        // saved one.
        if (!it) {
            result.insert(property->name(), externalValue(property));
            continue;
        }
        if (property->isRelationship()) {
            if (static_cast<const RelationshipDescription*>(property)->isToMany()) {
                QList<ManagedObject*> objects;
                for (const ManagedObjectID& objectID : it->value<QList<ManagedObjectID>>()) {
                    objects.append(m_context->objectWithID(objectID));
                }
                result.insert(property->name(), QVariant::fromValue(objects));
            } else {
                // An empty link is given as a typed null pointer, the same form that externalValue
                // uses, so callers can treat both alike.
                result.insert(property->name(),
                              QVariant::fromValue(it->isValid() ? m_context->objectWithID(it->value<ManagedObjectID>())
                                                                : static_cast<ManagedObject*>(nullptr)));
            }
        } else if (isUnloaded(*it)) {
            // Taken back from a merge without being read: the saved value is the source's.
            result.insert(property->name(), m_context->sourceAttributeValue(this, property->index()));
        } else {
            // The entry is in stored form and is converted as primitiveValueAt does for stored
            // bytes, so old and new values can be compared.
            result.insert(property->name(),
                          StoreValue::readValue(*static_cast<const AttributeDescription*>(property), *it));
        }
    }
    return result;
}

// This version decodes nothing, so an attribute with a decodedFrom source reads as invalid through
// attributeValue unless a value is already in its slot.
QVariant ManagedObject::decodeValueForKey(const QString& key) const
{
    Q_UNUSED(key);
    return QVariant();
}

// attributeValue returns this result directly for computed attributes, so with this version they
// read as invalid.
QVariant ManagedObject::computeValueForKey(const QString& key) const
{
    Q_UNUSED(key);
    return QVariant();
}

} // namespace nvl
