/*
 * Gathers counts by combination of values. Each combination is turned into a text key that leads
 * to its group's position in the list, so adding a count needs no search through the groups.
 * Groups are only appended, which keeps the stored positions valid; ordering is therefore offered
 * as a separate list of positions, while the static sort works on a caller's own list.
 */
#include "platform/store/CountGroupTable.h"

#include "platform/store/StoreValue.h"

#include <algorithm>
#include <numeric>

namespace nvl {

namespace {

bool valuesBefore(const QVariantList& left, const QVariantList& right)
{
    // The first unequal pair decides. Lists that agree over their common length count as
    // equivalent, and the stable sorts then keep their existing order.
    for (qsizetype index = 0; index < left.size() && index < right.size(); ++index) {
        if (const int order = StoreValue::compare(left.at(index), right.at(index)); order != 0) {
            return order < 0;
        }
    }
    return false;
}

} // namespace

CountGroupTable::CountGroupTable(QList<CountGroup> groups) : m_groups(std::move(groups))
{
    for (qsizetype position = 0; position < m_groups.size(); ++position) {
        // If two initial groups share a key, the later position replaces the earlier and receives
        // further counts.
        m_positions.insert(signature(m_groups.at(position).values), position);
    }
}

bool CountGroupTable::add(const QVariantList& values, qint64 count)
{
    const QString key = signature(values);
    if (const auto it = m_positions.constFind(key); it != m_positions.constEnd()) {
        m_groups[*it].count += count;
        return false;
    }
    // The size before the append is the index the new group will get.
    m_positions.insert(key, m_groups.size());
    m_groups.append(CountGroup{values, count});
    return true;
}

QList<qsizetype> CountGroupTable::sortedPositions() const
{
    QList<qsizetype> order(m_groups.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](qsizetype left, qsizetype right) {
        return valuesBefore(m_groups.at(left).values, m_groups.at(right).values);
    });
    // Groups valued "b", "a" give 1, 0.
    return order;
}

void CountGroupTable::sort(QList<CountGroup>& groups)
{
    std::stable_sort(groups.begin(), groups.end(), [](const CountGroup& left, const CountGroup& right) {
        return valuesBefore(left.values, right.values);
    });
}

// Identifies a combination of store-form values (type and value of each).
QString CountGroupTable::signature(const QVariantList& values)
{
    QString signature;
    for (const QVariant& value : values) {
        if (StoreValue::isNil(value)) {
            signature += QStringLiteral("n;");
            continue;
        }
        // The leading letter keeps types apart: 5, "ab", nil gives "i5;s2:abn;". Booleans and
        // integers share "i", so true and 1 fall in one group.
        switch (value.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            signature += QStringLiteral("i") + QString::number(value.toLongLong()) + QLatin1Char(';');
            break;
        case QMetaType::Double:
            // Seventeen significant digits are enough to tell any two different finite doubles
            // apart.
            signature += QStringLiteral("d") + QString::number(value.toDouble(), 'g', 17) + QLatin1Char(';');
            break;
        case QMetaType::QByteArray:
            signature += QStringLiteral("b") + QString::fromLatin1(value.toByteArray().toHex()) + QLatin1Char(';');
            break;
        default: {
            const QString text = value.toString();
            // The length prefix marks where the text ends, so a text containing ";" or "n;" cannot
            // be confused with further values.
            signature += QStringLiteral("s") + QString::number(text.size()) + QLatin1Char(':') + text;
            break;
        }
        }
    }
    return signature;
}

} // namespace nvl
