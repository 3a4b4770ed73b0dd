/*
 * Finds validation messages in dictionaries that may be nested. errorMessageAtKeyPath() splits a
 * path into an object and a key, then hands that object's errors to errorMessageInDictionary().
 * firstErrorMessage() chooses a key itself and uses the same lookup for nested errors.
 */
#include "feedsettingscore/ErrorKeyPaths.h"

#include "model/NVLFeedValidation.h"
#include "platform/store/ManagedObject.h"

#include <algorithm>

namespace nvl::feedsettings {

QString errorMessageInDictionary(const QVariantMap& errors, const QString& keyPath)
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    // A key holding a dot is looked up whole first.
    if (const auto found = errors.constFind(keyPath); found != errors.constEnd()) {
        // A whole-key match settles the search: if its value is no text, the result is empty and
        // the path is not split.
        return found->typeId() == QMetaType::QString ? found->toString() : QString();
    }
    if (dot < 0) {
        return {};
    }
    const QVariant inner = errors.value(keyPath.left(dot));
    if (inner.typeId() != QMetaType::QVariantMap) {
        return {};
    }
    // One component is dropped at each level: "ftpSettings.host" looks for "host" inside
    // "ftpSettings".
    return errorMessageInDictionary(inner.toMap(), keyPath.mid(dot + 1));
}

QString errorMessageAtKeyPath(const nvl::ManagedObject* root, const QString& errorKeyPath)
{
    if (!root) {
        return {};
    }
    const QString errorsKey = NVLFeedValidationErrorsKey;
    QString objectPath;
    QString key;
    // A path that begins with the errors key names no object, so the root's own errors are read.
    if (errorKeyPath.startsWith(errorsKey + QLatin1Char('.'))) {
        key = errorKeyPath.mid(errorsKey.size() + 1);
    } else {
        const QString marker = QLatin1Char('.') + errorsKey + QLatin1Char('.');
        const qsizetype at = errorKeyPath.indexOf(marker);
        if (at < 0) {
            return {};
        }
        objectPath = errorKeyPath.left(at);
        key = errorKeyPath.mid(at + marker.size());
    }
    // A value that holds no such object converts to a null pointer; the cast then gives null too,
    // and the message is empty.
    const nvl::ManagedObject* holder =
        objectPath.isEmpty() ? root : root->value(objectPath).value<nvl::ManagedObject*>();
    const auto* validation = dynamic_cast<const NVLFeedValidation*>(holder);
    return validation ? errorMessageInDictionary(validation->errors(), key) : QString();
}

QString firstErrorMessage(const QVariantMap& errors)
{
    if (errors.isEmpty()) {
        return {};
    }
    // QVariantMap keeps its keys in the string order already; sorting says so plainly.
    QStringList keys = errors.keys();
    std::sort(keys.begin(), keys.end());
    const QVariant first = errors.value(keys.first());
    if (first.typeId() != QMetaType::QVariantMap) {
        return first.toString();
    }
    const QVariantMap inner = first.toMap();
    QStringList innerKeys = inner.keys();
    if (innerKeys.isEmpty()) {
        return {};
    }
    std::sort(innerKeys.begin(), innerKeys.end());
    // With "a" holding "z" and "host", and a text at "b", the path built is "a.host".
    return errorMessageInDictionary(errors, keys.first() + QLatin1Char('.') + innerKeys.first());
}

} // namespace nvl::feedsettings
