/*
 * Turns empty strings into NULL for the attributes that the current model, but not the stored one,
 * marks as absent when empty. The stored model's JSON yields the attributes already marked; each
 * other marked and stored attribute gets one UPDATE over the rows of its entity and descendants.
 * Those updates and the recording of the new model share one transaction, so the new marks are not
 * recorded without the clearing they call for.
 */
#include "platform/store/EmptyTextMending.h"

#include "platform/store/AttributeDescription.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteTransaction.h"
#include "platform/store/StoreSchema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace nvl {

namespace {

const QLatin1String EmptyTextIsAbsentKey{"emptyTextIsAbsent"};

// "Entity.attribute" of every attribute the stored model already kept as nil when empty.
QSet<QString> flaggedInStoredModel(const QByteArray& json)
{
    QSet<QString> flagged;
    // JSON that does not parse gives an empty object and so an empty set. Every marked attribute
    // then counts as new, and its UPDATE finds rows only where an empty text is left.
    const QJsonArray entities = QJsonDocument::fromJson(json).object().value(QLatin1String("entities")).toArray();
    for (const QJsonValue& entity : entities) {
        const QString entityName = entity.toObject().value(QLatin1String("name")).toString();
        for (const QJsonValue& attribute : entity.toObject().value(QLatin1String("attributes")).toArray()) {
            if (attribute.toObject().value(EmptyTextIsAbsentKey).toBool(false)) {
                flagged.insert(entityName + QLatin1Char('.') +
                               attribute.toObject().value(QLatin1String("name")).toString());
            }
        }
    }
    return flagged;
}

struct Clearing {
    QString sql;
    QStringList entityNames;
};

// Builds the UPDATE for one attribute, with one placeholder per entity name. For an entity with
// one subentity and a folded column it reads: UPDATE table SET column = NULL, folded = NULL WHERE
// column = '' AND Z_ENT IN (?, ?).
Clearing clearing(const StoreSchema& schema, const AttributeDescription& attribute)
{
    const EntityDescription* entity = attribute.entity();
    const QString table =
        schema.isInSideTable(&attribute) ? schema.sideTableName(entity) : schema.mainTableName(entity);
    const QString column = StoreSchema::quote(schema.column(&attribute));
    QString assignments = column + QStringLiteral(" = NULL");
    if (const QString folded = schema.foldedColumn(&attribute); !folded.isEmpty()) {
        assignments += QStringLiteral(", ") + StoreSchema::quote(folded) + QStringLiteral(" = NULL");
    }
    // A column that sibling entities share holds the others' values too: only this entity's rows.
    Clearing result;
    QStringList placeholders;
    for (const EntityDescription* member : entity->selfAndDescendants()) {
        result.entityNames.append(member->name());
        placeholders.append(QStringLiteral("?"));
    }
    // The four-argument arg() replaces all markers in one pass, so a percent sign inside a name is
    // not taken for a marker.
    result.sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = '' AND Z_ENT IN (%4)")
                     .arg(StoreSchema::quote(table), assignments, column, placeholders.join(QStringLiteral(", ")));
    return result;
}

Result<void> run(SqliteDatabase& database, const QString& sql, const QVariantList& values)
{
    auto statement = database.prepare(sql);
    if (!statement) {
        return Unexpected(statement.error());
    }
    for (qsizetype index = 0; index < values.size(); ++index) {
        // SQLite counts parameters from 1, the list from 0.
        statement->bind(int(index) + 1, values.at(index));
    }
    return statement->run();
}

} // namespace

Result<void> EmptyTextMending::mend(SqliteDatabase& database, const ManagedObjectModel& model,
                                    const StoreSchema& schema, const QByteArray& storedModelJson)
{
    if (storedModelJson == model.json()) {
        return ok();
    }
    const QSet<QString> alreadyFlagged = flaggedInStoredModel(storedModelJson);
    QList<Clearing> clearings;
    for (const EntityDescription* entity : model.entities()) {
        for (const PropertyDescription* property : entity->declaredProperties()) {
            const auto* attribute =
                property->isAttribute() ? static_cast<const AttributeDescription*>(property) : nullptr;
            // Transient attributes have no column to clear. The key uses the current names, so a
            // renamed attribute counts as newly marked.
            if (attribute && attribute->isEmptyTextAbsent() && attribute->isStored() &&
                !alreadyFlagged.contains(entity->name() + QLatin1Char('.') + attribute->name())) {
                clearings.append(clearing(schema, *attribute));
            }
        }
    }
    // Models can differ in other ways; then nothing is written here, and the recorded model stays
    // as it was.
    if (clearings.isEmpty()) {
        return ok();
    }
    SqliteTransaction transaction(database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    for (const Clearing& each : std::as_const(clearings)) {
        if (auto cleared = run(database, each.sql, QVariantList(each.entityNames.cbegin(), each.entityNames.cend()));
            !cleared) {
            return cleared;
        }
    }
    // Must stay in the same transaction as the clearings: once the new model is recorded, the next
    // open skips these attributes.
    if (auto recorded = run(database, QStringLiteral("UPDATE Z_MODEL SET Z_JSON = ?"), {model.json()}); !recorded) {
        return recorded;
    }
    return transaction.commit();
}

} // namespace nvl
