#pragma once

#include "platform/store/ObjectSource.h"

#include <QHash>

namespace nvl {

// Count groups keyed by their values in store form: a count goes to the group whose values are
// equal in type and value, or starts a new group.
class CountGroupTable final {
public:
    explicit CountGroupTable(QList<CountGroup> groups = {});

    // Adds count to the group of these values; true when that group is new.
    bool add(const QVariantList& values, qint64 count);
    const QList<CountGroup>& groups() const { return m_groups; }
    QList<CountGroup> takeGroups() { return std::move(m_groups); }
    // Positions of the groups in the order of their values.
    QList<qsizetype> sortedPositions() const;

    static void sort(QList<CountGroup>& groups);

private:
    static QString signature(const QVariantList& values);

    QList<CountGroup> m_groups;
    QHash<QString, qsizetype> m_positions;
};

} // namespace nvl
