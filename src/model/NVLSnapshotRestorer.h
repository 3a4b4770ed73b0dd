#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace nvl {
class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class RelationshipDescription;
} // namespace nvl

// Restores an object and everything it owns from a snapshot of NVLLibraryObject. The first pass
// sets attributes and rebuilds the owned objects; references are linked in a second pass, once
// every object of the snapshot exists, so an item finds a category restored after it.
// Identifiers that could not safely name a file, or that another object of the context already
// holds, are replaced by new UUIDs, and references to them follow the replacement.
class NVLSnapshotRestorer final {
public:
    explicit NVLSnapshotRestorer(nvl::ManagedObjectContext* context);

    void restore(nvl::ManagedObject* object, const QVariantMap& snapshot);

private:
    struct PendingReference {
        nvl::ManagedObject* object = nullptr;
        const nvl::RelationshipDescription* relationship = nullptr;
        // An identifier string, a list of them, or invalid when the snapshot has no entry.
        QVariant value;
    };

    void restoreObject(nvl::ManagedObject* object, const QVariantMap& snapshot);
    void restoreAttributes(nvl::ManagedObject* object, const QVariantMap& snapshot);
    void restoreIdentifier(nvl::ManagedObject* object, const QVariantMap& snapshot);
    void restoreOwnedToMany(nvl::ManagedObject* object, const nvl::RelationshipDescription* relationship,
                            const QVariant& entry);
    void restoreOwnedToOne(nvl::ManagedObject* object, const nvl::RelationshipDescription* relationship,
                           const QVariant& entry);
    nvl::ManagedObject* insertMember(const nvl::RelationshipDescription* relationship, const QVariantMap& snapshot);
    // The store's primitive setter and delete; what they refuse is logged and left as it was.
    void setValue(nvl::ManagedObject* object, const QString& key, const QVariant& value);
    void deleteObject(nvl::ManagedObject* object);
    void linkReference(const PendingReference& reference);

    static qsizetype countObjects(const QVariant& entry);
    // The live object of the table holding that identifier.
    nvl::ManagedObject* holderOfIdentifier(const nvl::EntityDescription* root, const QString& identifier);
    nvl::ManagedObject* objectWithIdentifier(const nvl::EntityDescription* entity, const QString& identifier);
    QString resolvedIdentifier(const QString& identifier) const;

    nvl::ManagedObjectContext* m_context;
    QList<PendingReference> m_references;
    // Snapshot identifier → the identifier its object was given instead.
    QHash<QString, QString> m_replacedIdentifiers;
    // Up to this many objects, identifiers are looked up one by one.
    static constexpr qsizetype SmallRestoreObjectCount = 200;

    qsizetype m_objectCount = 0;
    // Per table (root entity): the objects found or given identifiers so far.
    QHash<const nvl::EntityDescription*, QHash<QString, nvl::ManagedObject*>> m_identifiers;
    QSet<const nvl::EntityDescription*> m_loadedTables;
};
