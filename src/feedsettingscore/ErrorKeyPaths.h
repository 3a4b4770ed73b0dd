#pragma once

#include <QString>
#include <QVariantMap>

namespace nvl {
class ManagedObject;
}

namespace nvl::feedsettings {

// The validation message at an error key path from an object: a key path to a model object, then
// "errors", then the key in that object's errors ("channel.errors.title", "errors.name"); the
// key may go on into a nested dictionary ("server.errors.ftpSettings.host"). Empty when the object
// or the message is missing.
QString errorMessageAtKeyPath(const nvl::ManagedObject* root, const QString& errorKeyPath);

// The message in an errors dictionary found by a key path ("ftpSettings.host").
QString errorMessageInDictionary(const QVariantMap& errors, const QString& keyPath);

// The first message of an errors dictionary: the value of the first key in sorted order when it is
// a text, else, for a dictionary of a settings object's errors, the value at the first of its keys
// in sorted order. Empty for an empty dictionary.
QString firstErrorMessage(const QVariantMap& errors);

} // namespace nvl::feedsettings
