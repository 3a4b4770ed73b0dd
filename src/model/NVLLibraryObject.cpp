/*
 * Gives library objects their shared behaviour: identifiers, copies, snapshots, default values,
 * undoable edits and store hooks. Most of it works from the entity description, choosing
 * properties by transience, user-info flags, excluded names and delete rule. A snapshot descends
 * through owned relationships and records the others by identifier. Insertion assigns an
 * identifier, a save in a main-queue context may start validation, and deletion or turning into a
 * fault releases secure resources.
 */
#include "model/NVLLibraryObject.h"

#include "model/NVLDefaultValuesHandling.h"
#include "model/NVLFeedValidation.h"
#include "model/NVLLibraryServices.h"
#include "model/NVLObjectGraphCopier.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/NVLSnapshotRestorer.h"
#include "model/generated/NivoloEntityTable.h"
#include "platform/foundation/UniqueIdentifier.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreValue.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLibraryObject, "nivolo.model.libraryobject")

namespace {

// The flag counts as set only for the exact text "YES"; a missing key or another spelling reads as
// false.
bool userInfoFlag(const nvl::PropertyDescription& property, const QString& key)
{
    return property.userInfo().value(key) == QStringLiteral("YES");
}

// Lists and maps are checked recursively, so one unsuitable value deep inside disqualifies the
// whole container, while an empty container passes. QUrl is not accepted, which is why snapshots
// turn URI attributes into text first.
bool isPropertyListValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QDateTime:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(), isPropertyListValue);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.begin(), map.end(), isPropertyListValue);
    }
    default:
        return false;
    }
}

// What default values treat as not filled in: nil, or an empty text.
bool isEmptyValue(const QVariant& value)
{
    return nvl::StoreValue::isNil(value) || (value.metaType().id() == QMetaType::QString && value.toString().isEmpty());
}

// A null object gives an empty string.
QString identifierOf(const nvl::ManagedObject* object)
{
    return object ? object->primitiveValue(QStringLiteral("identifier")).toString() : QString();
}

// Follows the key path to the object that holds its last key.
nvl::ManagedObject* holderOfKeyPath(nvl::ManagedObject* object, const QString& keyPath, QString& key)
{
    // The loop stops before the last key: for "a.b.c" it follows a and b, then hands back c in
    // key. A path of one key returns the object itself. If a step leads to no object, the result
    // is null, though key is still set.
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    for (qsizetype i = 0; object && i + 1 < keys.size(); ++i) {
        object = object->value(keys.at(i)).value<nvl::ManagedObject*>();
    }
    key = keys.constLast();
    return object;
}

} // namespace

// A copy must not share the original's identity, cloud record or share, so these properties are
// left out.
const QSet<QString>& NVLLibraryObject::propertyNamesToExcludeFromCopy()
{
    static const QSet<QString> names{QStringLiteral("identifier"),      QStringLiteral("cloudRecord"),
                                     QStringLiteral("cloudRecordData"), QStringLiteral("dateRecordChanged"),
                                     QStringLiteral("cloudShare"),      QStringLiteral("cloudShareData")};
    return names;
}

// Used both when filling from defaults and when resetting to them, so that neither changes an
// object's identity or its cloud record state.
const QSet<QString>& NVLLibraryObject::propertyNamesToExcludeForDefaultValues()
{
    static const QSet<QString> names{QStringLiteral("identifier"), QStringLiteral("cloudRecord"),
                                     QStringLiteral("cloudRecordData"), QStringLiteral("dateRecordChanged")};
    return names;
}

bool NVLLibraryObject::isValidIdentifier(const QString& identifier)
{
    // The anchors match the absolute start and end of the text, so a trailing newline is refused.
    // Both letter cases are accepted.
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    return identifier == QStringLiteral("Library") || identifier == QStringLiteral("RootFolder") ||
           uuid.match(identifier).hasMatch();
}

// A cascading delete rule is what marks ownership. Changing that rule in the model therefore also
// changes whether snapshots embed the related objects or just list their identifiers.
bool NVLLibraryObject::isOwned(const nvl::RelationshipDescription& relationship)
{
    return relationship.deleteRule() == nvl::DeleteRule::Cascade;
}

bool NVLLibraryObject::isExcludedFromSnapshot(const nvl::PropertyDescription& property)
{
    return property.isTransient() || userInfoFlag(property, QStringLiteral("com.corvantine.ExcludeFromSnapshot"));
}

// An export leaves out everything a plain snapshot does, plus flagged properties and the cloud
// bookkeeping, which a plain snapshot keeps unless it is excluded there too.
bool NVLLibraryObject::isExcludedFromExport(const nvl::PropertyDescription& property)
{
    static const QSet<QString> cloudBookkeeping{QStringLiteral("dateRecordChanged"), QStringLiteral("cloudRecordData"),
                                                QStringLiteral("cloudShareData")};
    return isExcludedFromSnapshot(property) ||
           userInfoFlag(property, QStringLiteral("com.corvantine.ExcludeFromExport")) ||
           cloudBookkeeping.contains(property.name());
}

nvl::Result<NVLLibraryObject*> NVLLibraryObject::copy() const
{
    auto copied = NVLObjectGraphCopier(managedObjectContext()).copy(this);
    if (!copied) {
        return nvl::Unexpected(copied.error());
    }
    return static_cast<NVLLibraryObject*>(*copied);
}

QVariantMap NVLLibraryObject::snapshotForExport(bool exportSnapshot) const
{
    return snapshotOf(exportSnapshot, SnapshotSubstitution());
}

QVariantMap NVLLibraryObject::snapshot(const SnapshotSubstitution& substitution) const
{
    return snapshotOf(false, substitution);
}

QVariant NVLLibraryObject::ownedSnapshot(const NVLLibraryObject& owned, bool exportSnapshot,
                                         const SnapshotSubstitution& substitution)
{
    // An invalid variant from the callback means no substitution, and the object's own snapshot is
    // taken instead.
    if (substitution.object) {
        if (QVariant substituted = substitution.object(owned); substituted.isValid()) {
            return substituted;
        }
    }
    return owned.snapshotOf(exportSnapshot, substitution);
}

// Builds the map in two passes, attributes then relationships. Owned objects are embedded by
// recursion with the same mode and substitutions, so the exclusions apply at each level.
// Relationships that are not owned give identifiers only, which keeps the walk from following
// links such as the one back to a parent.
QVariantMap NVLLibraryObject::snapshotOf(bool exportSnapshot, const SnapshotSubstitution& substitution) const
{
    const auto excluded = [exportSnapshot](const nvl::PropertyDescription& property) {
        return exportSnapshot ? isExcludedFromExport(property) : isExcludedFromSnapshot(property);
    };
    QVariantMap snapshot{{SnapshotEntityNameKey, entity().name()}};
    for (const nvl::AttributeDescription* attribute : entity().attributes()) {
        if (excluded(*attribute)) {
            continue;
        }
        QVariant value = this->value(attribute->name());
        // Nil values are left out, so a missing key stands for nil.
        if (nvl::StoreValue::isNil(value)) {
            continue;
        }
        // A URL is not a property-list value, so it is stored as percent-encoded text. Text is
        // taken as it is, and other types are skipped with a warning.
        if (attribute->attributeType() == nvl::AttributeType::URI) {
            if (value.metaType().id() == QMetaType::QUrl) {
                value = value.toUrl().toString(QUrl::FullyEncoded);
            } else if (value.metaType().id() != QMetaType::QString) {
                qCWarning(lcLibraryObject, "Attribute of type NSURIAttributeType for key %s is %s",
                          qPrintable(attribute->name()), value.typeName());
                continue;
            }
        } else if (!isPropertyListValue(value)) {
            qCWarning(lcLibraryObject) << "Attribute" << attribute->name() << "of" << entity().name()
                                       << "holds no property-list value; left out of the snapshot";
            continue;
        }
        snapshot.insert(attribute->name(), value);
    }
    for (const nvl::RelationshipDescription* relationship : entity().relationships()) {
        if (excluded(*relationship)) {
            continue;
        }
        // This comes after the exclusion test, so a substitution cannot bring back an excluded
        // relationship. A valid result replaces the relationship's whole value, including the
        // members of a to-many one.
        if (substitution.relationship) {
            if (QVariant substituted = substitution.relationship(*this, *relationship); substituted.isValid()) {
                snapshot.insert(relationship->name(), substituted);
                continue;
            }
        }
        const bool owned = isOwned(*relationship);
        if (relationship->isToMany()) {
            QVariantList members;
            for (const nvl::ManagedObject* member : toManyObjects(relationship->index())) {
                const auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(member);
                // An owned member that is not a library object is dropped, as it has no snapshot
                // to embed; it is not reduced to an identifier.
                if (owned && libraryObject) {
                    members.append(ownedSnapshot(*libraryObject, exportSnapshot, substitution));
                } else if (!owned) {
                    members.append(identifierOf(member));
                }
            }
            // An empty to-many relationship is stored as an empty list, unlike an unset to-one
            // relationship, which gets no key.
            snapshot.insert(relationship->name(), members);
        } else if (const nvl::ManagedObject* target = toOneObject(relationship->index())) {
            const auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(target);
            if (owned && libraryObject) {
                snapshot.insert(relationship->name(), ownedSnapshot(*libraryObject, exportSnapshot, substitution));
            } else if (!owned) {
                snapshot.insert(relationship->name(), identifierOf(target));
            }
        }
    }
    return snapshot;
}

void NVLLibraryObject::restoreFromAutosaveSnapshot(const QVariantMap& snapshot)
{
    NVLSnapshotRestorer(managedObjectContext()).restore(this, snapshot);
}

// Fills gaps without overwriting. The walk follows the defaults object's properties and uses those
// that also exist here by name, so the two entities need not be the same.
void NVLLibraryObject::populateFromDefaultValuesObject(const NVLLibraryObject& defaultValuesObject)
{
    const QSet<QString>& excluded = propertyNamesToExcludeForDefaultValues();
    for (const nvl::AttributeDescription* attribute : defaultValuesObject.entity().attributes()) {
        if (attribute->isTransient() || excluded.contains(attribute->name()) ||
            !entity().attributeNamed(attribute->name())) {
            continue;
        }
        const QVariant current = value(attribute->name());
        const QVariant defaultValue = defaultValuesObject.value(attribute->name());
        // Only nil and empty text count as gaps: a current 0 or false is kept even when the
        // default differs.
        if (isEmptyValue(current) && !isEmptyValue(defaultValue)) {
            if (auto set = setValue(attribute->name(), defaultValue); !set) {
                qCWarning(lcLibraryObject)
                    << "Default value of" << attribute->name() << "not taken:" << set.error().localizedDescription();
            }
        }
    }
    for (const nvl::RelationshipDescription* relationship : defaultValuesObject.entity().relationships()) {
        const nvl::RelationshipDescription* inverse = relationship->inverseRelationship();
        const nvl::RelationshipDescription* own = entity().relationshipNamed(relationship->name());
        // When the inverse is owning, this relationship points from the defaults object back to
        // its owner, and that link must not be carried over.
        if ((inverse && isOwned(*inverse)) || !own || relationship->isTransient()) {
            continue;
        }
        // For a to-one relationship, this object's existing target is asked to fill itself. A
        // missing target is not created, and one that does not handle default values is left
        // alone.
        if (!own->isToMany()) {
            if (auto* target = dynamic_cast<NVLDefaultValuesHandling*>(toOneObject(own->index()))) {
                target->populateWithDefaultValues();
            }
            continue;
        }
        // Default members are taken only when this object has none, so existing members are not
        // mixed with defaults. The list holds the defaults object's own members, not duplicates
        // made here.
        if (relationship->isToMany() && toManyObjectIDs(own->index()).isEmpty()) {
            const QList<nvl::ManagedObject*> members = defaultValuesObject.toManyObjects(relationship->index());
            if (members.isEmpty()) {
                continue;
            }
            if (auto set = setPrimitiveValue(own->name(), QVariant::fromValue(members)); !set) {
                qCWarning(lcLibraryObject)
                    << "Default members of" << own->name() << "not taken:" << set.error().localizedDescription();
            }
        }
    }
}

void NVLLibraryObject::setAllAttributesToInitialDefaultValues()
{
    const QSet<QString>& excluded = propertyNamesToExcludeForDefaultValues();
    for (const nvl::AttributeDescription* attribute : entity().attributes()) {
        if (attribute->isTransient() || excluded.contains(attribute->name())) {
            continue;
        }
        // An attribute whose description has no default is given that empty default, so its
        // present value is not kept. A refused value is logged and the loop goes on.
        if (auto set = setValue(attribute->name(), attribute->defaultValue()); !set) {
            qCWarning(lcLibraryObject) << "Could not reset" << attribute->name() << set.error().localizedDescription();
        }
    }
}

// Returns messages by key. An empty map means that nothing is too long or that strict validation
// is off. Keys and names are paired by position, and surplus entries in the longer list are
// ignored.
QVariantMap NVLLibraryObject::validatePodcastAttributeLengthsForKeys(const QStringList& keys,
                                                                     const QStringList& names) const
{
    static constexpr qsizetype maximumLength = 255;
    QVariantMap messages;
    if (!NVLLibraryServices::defaultsFor(this).boolForKey(QStringLiteral("NVLPodcastsUseStrictValidation"))) {
        return messages;
    }
    const QLocale locale;
    for (qsizetype i = 0; i < keys.size() && i < names.size(); ++i) {
        const QVariant value = this->value(keys.at(i));
        // URLs are measured in encoded form, where a space takes three characters as %20.
        const QString text =
            value.metaType().id() == QMetaType::QUrl ? value.toUrl().toString(QUrl::FullyEncoded) : value.toString();
        // A text of 255 passes and one of 256 is reported. QString counts UTF-16 units, so a
        // character outside the basic plane, such as most emoji, counts as two.
        if (text.size() > maximumLength) {
            messages.insert(
                keys.at(i),
                QCoreApplication::translate("NVLLibraryObject",
                                            "%1 is too long (%2 characters). The maximum length is %3 characters.")
                    .arg(names.at(i), locale.toString(text.size()), locale.toString(maximumLength)));
        }
    }
    return messages;
}

void NVLLibraryObject::setValue(const QVariant& value, const QString& keyPath, const QVariant& originalValue,
                                nvl::UndoManager* undoManager)
{
    if (undoManager) {
        // Undo actions outlive this call: they hold the object's ID, never the object.
        QPointer<nvl::ManagedObjectContext> context = managedObjectContext();
        QPointer<nvl::UndoManager> manager = undoManager;
        const nvl::ManagedObjectID identity = objectID();
        // The two values swap places on each run, so undoing registers the matching redo. After a
        // change from "A" to "B", the action sets "A" with "B" as its original value, and that
        // call registers the way back to "B". If the context or the manager has gone, the action
        // does nothing.
        undoManager->registerUndo(this, [context, manager, identity, value, keyPath, originalValue] {
            if (!context || !manager) {
                return;
            }
            if (auto* object = dynamic_cast<NVLLibraryObject*>(context->objectWithID(identity))) {
                object->setValue(originalValue, keyPath, value, manager);
            }
        });
    }
    QString key;
    nvl::ManagedObject* holder = holderOfKeyPath(this, keyPath, key);
    if (!holder) {
        qCWarning(lcLibraryObject) << "No object at key path" << keyPath;
        return;
    }
    // The value is set on the object at the end of the path, which may not be this one, while the
    // undo action starts again from this object and the full path.
    if (auto set = holder->setValue(key, value); !set) {
        qCWarning(lcLibraryObject) << "Could not set" << keyPath << set.error().localizedDescription();
    }
}

nvl::Result<std::shared_ptr<nvl::ManagedObjectModel>> NVLLibraryObject::loadLibraryModel(const QString& path)
{
    return NivoloEntityTable::loadModel(path);
}

// ---- identifiers and hooks

QString NVLLibraryObject::defaultIdentifier() const
{
    return nvl::UniqueIdentifier::create();
}

NVLLibraryObject* NVLLibraryObject::libraryObjectForEntityName(const QString& entityName,
                                                               nvl::ManagedObjectContext* context,
                                                               const QString& identifier)
{
    // An unknown entity name is answered with null before a fetch is built for it. A failed fetch
    // and an empty result also give null, so callers cannot tell these cases apart.
    if (!context || !context->model() || !context->model()->entityNamed(entityName)) {
        return nullptr;
    }
    nvl::FetchRequest request(entityName);
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("identifier"), identifier));
    // No sort order is given, so if several objects shared the identifier, which one is returned
    // would be unspecified.
    request.setFetchLimit(1);
    auto fetched = context->fetch(request);
    if (!fetched || fetched->isEmpty()) {
        return nullptr;
    }
    nvl::ManagedObject* object = fetched->first();
    context->refresh(object, true);
    return dynamic_cast<NVLLibraryObject*>(object);
}

bool NVLLibraryObject::libraryObjectForEntityNameIsSystemObject(const QString& entityName,
                                                                nvl::ManagedObjectContext* context)
{
    const nvl::EntityDescription* entity =
        context && context->model() ? context->model()->entityNamed(entityName) : nullptr;
    // A missing context, model or entity gives false, the same answer as for an ordinary entity.
    return entity && entity->userInfo().value(QStringLiteral("com.corvantine.IsSystemObject")) == QStringLiteral("YES");
}

void NVLLibraryObject::awakeFromInsert()
{
    // The identifier is set after the base hook and comes from a virtual method, so a class can
    // replace the new unique identifier with a fixed one.
    nvl::ManagedObject::awakeFromInsert();
    (void)setValue(QStringLiteral("identifier"), defaultIdentifier());
}

void NVLLibraryObject::prepareForDeletion()
{
    // Access is released before the base hook runs. The fault hook below does the same for objects
    // that leave memory without being deleted; an object that goes through both gets the call
    // twice.
    if (auto* holder = dynamic_cast<NVLSecureResourceHandling*>(this)) {
        holder->stopAccessingSecureResources();
    }
    nvl::ManagedObject::prepareForDeletion();
}

void NVLLibraryObject::didSave()
{
    nvl::ManagedObject::didSave();
    const nvl::ManagedObjectContext* context = managedObjectContext();
    // Only a save in a main-queue context leads to validation; saves in other contexts and deleted
    // objects stop here.
    if (isDeleted() || context == nullptr ||
        context->concurrencyType() != nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        return;
    }
    // Renumbering a feed's items updates every item, and needs no new check. Tested before the
    // cross cast, which costs more for every item of such a save.
    if (!keysLeaveValidationAlone(context->savedChanges().keysForObject(this)) &&
        dynamic_cast<NVLFeedValidation*>(this) != nullptr) {
        validateAfterSave();
    }
}

bool NVLLibraryObject::keysLeaveValidationAlone(const QStringList& savedKeys)
{
    // The guid-visibility flag is written by validation, never read by it.
    static const QSet<QString> keysValidationIgnores = {
        QStringLiteral("itemOrder"),         QStringLiteral("index"),
        QStringLiteral("dateRecordChanged"), QStringLiteral("unpublishedItemsCount"),
        QStringLiteral("cloudRecordData"),   QStringLiteral("forceGUIDVisibleForError")};
    // One key outside the set is enough to validate: "index" with "itemOrder" is skipped, "index"
    // with "title" is not. An empty list also leads to validation, because nothing shows that the
    // change was harmless. Without the visibility flag in the set, saving what validation wrote
    // would start validation again.
    return !savedKeys.isEmpty() && std::all_of(savedKeys.cbegin(), savedKeys.cend(),
                                               [](const QString& key) { return keysValidationIgnores.contains(key); });
}

void NVLLibraryObject::validateAfterSave()
{
    // The cast is repeated here, so a call on an object without validation does nothing.
    if (auto* validation = dynamic_cast<NVLFeedValidation*>(this)) {
        validation->validate();
    }
}

void NVLLibraryObject::didTurnIntoFault()
{
    if (auto* holder = dynamic_cast<NVLSecureResourceHandling*>(this)) {
        holder->stopAccessingSecureResources();
    }
    nvl::ManagedObject::didTurnIntoFault();
}
