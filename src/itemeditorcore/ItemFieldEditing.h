#pragma once

#include <QString>
#include <QVariant>

class NVLLibraryObject;

// How the item form's rows read and write the edited item.
namespace ItemFieldEditing {

// Sets the value at the key path as one undo step of the object's context: the context registers
// the change on its undo manager (the item window's), so the step undoes and redoes as one. A value
// equal to the one there registers nothing.
bool setValue(NVLLibraryObject* object, const QString& keyPath, const QVariant& value, const QString& actionName);

// The validation message at an error key path ("errors.title", "podcastAttributes.errors.title"):
// the errors of the object the path leads to, under the last key; empty when there is none.
QString errorMessage(const NVLLibraryObject* object, const QString& errorKeyPath);

// "title" → "Title": the first character upper-cased, as the visibility keys are named.
QString capitalizedKey(const QString& key);

} // namespace ItemFieldEditing
