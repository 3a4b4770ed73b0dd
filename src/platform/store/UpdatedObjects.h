#pragma once

#include <QList>

#include <vector>

namespace nvl {

class ManagedObject;

// A context's updated objects, in the order they were first changed. Each object knows its
// position, so adding, removing and testing need no hashing, and a pass over them walks memory in
// order (long lists are renumbered as a whole on every change of their order).
class UpdatedObjects final {
public:
    bool isEmpty() const { return m_objects.empty(); }
    qsizetype size() const { return qsizetype(m_objects.size()); }
    bool contains(const ManagedObject* object) const;
    void insert(ManagedObject* object);
    void remove(ManagedObject* object);
    void clear();
    // Empties the list without touching its objects: every one has been given position -1.
    void forgetAll()
    {
        m_objects.clear();
        m_keys.clear();
    }
    ManagedObject* at(qsizetype position) const { return m_objects[size_t(position)]; }
    // The row key of the object at a position, kept beside it so that a save sorts its updated
    // objects without reading them.
    qint64 keyAt(qsizetype position) const { return m_keys[size_t(position)]; }
    void reserve(qsizetype size)
    {
        m_objects.reserve(size_t(size));
        m_keys.reserve(size_t(size));
    }
    QList<ManagedObject*> values() const { return QList<ManagedObject*>(m_objects.cbegin(), m_objects.cend()); }
    std::vector<ManagedObject*>::const_iterator begin() const { return m_objects.cbegin(); }
    std::vector<ManagedObject*>::const_iterator end() const { return m_objects.cend(); }

private:
    std::vector<ManagedObject*> m_objects;
    std::vector<qint64> m_keys;
};

} // namespace nvl
