/*
 * Writes a form row's value to the object its key path leads to, and reads the validation message
 * that belongs to a row. Both directions split a dotted path into the object that holds the value
 * and the key on that object, so extension objects work like the item itself.
 */
#include "itemeditorcore/ItemFieldEditing.h"

#include "model/NVLFeedValidation.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/UndoGroup.h"

#include <QUrl>

namespace ItemFieldEditing {

namespace {

// The object holding the last key of the path, and that key.
std::pair<nvl::ManagedObject*, QString> holderOfKeyPath(const NVLLibraryObject* object, const QString& keyPath)
{
    // "enclosure.sparkleEnclosure.version" gives the object at "enclosure.sparkleEnclosure" and
    // the key "version"; the holder is null when the path leads to no managed object.
    const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return {const_cast<NVLLibraryObject*>(object), keyPath};
    }
    return {object->value(keyPath.left(dot)).value<nvl::ManagedObject*>(), keyPath.mid(dot + 1)};
}

bool sameValue(const QVariant& left, const QVariant& right)
{
    // An invalid variant and a null one of some type both mean a missing value, so replacing one
    // with the other is no change.
    const bool leftNull = !left.isValid() || left.isNull();
    const bool rightNull = !right.isValid() || right.isNull();
    if (leftNull || rightNull) {
        return leftNull == rightNull;
    }
    return left == right;
}

} // namespace

bool setValue(NVLLibraryObject* object, const QString& keyPath, const QVariant& value, const QString& actionName)
{
    const auto [holder, key] = holderOfKeyPath(object, keyPath);
    // The comparison comes before the undo group is opened, so an unchanged value adds no step.
    // The result is false here as well as when the holder refuses the value.
    if (!holder || sameValue(holder->value(key), value)) {
        return false;
    }
    UndoGroup group(object->managedObjectContext(), actionName);
    return holder->setValue(key, value).has_value();
}

QString errorMessage(const NVLLibraryObject* object, const QString& errorKeyPath)
{
    const QString marker = NVLFeedValidationErrorsKey + QLatin1Char('.');
    // The marker counts only at the start or right after a dot, so a longer key that merely ends
    // in the same word is not taken for it.
    const qsizetype at = errorKeyPath.startsWith(marker) ? 0 : errorKeyPath.indexOf(QLatin1Char('.') + marker);
    if (!object || at < 0) {
        return QString();
    }
    const QString path = at == 0 ? QString() : errorKeyPath.left(at);
    // In "podcastAttributes.errors.title" the dot is at 17, so the path is the first 17 characters
    // and the key starts after the dot and the marker.
    const QString key = errorKeyPath.mid(at == 0 ? marker.size() : at + 1 + marker.size());
    const nvl::ManagedObject* holder = path.isEmpty() ? object : object->value(path).value<nvl::ManagedObject*>();
    const auto* validation = dynamic_cast<const NVLFeedValidation*>(holder);
    return validation ? validation->errors().value(key).toString() : QString();
}

QString capitalizedKey(const QString& key)
{
    return key.isEmpty() ? key : key.left(1).toUpper() + key.mid(1);
}

} // namespace ItemFieldEditing
