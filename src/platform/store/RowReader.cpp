/*
 * Plans, for one entity or its whole subtree, a SELECT column list and a per-entity table of slots
 * saying which result column fills which property, then uses both to turn result rows into
 * ObjectSnapshots. The constructor does the planning once; readRow, readRows and objectIDOfRow
 * look up the row's entity and leave the tables unchanged. Slots hold positions in the select
 * list, so a statement given to readRow has to select exactly that list. Binary values, and texts
 * that load on access unless stored apart, are not fetched: their columns carry a length, and the
 * snapshot gets an UnloadedValue marker.
 */
#include "platform/store/RowReader.h"

#include "platform/store/AttributeDescription.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SqliteStatement.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StoreValue.h"

#include <QDateTime>
#include <QUrl>

namespace nvl {

namespace {

// StoreValue::fromStorage straight from the column where its storage class is the attribute's
// usual one, without boxing the stored value first; anything else takes the general way.
QVariant attributeFromColumn(const AttributeDescription& attribute, const SqliteStatement& statement, int column)
{
    const SqliteStatement::ColumnType type = statement.columnType(column);
    // NULL gives an invalid QVariant whatever the attribute type, so the cases below deal with
    // present values.
    if (type == SqliteStatement::ColumnType::Null) {
        return QVariant();
    }
    switch (attribute.attributeType()) {
    case AttributeType::String:
        if (type == SqliteStatement::ColumnType::Text) {
            return QVariant(statement.text(column));
        }
        break;
    case AttributeType::Boolean:
        if (type == SqliteStatement::ColumnType::Integer) {
            return QVariant(statement.int64(column) != 0);
        }
        break;
    case AttributeType::Integer64:
        if (type == SqliteStatement::ColumnType::Integer) {
            return QVariant(statement.int64(column));
        }
        break;
    case AttributeType::Date:
        if (type == SqliteStatement::ColumnType::Integer) {
            // The integer counts milliseconds from the start of 1970 in UTC: 1500 becomes
            // 00:00:01.500 on that first day.
            return QVariant(QDateTime::fromMSecsSinceEpoch(statement.int64(column), Qt::UTC));
        }
        break;
    case AttributeType::URI:
        // Kept as its text; read as a QUrl (StoreValue::readValue).
        if (type == SqliteStatement::ColumnType::Text) {
            // The view points into the statement's own buffer, which does not outlast the row, so
            // the bytes are copied into an owned QByteArray.
            return QVariant(statement.textView(column).toByteArray());
        }
        break;
    default:
        break;
    }
    // Reached by types without a case and by values of an unexpected storage class, such as text
    // in a date column.
    return StoreValue::fromStorage(attribute, statement.value(column));
}

} // namespace

RowReader::RowReader(const StoreSchema& schema, const EntityDescription& entity, bool includesSubentities,
                     QString storeIdentifier)
    : m_storeIdentifier(std::move(storeIdentifier)), m_model(entity.model())
{
    // Positions 0, 1 and 2 are fixed, because readRow reads them by number; further columns may
    // only follow them.
    QStringList columns{QStringLiteral("t0.Z_PK"), QStringLiteral("t0.Z_ENT"), QStringLiteral("t0.Z_OPT")};
    QHash<QString, int> columnIndex;
    // Gives a plain column one position however many entities use it. With nothing else added yet,
    // the first name gets 3, and asking for it again returns 3 without widening the list.
    const auto columnFor = [&](const QString& name) {
        auto it = columnIndex.constFind(name);
        if (it != columnIndex.constEnd()) {
            return *it;
        }
        const int index = static_cast<int>(columns.size());
        columns.append(QStringLiteral("t0.") + StoreSchema::quote(name));
        columnIndex.insert(name, index);
        return index;
    };
    const QList<const EntityDescription*> entities =
        includesSubentities ? entity.selfAndDescendants() : QList<const EntityDescription*>{&entity};
    for (const EntityDescription* member : entities) {
        EntitySlots entitySlots;
        entitySlots.entity = member;
        for (const PropertyDescription* property : member->properties()) {
            Slot slot;
            slot.property = property->index();
            if (property->isAttribute()) {
                const auto* attribute = static_cast<const AttributeDescription*>(property);
                if (!attribute->isStored()) {
                    continue;
                }
                slot.attribute = attribute;
                // Binary values load on first access, except nil ones, which the row tells (its
                // length, which SQLite answers without reading the value); so do texts loaded on
                // access, measured here. snapshot_bench quit-after-edit: a pass over every object
                // then reads no empty cloud record one row at a time.
                if (attribute->attributeType() == AttributeType::Binary) {
                    // The expression bypasses columnFor: registered under the column's name, its
                    // position would hand a length to a slot that wants the value.
                    slot.column = static_cast<int>(columns.size());
                    slot.binary = true;
                    columns.append(QStringLiteral("length(t0.%1)").arg(StoreSchema::quote(schema.column(property))));
                } else if (attribute->isLoadedOnAccess() && !attribute->isStoredApart()) {
                    const QString column = QStringLiteral("t0.") + StoreSchema::quote(schema.column(property));
                    slot.column = static_cast<int>(columns.size());
                    columns.append(QStringLiteral("nvl_utf16_length(%1)").arg(column));
                    // A digestColumn of 0 or more is also how readRow tells an unloaded text from
                    // a plain column.
                    slot.digestColumn = static_cast<int>(columns.size());
                    columns.append(QStringLiteral("nvl_text_digest(%1)").arg(column));
                } else {
                    slot.column = columnFor(schema.column(property));
                }
            } else {
                const auto* relationship = static_cast<const RelationshipDescription*>(property);
                // A to-many list has no column in the row, so it gets no slot and its snapshot
                // value stays invalid.
                if (relationship->isToMany()) {
                    continue;
                }
                slot.relationship = relationship;
                slot.column = columnFor(schema.column(property));
                const QString entityColumn = schema.entityColumn(relationship);
                if (!entityColumn.isEmpty()) {
                    slot.entityColumn = columnFor(entityColumn);
                }
            }
            entitySlots.slots.append(slot);
        }
        m_byEntity.insert(member->name(), entitySlots);
        if (!member->isAbstract()) {
            m_entityNames.append(member->name());
        }
    }
    // Pointers into the hash are taken after its last insertion, because a growing QHash moves its
    // values. Nothing may be inserted into m_byEntity from here on.
    for (auto it = m_byEntity.cbegin(); it != m_byEntity.cend(); ++it) {
        m_byUtf8Name.append({it.key().toUtf8(), &it.value()});
    }
    m_allEntitiesOfTable = includesSubentities && !entity.superentity();
    // Skipping the entity name in objectIDOfRow is right only when a single concrete entity can
    // own the table's rows.
    if (m_allEntitiesOfTable && entities.size() == 1 && !entity.isAbstract()) {
        m_soleEntity = &entity;
    }
    // The literal NULL keeps a second column in the query, so column numbers do not depend on
    // which form is used.
    m_entityColumnOfIDs = m_soleEntity ? QStringLiteral("NULL") : QStringLiteral("t0.Z_ENT");
    m_selectList = columns.join(QStringLiteral(", "));
}

const RowReader::EntitySlots* RowReader::slotsOfEntityNamed(QByteArrayView name) const
{
    for (const auto& [utf8Name, entitySlots] : m_byUtf8Name) {
        if (QByteArrayView(utf8Name) == name) {
            return entitySlots;
        }
    }
    return nullptr;
}

ManagedObjectID RowReader::objectIDOfRow(const SqliteStatement& statement) const
{
    // Column 1 may be that literal NULL, so the entity is taken from the reader and the row's name
    // is not looked at.
    if (m_soleEntity) {
        return ManagedObjectID(m_storeIdentifier, m_soleEntity, statement.int64(0));
    }
    const EntitySlots* it = slotsOfEntityNamed(statement.textView(1));
    return it ? ManagedObjectID(m_storeIdentifier, it->entity, statement.int64(0)) : ManagedObjectID();
}

ObjectSnapshot RowReader::readRow(const SqliteStatement& statement) const
{
    ObjectSnapshot snapshot;
    const EntitySlots* it = slotsOfEntityNamed(statement.textView(1));
    if (!it) {
        // The default snapshot has a null object ID, which readRows takes as the sign to drop the
        // row.
        return snapshot;
    }
    snapshot.objectID = ManagedObjectID(m_storeIdentifier, it->entity, statement.int64(0));
    snapshot.version = statement.int64(2);
    // Reserved first: growing an empty list rounds its block up to the next power of two.
    snapshot.values.reserve(it->entity->properties().size());
    // Values are addressed by property index, so there is a place even for properties without a
    // slot; the new places hold invalid QVariants.
    snapshot.values.resize(it->entity->properties().size());
    for (const Slot& slot : it->slots) {
        if (slot.attribute) {
            if (slot.binary) {
                if (!statement.isNull(slot.column)) {
                    // The length serves here just to tell NULL from a value: an empty blob has
                    // length 0, is not NULL, and is still marked as unloaded.
                    snapshot.values[slot.property] = QVariant::fromValue(UnloadedValue{});
                }
            } else if (slot.digestColumn >= 0) {
                // Nil needs no loading.
                if (!statement.isNull(slot.column)) {
                    // SQLite integers are signed, so the cast restores the digest's unsigned bit
                    // pattern: -1 becomes 18446744073709551615.
                    snapshot.values[slot.property] = QVariant::fromValue(UnloadedValue{
                        statement.int64(slot.column), static_cast<quint64>(statement.int64(slot.digestColumn))});
                }
            } else {
                snapshot.values[slot.property] = attributeFromColumn(*slot.attribute, statement, slot.column);
            }
            continue;
        }
        if (statement.isNull(slot.column)) {
            continue;
        }
        const EntityDescription* destination = slot.relationship->destinationEntity();
        if (slot.entityColumn >= 0) {
            // The target may be of another entity than the declared destination, and its ID needs
            // the actual one. A name the model does not know falls back to the declared
            // destination.
            if (const EntityDescription* actual = m_model->entityNamed(statement.text(slot.entityColumn))) {
                destination = actual;
            }
        }
        snapshot.values[slot.property] =
            QVariant::fromValue(ManagedObjectID(m_storeIdentifier, destination, statement.int64(slot.column)));
    }
    return snapshot;
}

Result<void> RowReader::readRows(SqliteStatement& statement, QList<ObjectSnapshot>& snapshots) const
{
    // Snapshots are added to whatever the list already holds, and those added before an error stay
    // in it.
    return statement.forEachRow([&](const SqliteStatement& row) {
        ObjectSnapshot snapshot = readRow(row);
        if (!snapshot.objectID.isNull()) {
            snapshots.append(std::move(snapshot));
        }
    });
}

} // namespace nvl
