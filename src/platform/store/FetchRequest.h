/*
 * Holds the parameters of a fetch and ties its entity name and predicate to a model. The setters
 * store what they are given without checking it; resolved() is where an unknown entity or an unfit
 * predicate shows up as an error. It works on copies, so one request can be resolved repeatedly
 * and against different models.
 */
#pragma once

#include "platform/store/ManagedObjectModel.h"
#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"
#include "platform/store/StoreTypes.h"

#include <QStringList>

#include <utility>

namespace nvl {

class FetchRequest final {
public:
    FetchRequest() = default;
    explicit FetchRequest(QString entityName) : m_entityName(std::move(entityName)) {}

    const QString& entityName() const { return m_entityName; }
    // Leaves the predicate alone, even one already resolved against the former entity.
    void setEntityName(const QString& name) { m_entityName = name; }
    const Predicate& predicate() const { return m_predicate; }
    void setPredicate(const Predicate& predicate) { m_predicate = predicate; }
    const QList<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& sortDescriptors) { m_sortDescriptors = sortDescriptors; }
    // 0 = no limit.
    qsizetype fetchLimit() const { return m_fetchLimit; }
    void setFetchLimit(qsizetype limit) { m_fetchLimit = limit; }
    qsizetype fetchOffset() const { return m_fetchOffset; }
    void setFetchOffset(qsizetype offset) { m_fetchOffset = offset; }
    bool includesSubentities() const { return m_includesSubentities; }
    void setIncludesSubentities(bool includes) { m_includesSubentities = includes; }
    // Relationships (key paths from the fetched entity) loaded with the results.
    const QStringList& relationshipKeyPathsForPrefetching() const { return m_prefetch; }
    void setRelationshipKeyPathsForPrefetching(const QStringList& keyPaths) { m_prefetch = keyPaths; }

    // The entity named in the model and the predicate resolved against it.
    Result<std::pair<const EntityDescription*, Predicate>> resolved(const ManagedObjectModel& model) const
    {
        const EntityDescription* entity = model.entityNamed(m_entityName);
        if (!entity) {
            return Unexpected(storeError(StoreError::InvalidRequest,
                                         QStringLiteral("The model has no entity %1.").arg(m_entityName)));
        }
        // An already resolved predicate is taken as it is and not matched against this entity
        // again, so it has to come from the same entity. An unresolved one is resolved now, and
        // its error is passed on.
        auto predicate = m_predicate.isResolved() ? Result<Predicate>(m_predicate) : m_predicate.resolved(*entity);
        if (!predicate) {
            return Unexpected(predicate.error());
        }
        // Moves from the local result; m_predicate keeps its value. The entity pointer is borrowed
        // from the model, which must outlive the pair.
        return std::pair<const EntityDescription*, Predicate>(entity, std::move(*predicate));
    }

private:
    QString m_entityName;
    Predicate m_predicate;
    QList<SortDescriptor> m_sortDescriptors;
    qsizetype m_fetchLimit = 0;
    qsizetype m_fetchOffset = 0;
    bool m_includesSubentities = true;
    QStringList m_prefetch;
};

} // namespace nvl
