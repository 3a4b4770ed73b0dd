#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QHash>
#include <QList>

#include <utility>
#include <vector>

namespace nvl {

class EntityDescription;
class ManagedObject;

// The objects a context has registered, by ID. Row keys are handed out in sequence per table, so
// each table (root entity) keeps a plain array indexed by key: a lookup is one load, with no
// hashing or key comparisons, and objects of neighbouring rows sit side by side. Keys far beyond
// what a table holds (IDs made up from outside) go to a hash instead of growing the array.
class ObjectRegistry final {
public:
    ManagedObject* value(const ManagedObjectID& objectID) const
    {
        const Table* table = tableFor(objectID.entity());
        if (!table) {
            return nullptr;
        }
        const qint64 key = objectID.primaryKey();
        if (key >= 0 && static_cast<quint64>(key) < table->objects.size()) {
            return table->objects[static_cast<size_t>(key)];
        }
        return table->sparse.value(key);
    }
    // Calls visit with the registered objects of the ID's table whose keys lie within reach of its
    // key, nearest first, never the ID's own; stops when visit returns false. Rows written together
    // have neighbouring keys, so these are mostly the objects read and used together.
    template <class Visit>
    void visitNeighbours(const ManagedObjectID& objectID, qint64 reach, Visit visit) const
    {
        const Table* table = tableFor(objectID.entity());
        const qint64 key = objectID.primaryKey();
        if (!table || key < 0 || static_cast<quint64>(key) >= table->objects.size()) {
            return;
        }
        const auto size = static_cast<qint64>(table->objects.size());
        for (qint64 distance = 1; distance <= reach && (key + distance < size || key - distance >= 0); ++distance) {
            for (const qint64 neighbour : {key + distance, key - distance}) {
                if (neighbour < 0 || neighbour >= size) {
                    continue;
                }
                if (ManagedObject* object = table->objects[static_cast<size_t>(neighbour)]; object && !visit(object)) {
                    return;
                }
            }
        }
    }
    void insert(const ManagedObjectID& objectID, ManagedObject* object);
    void remove(const ManagedObjectID& objectID);
    QList<ManagedObject*> values() const;

private:
    struct Table {
        const EntityDescription* root = nullptr;
        std::vector<ManagedObject*> objects;
        QHash<qint64, ManagedObject*> sparse;
        qsizetype count = 0;
    };
    const Table* tableFor(const EntityDescription* entity) const;
    Table* tableFor(const EntityDescription* entity)
    {
        return const_cast<Table*>(std::as_const(*this).tableFor(entity));
    }

    // A model has a few dozen tables at most: a linear scan beats hashing the pointer.
    std::vector<Table> m_tables;
};

} // namespace nvl
