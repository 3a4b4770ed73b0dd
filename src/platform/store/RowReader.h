#pragma once

#include "platform/store/ObjectSnapshot.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace nvl {

class AttributeDescription;
class EntityDescription;
class ManagedObjectModel;
class RelationshipDescription;
class SqliteStatement;
class StoreSchema;

// Turns an entity's rows (with or without its sub-entities') into snapshots: the select list over
// table alias t0 (Z_PK, Z_ENT and Z_OPT first) and, per entity, which column fills which property
// slot. Built once per entity and kept by the store.
class RowReader final {
public:
    RowReader(const StoreSchema& schema, const EntityDescription& entity, bool includesSubentities,
              QString storeIdentifier);
    // Slots point into the reader's own tables.
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    const QString& selectList() const { return m_selectList; }
    // The concrete entities whose rows the reader reads.
    const QStringList& entityNames() const { return m_entityNames; }
    // Whether those are every entity of the table (a query needs no condition on Z_ENT).
    bool readsAllEntitiesOfTable() const { return m_allEntitiesOfTable; }
    // What a query of object IDs selects as a row's entity, after Z_PK: Z_ENT, or nothing where
    // the table holds one entity's rows alone, which spares the read of each row's wide main
    // record when an index answers the rest (items_list_bench, ratio select-feed).
    const QString& entityColumnOfIDs() const { return m_entityColumnOfIDs; }

    // The snapshot of the statement's current row (read through the select list); a null object
    // ID for a row of an entity the reader does not know.
    ObjectSnapshot readRow(const SqliteStatement& statement) const;
    // The object of a row whose first two columns are Z_PK and Z_ENT (or entityColumnOfIDs()), as
    // in the select list; null for an entity the reader does not know.
    ManagedObjectID objectIDOfRow(const SqliteStatement& statement) const;
    // Every remaining row of the statement, appended as snapshots (rows of no known entity skipped).
    [[nodiscard]] Result<void> readRows(SqliteStatement& statement, QList<ObjectSnapshot>& snapshots) const;

private:
    struct Slot {
        int property = 0;
        int column = 0;
        int entityColumn = -1;
        // A text that loads on access: its length and digest, read in place of the text.
        int digestColumn = -1;
        // A binary value: the column holds its length only.
        bool binary = false;
        const AttributeDescription* attribute = nullptr;
        const RelationshipDescription* relationship = nullptr;
    };
    struct EntitySlots {
        const EntityDescription* entity = nullptr;
        QList<Slot> slots;
    };
    const EntitySlots* slotsOfEntityNamed(QByteArrayView name) const;

    QString m_storeIdentifier;
    const ManagedObjectModel* m_model = nullptr;
    QString m_selectList;
    QHash<QString, EntitySlots> m_byEntity;
    // The entities of m_byEntity by UTF-8 name: rows name their entity in UTF-8, and a table
    // holds few entities, so a scan beats converting every row's name for a hash lookup.
    QList<std::pair<QByteArray, const EntitySlots*>> m_byUtf8Name;
    QStringList m_entityNames;
    bool m_allEntitiesOfTable = false;
    // The entity of every row of the table, where it has no other.
    const EntityDescription* m_soleEntity = nullptr;
    QString m_entityColumnOfIDs;
};

} // namespace nvl
