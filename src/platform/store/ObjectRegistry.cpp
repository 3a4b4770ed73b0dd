/*
 * Keeps registered objects in one table per root entity, made by the first insert for that root. A
 * table's array and hash never share a key: keys below the array's size live in the array, the
 * others in the hash. Lookups and removals rely on that split and search one place only, while
 * count follows the non-null entries of both.
 */
#include "platform/store/ObjectRegistry.h"

#include "platform/store/EntityDescription.h"

namespace nvl {

const ObjectRegistry::Table* ObjectRegistry::tableFor(const EntityDescription* entity) const
{
    if (!entity) {
        return nullptr;
    }
    // Subentities share their root's table, so IDs of different entities under one root meet in
    // one key space.
    const EntityDescription* root = entity->rootEntity();
    for (const Table& table : m_tables) {
        if (table.root == root) {
            return &table;
        }
    }
    return nullptr;
}

void ObjectRegistry::insert(const ManagedObjectID& objectID, ManagedObject* object)
{
    if (objectID.isNull()) {
        return;
    }
    Table* table = tableFor(objectID.entity());
    if (!table) {
        m_tables.push_back(Table{objectID.entity()->rootEntity(), {}, {}, 0});
        table = &m_tables.back();
    }
    const qint64 key = objectID.primaryKey();
    // The array grows to cover keys up to a few times the table's count, so that a sequence of
    // keys fills it densely while an odd large key cannot make it huge.
    const auto limit = static_cast<quint64>(4 * (table->count + 1) + 1024);
    // In an empty table the limit is 4 * 1 + 1024 = 1028, so key 1027 goes to the array and key
    // 1028 to the hash.
    if (key >= 0 && static_cast<quint64>(key) < std::max<quint64>(table->objects.size(), limit)) {
        const auto slot = static_cast<size_t>(key);
        if (slot >= table->objects.size()) {
            // Doubling keeps a run of rising keys from resizing at each insert: with 11 slots, key
            // 11 makes 22.
            table->objects.resize(std::max(slot + 1, table->objects.size() * 2), nullptr);
            // Keys that now fall inside the array move into it.
            for (auto it = table->sparse.begin(); it != table->sparse.end();) {
                if (it.key() >= 0 && static_cast<quint64>(it.key()) < table->objects.size()) {
                    table->objects[static_cast<size_t>(it.key())] = it.value();
                    it = table->sparse.erase(it);
                } else {
                    ++it;
                }
            }
        }
        ManagedObject*& entry = table->objects[slot];
        if (!entry) {
            ++table->count;
        }
        entry = object;
        // A null object empties the slot. Null over an empty slot adds one above and takes it off
        // here; null over an object just takes one off.
        if (!object) {
            --table->count;
        }
        return;
    }
    if (!object) {
        remove(objectID);
        return;
    }
    if (!table->sparse.contains(key)) {
        ++table->count;
    }
    table->sparse.insert(key, object);
}

void ObjectRegistry::remove(const ManagedObjectID& objectID)
{
    Table* table = tableFor(objectID.entity());
    if (!table) {
        return;
    }
    const qint64 key = objectID.primaryKey();
    if (key >= 0 && static_cast<quint64>(key) < table->objects.size()) {
        ManagedObject*& entry = table->objects[static_cast<size_t>(key)];
        if (entry) {
            entry = nullptr;
            --table->count;
        }
        return;
    }
    if (table->sparse.remove(key)) {
        --table->count;
    }
}

QList<ManagedObject*> ObjectRegistry::values() const
{
    QList<ManagedObject*> objects;
    for (const Table& table : m_tables) {
        for (ManagedObject* object : table.objects) {
            if (object) {
                objects.append(object);
            }
        }
        // insert turns a null object into a removal, so the hash has no null entries to skip.
        for (ManagedObject* object : table.sparse) {
            objects.append(object);
        }
    }
    return objects;
}

} // namespace nvl
