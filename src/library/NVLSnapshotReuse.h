#pragma once

#include "model/NVLLibraryObject.h"
#include "platform/plist/BinaryPropertyListDocument.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class PersistentStore;
class RelationshipDescription;
} // namespace nvl

// The parts of the previous library snapshot that no save since touched, taken into the next one as
// they stand (the file comes out byte for byte as built whole): every object the history after the
// previous snapshot's token leaves unchanged, with all it owns, and each relationship value of a
// changed object whose list no save changed, its changed members alone built again. A quit after
// one change to a feed of 100,000 items then reads and builds that feed's own record alone
// (snapshot_bench snapshot-write-100k). Used on the context's queue.
class NVLSnapshotReuse final {
public:
    // Null when what changed cannot be told (the history is no longer kept that far, too many
    // changes to trace, a change that cannot be traced to its owners, an identifier changed) or the
    // file at path holds no readable snapshot.
    [[nodiscard]] static std::shared_ptr<NVLSnapshotReuse>
    make(nvl::ManagedObjectContext& context, nvl::PersistentStore& store, qint64 token, const QString& path);

    // The identifiers of the objects the saves since changed, and of everything that owns them.
    QSet<QString> changedIdentifiers() const;
    // Whether the object's snapshot is taken whole from the previous one.
    bool reusesObject(const nvl::ManagedObject& object);
    // Whether the relationship's value of the object is taken from the previous snapshot (whole, or
    // with its changed members built again): its members are then not read from the store.
    bool reusesRelationship(const nvl::ManagedObject& object, const nvl::RelationshipDescription& relationship);
    // The changed objects the relationship of the object holds.
    QList<nvl::ManagedObject*> changedMembers(const nvl::ManagedObject& object,
                                              const nvl::RelationshipDescription& relationship) const;
    NVLLibraryObject::SnapshotSubstitution substitution();

private:
    using Document = nvl::BinaryPropertyListDocument;
    NVLSnapshotReuse() = default;
    [[nodiscard]] bool trace(nvl::ManagedObjectContext& context, nvl::PersistentStore& store, qint64 token);
    [[nodiscard]] bool addOwners(nvl::ManagedObjectContext& context, QList<nvl::ManagedObject*> pending,
                                 const QList<const nvl::RelationshipDescription*>& withoutInverse);
    void markChanged(const nvl::ManagedObject& holder, const QString& relationship, nvl::ManagedObject* member);
    QVariant reusedObject(const NVLLibraryObject& owned);
    QVariant reusedRelationship(const NVLLibraryObject& object, const nvl::RelationshipDescription& relationship);
    // The previous snapshot's dictionary of the object with that identifier.
    std::optional<quint64> previousObject(const QString& identifier);
    // The identifier of a dictionary of the previous snapshot, empty when it has none.
    QString identifierAt(quint64 index) const;
    // Notes where the object with that identifier stands in the previous snapshot.
    void remember(const QString& identifier, quint64 index);
    // Notes every object of the previous snapshot at or below index.
    void rememberAll(quint64 index, int depth);

    std::shared_ptr<const Document> m_document;
    // Identifier → the keys that changed on that object (none for an owner of a changed object).
    QHash<QString, QSet<QString>> m_changedKeys;
    // Identifier → the changed object, for those still in the library.
    QHash<QString, nvl::ManagedObject*> m_changedObjects;
    // Holder's identifier and relationship → identifiers of the changed members it holds there.
    QHash<std::pair<QString, QString>, QSet<QString>> m_changedMembers;
    // Identifier → its dictionary in the previous snapshot, as far as found; those found twice.
    QHash<QString, quint64> m_previousObjects;
    QSet<QString> m_repeated;
    bool m_walkedWhole = false;
};
