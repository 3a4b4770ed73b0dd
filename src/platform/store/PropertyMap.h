#pragma once

#include <QList>
#include <QVariant>

#include <algorithm>
#include <utility>

namespace nvl {

// Values by property index, sorted by index. An object holds or changes a few properties at a
// time, so a sorted list is smaller and cheaper to fill and copy than a hash (which allocates
// room for dozens of entries on the first insert); iteration yields the indexes in model order.
template <class T>
class PropertyMap final {
public:
    using Entry = std::pair<int, T>;
    using iterator = typename QList<Entry>::iterator;
    using const_iterator = typename QList<Entry>::const_iterator;

    PropertyMap() = default;
    PropertyMap(std::initializer_list<Entry> entries)
    {
        for (const Entry& entry : entries) {
            insert(entry.first, entry.second);
        }
    }

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    // Where the entries are kept (also while empty with room left); null without room.
    const void* storage() const { return m_entries.constData(); }
    void clear() { m_entries.clear(); }

    bool contains(int index) const { return find(index) != nullptr; }
    const T* find(int index) const
    {
        const auto it = lowerBound(index);
        return it != m_entries.cend() && it->first == index ? &it->second : nullptr;
    }
    T* find(int index)
    {
        const qsizetype position = lowerBound(index) - m_entries.cbegin();
        return position < m_entries.size() && m_entries.at(position).first == index ? &m_entries[position].second
                                                                                    : nullptr;
    }
    T value(int index) const
    {
        const T* found = find(index);
        return found ? *found : T();
    }
    // Adds or replaces the value at index.
    T& insert(int index, const T& value)
    {
        T& slot = (*this)[index];
        slot = value;
        return slot;
    }
    // The value at index, added empty when missing.
    T& operator[](int index)
    {
        const qsizetype position = lowerBound(index) - m_entries.cbegin();
        if (position == m_entries.size() || m_entries.at(position).first != index) {
            m_entries.insert(position, Entry(index, T()));
        }
        return m_entries[position].second;
    }
    void remove(int index)
    {
        const qsizetype position = lowerBound(index) - m_entries.cbegin();
        if (position < m_entries.size() && m_entries.at(position).first == index) {
            m_entries.removeAt(position);
        }
    }
    QList<int> keys() const
    {
        QList<int> result;
        result.reserve(m_entries.size());
        for (const Entry& entry : m_entries) {
            result.append(entry.first);
        }
        return result;
    }

    const_iterator begin() const { return m_entries.cbegin(); }
    const_iterator end() const { return m_entries.cend(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }

    bool operator==(const PropertyMap& other) const { return m_entries == other.m_entries; }

private:
    const_iterator lowerBound(int index) const
    {
        return std::lower_bound(m_entries.cbegin(), m_entries.cend(), index,
                                [](const Entry& entry, int key) { return entry.first < key; });
    }

    QList<Entry> m_entries;
};

using PropertyValues = PropertyMap<QVariant>;

} // namespace nvl
