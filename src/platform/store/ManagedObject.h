#pragma once

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectID.h"
#include "platform/store/PropertyMap.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace nvl {

class ManagedObjectContext;

// A row of the store as its context sees it. Owned by its context, which keeps it at the same
// address for the context's whole life; not a QObject. After its deletion is saved it is invalid
// but still safe to hold. Used only on its context's queue.
class ManagedObject {
public:
    ManagedObject();
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    // held-mb of library_load_bench: shells come from a pool by exact size (ObjectPool).
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;

    ManagedObjectContext* managedObjectContext() const { return m_context; }
    const ManagedObjectID& objectID() const { return m_objectID; }
    const EntityDescription& entity() const { return *m_objectID.entity(); }

    bool isFault() const { return m_fault; }
    bool isInserted() const { return m_inserted; }
    bool isUpdated() const;
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const { return m_inserted || m_deleted || (m_tracking && !m_tracking->committed.isEmpty()); }
    // False once the object's deletion was saved, or when its row has gone.
    bool isValid() const { return !m_invalid; }

    // Key-value coding: reaches the same accessors as the typed calls. Key paths follow to-one
    // relationships; a to-many value is a QList<ManagedObject*>, a to-one one a ManagedObject*.
    QVariant value(const QString& keyPath) const;
    Result<void> setValue(const QString& key, const QVariant& value);
    // The generated accessor classes route these to their typed getters and setters.
    virtual QVariant valueForKey(const QString& key) const;
    virtual Result<void> setValueForKey(const QString& key, const QVariant& value);
    // Key paths a computed key depends on; observation of the key fires when they change.
    virtual QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const;

    // Bypass the accessors (restores that must not trigger side effects); still tracked, undoable
    // and observed.
    QVariant primitiveValue(const QString& key) const;
    Result<void> setPrimitiveValue(const QString& key, const QVariant& value);

    // By property index, for the generated accessors.
    QVariant attributeValue(int index) const;
    void setAttributeValue(int index, const QVariant& value);
    // The raw slot: typed attribute value, or the ManagedObjectID of a to-one relationship.
    QVariant primitiveValueAt(int index) const;
    // The length of a text attribute (as QString::size(); 0 for nil), from the row for a text that
    // loads on access and has not been read.
    qsizetype textLength(int index) const;
    ManagedObject* toOneObject(int index) const;
    void setToOneObject(int index, ManagedObject* object);
    QList<ManagedObject*> toManyObjects(int index) const;
    QList<ManagedObjectID> toManyObjectIDs(int index) const;
    void setToManyObjects(int index, const QList<ManagedObject*>& objects);
    void addToManyObject(int index, ManagedObject* object);
    // Ordered relationships: puts the object at position (moving it when it is already a member).
    void insertToManyObject(int index, ManagedObject* object, qsizetype position);
    void removeToManyObject(int index, ManagedObject* object);

    // The object of a to-one relationship when both are already loaded and registered; nullptr
    // otherwise, without firing a fault or loading anything.
    ManagedObject* registeredToOneObject(int index) const;

    QStringList changedKeys() const;
    // Current values of the changed keys.
    QVariantMap changedValues() const;
    // Values as last saved or fetched (all properties when keys is empty).
    QVariantMap committedValues(const QStringList& keys = {}) const;

    // Life-cycle hooks for the entity classes.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    // After a successful save of the object's context (to the store or into its parent), for each
    // inserted, updated and deleted object of that save; isDeleted() tells the deleted ones.
    virtual void didSave() {}
    virtual void prepareForDeletion() {}
    virtual void didTurnIntoFault() {}

protected:
    // Transient attributes: a decodedFrom one is decoded on first access and cached until its
    // source changes; a computed one is asked each time.
    virtual QVariant decodeValueForKey(const QString& key) const;
    virtual QVariant computeValueForKey(const QString& key) const;

private:
    friend class ManagedObjectContext;
    friend class SaveRequestBuilder;
    friend class SavedChanges;
    friend class UpdatedObjects;

    QVariant externalValue(const PropertyDescription* property) const;

    // Change tracking and to-many bookkeeping, made on the first change or list load: an object
    // that is only read (or a fault) carries one pointer for them.
    struct Tracking {
        PropertyValues committed;
        PropertyMap<QList<ManagedObjectID>> lists;
        PropertyMap<QSet<ManagedObjectID>> listMembers;
        // The keys the context's save numbered savedInSave wrote for this updated object; only
        // read while that save runs the didSave hooks (the list lives as long as they run).
        const QStringList* savedKeys = nullptr;
        quint64 savedInSave = 0;
        // Properties (below index 64) changed since the context's last objects-did-change event;
        // they count only while pendingEvent is the context's current event, so closing an event
        // needs no pass over the objects it listed.
        quint64 pendingKeys = 0;
        quint64 pendingEvent = 0;
    };
    // Made when missing.
    Tracking& tracked() const;
    // Without making it: an empty record when there is none.
    const Tracking& trackedOrNone() const;
    void clearCommitted()
    {
        if (m_tracking) {
            m_tracking->committed.clear();
        }
    }
    // Back to an object that is only read (a fault's), keeping what the running save's hooks ask.
    void releaseTracking();

    // held-mb of library_load_bench: the slot list lives outside the object, null for a fault, so
    // the many faults of a large library do not carry a list header. The slots' address is kept
    // beside it, so that reading a slot costs no more than with the list in place.
    class ValueSlots {
    public:
        ValueSlots& operator=(const QList<QVariant>& values)
        {
            if (values.isEmpty()) {
                clear();
                return *this;
            }
            if (m_list) {
                *m_list = values;
            } else {
                m_list = std::make_unique<QList<QVariant>>(values);
            }
            m_data = m_list->data();
            return *this;
        }
        void clear()
        {
            m_list.reset();
            m_data = nullptr;
        }
        const QList<QVariant>& list() const { return m_list ? *m_list : none(); }
        qsizetype size() const { return m_list ? m_list->size() : 0; }
        const QVariant& at(qsizetype index) const
        {
            Q_ASSERT(index >= 0 && index < size());
            return m_data[index];
        }
        // Detaches a list shared with a snapshot first.
        QVariant& operator[](qsizetype index)
        {
            QVariant& slot = (*m_list)[index];
            m_data = m_list->data();
            return slot;
        }
        void resize(qsizetype size)
        {
            if (!m_list) {
                m_list = std::make_unique<QList<QVariant>>();
                // Reserved first: growing an empty list rounds its block up to the next power of two.
                m_list->reserve(size);
            }
            m_list->resize(size);
            m_data = m_list->data();
        }

    private:
        static const QList<QVariant>& none();
        std::unique_ptr<QList<QVariant>> m_list;
        QVariant* m_data = nullptr;
    };

    // The entity is the ID's: an object is made for its ID and keeps it.
    const EntityDescription* entityOf() const { return m_objectID.entity(); }

    ManagedObjectID m_objectID;
    mutable ValueSlots m_values;
    ManagedObjectContext* m_context = nullptr;
    mutable std::unique_ptr<Tracking> m_tracking;
    qint64 m_version = 0;
    // Position in the context's list of updated objects, or -1.
    int m_updatedPosition = -1;
    mutable bool m_fault = true;
    bool m_inserted = false;
    bool m_deleted = false;
    mutable bool m_invalid = false;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::ManagedObject*)
