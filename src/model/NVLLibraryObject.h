#pragma once

#include "platform/cloudkit/CloudTypes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

#include <QLoggingCategory>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcLibraryObject)

// The base of every library entity class.
class NVLLibraryObjectCloudMapping;

class NVLLibraryObject : public nvl::ManagedObject {
public:
    NVLLibraryObject() = default;
    ~NVLLibraryObject() override = default;

    // The library model from a model file (by default the one compiled into the application),
    // checked against the generated accessors, making the NVL… class of each entity.
    static nvl::Result<std::shared_ptr<nvl::ManagedObjectModel>> loadLibraryModel(const QString& path = QString());

    // The entity name in every snapshot dictionary.
    static inline const QString SnapshotEntityNameKey = QStringLiteral("com.corvantine.Nivolo.snapshotEntityName");

    // Properties a deep copy leaves alone, and those default values neither fill nor reset.
    static const QSet<QString>& propertyNamesToExcludeFromCopy();
    static const QSet<QString>& propertyNamesToExcludeForDefaultValues();
    // A UUID, or one of the two fixed identifiers: the only identifiers that may name a file.
    static bool isValidIdentifier(const QString& identifier);
    // Owned means the relationship cascades on deletion: snapshots nest it, copies copy it.
    static bool isOwned(const nvl::RelationshipDescription& relationship);
    // Transient or marked "com.corvantine.ExcludeFromSnapshot".
    static bool isExcludedFromSnapshot(const nvl::PropertyDescription& property);
    // Further left out of export snapshots.
    static bool isExcludedFromExport(const nvl::PropertyDescription& property);

    // The identifier a new object gets: a new UUID in upper case; the two system objects
    // answer their fixed identifiers.
    virtual QString defaultIdentifier() const;
    // The object of that entity (or a sub-entity) with that identifier, refreshed with its
    // unsaved changes kept; null for an unknown entity or identifier or a failed fetch.
    static NVLLibraryObject* libraryObjectForEntityName(const QString& entityName, nvl::ManagedObjectContext* context,
                                                        const QString& identifier);
    // Whether the entity is one of the system singletons (Library, RootFolder).
    static bool libraryObjectForEntityNameIsSystemObject(const QString& entityName, nvl::ManagedObjectContext* context);

    // Subclasses that override a hook call this class's version.
    void awakeFromInsert() override;
    void prepareForDeletion() override;
    void didTurnIntoFault() override;
    // In a main-queue context an object that validates itself does so again, so the error markers
    // follow every save; background saves never validate, and a deleted object has nothing to check.
    void didSave() override;
    // The transient cloudRecord, from the cached system fields.
    QVariant decodeValueForKey(const QString& key) const override;

    // The check didSave runs: by default the object's whole validation; an object whose check is
    // costly may check only what the save changed.
    virtual void validateAfterSave();
    // Whether a save that wrote these keys of an object leaves its validation as it was: order
    // and bookkeeping keys change nothing that validation reads.
    static bool keysLeaveValidationAlone(const QStringList& savedKeys);
    // Cloud sync orders records by it; folders override it.
    virtual quint64 depth() const { return 0; }

    // The object's record in the cloud, as the cloud module's mapping (handed in by the caller)
    // has it: its zone (the owner's, else the library's), its identifier (from the cached record,
    // else "Entity|identifier"), and how many records it owns below it.
    nvl::cloud::RecordZoneID recordZoneID(const NVLLibraryObjectCloudMapping& mapping) const;
    nvl::cloud::RecordID cloudRecordID(const NVLLibraryObjectCloudMapping& mapping) const;
    QString cloudRecordName(const NVLLibraryObjectCloudMapping& mapping) const;
    qint64 childRecordCount(const NVLLibraryObjectCloudMapping& mapping) const;
    // Writes the object's fields into the record; entities with a record rule of their own
    // override it and call this first.
    virtual void updateRecordWithCurrentValues(const NVLLibraryObjectCloudMapping& mapping,
                                               nvl::cloud::Record& record) const;
    // Applies a downloaded record's fields.
    virtual void updateFromCloudRecord(const NVLLibraryObjectCloudMapping& mapping, const nvl::cloud::Record& record);

    // A new object of the same entity in the same context with this object's attributes and
    // copies of everything it owns; not placed under this object's owner.
    nvl::Result<NVLLibraryObject*> copy() const;

    // This object and everything it owns as a property-list dictionary.
    QVariantMap snapshot() const { return snapshotForExport(false); }
    // What stands in a snapshot in place of what would be built: a valid value replaces it, an
    // invalid one has it built.
    struct SnapshotSubstitution {
        // For an owned object's own snapshot.
        std::function<QVariant(const NVLLibraryObject& owned)> object;
        // For the value of a relationship of an object whose snapshot is built.
        std::function<QVariant(const NVLLibraryObject& object, const nvl::RelationshipDescription& relationship)>
            relationship;
    };
    // The snapshot with what the substitution answers for the parts it answers for.
    QVariantMap snapshot(const SnapshotSubstitution& substitution) const;
    // An export snapshot also leaves out what is marked for exclusion from export and the
    // cloud bookkeeping.
    QVariantMap snapshotForExport(bool exportSnapshot) const;
    // Makes this object and what it owns equal to the snapshot, inserting, restoring in place and
    // deleting owned objects as needed; references are resolved by identifier.
    void restoreFromAutosaveSnapshot(const QVariantMap& snapshot);

    // Fills empty attributes from a default-values object and gives empty to-many relationships
    // its members; companions that handle default values fill themselves.
    void populateFromDefaultValuesObject(const NVLLibraryObject& defaultValuesObject);
    // Every attribute back to the model's default.
    void setAllAttributesToInitialDefaultValues();

    // Under strict podcast validation: attribute name → message for each value longer than 255
    // characters; names are the display names of the keys, index for index.
    QVariantMap validatePodcastAttributeLengthsForKeys(const QStringList& keys, const QStringList& names) const;

    // Sets the value for the key path and registers an undo that sets originalValue back (which
    // in turn registers the redo).
    using nvl::ManagedObject::setValue;
    void setValue(const QVariant& value, const QString& keyPath, const QVariant& originalValue,
                  nvl::UndoManager* undoManager);

private:
    QVariantMap snapshotOf(bool exportSnapshot, const SnapshotSubstitution& substitution) const;
    static QVariant ownedSnapshot(const NVLLibraryObject& owned, bool exportSnapshot,
                                  const SnapshotSubstitution& substitution);
};
