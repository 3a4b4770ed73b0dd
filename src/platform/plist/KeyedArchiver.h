#pragma once

#include "platform/foundation/Error.h"
#include "platform/plist/PropertyListSerialization.h"

#include <QHash>
#include <QVariant>

namespace nvl {

// Writes keyed archives in the platform archiver's form:
//   {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID}, "$objects": ["$null", ...]}
// QVariantMap becomes NSDictionary (NS.keys/NS.objects; keys are strings), QVariantList NSArray
// (NS.objects), QDateTime NSDate (NS.time), ArchivedObject a keyed object of its class; strings, numbers,
// booleans and data are stored as plain values. A null QVariant is nil ("$null").
class KeyedArchiver final {
public:
    [[nodiscard]] static Result<QByteArray>
    archivedDataWithRootObject(const QVariant& rootObject, PropertyListFormat format = PropertyListFormat::Binary);
    // The archive as a property-list tree, before serialization.
    [[nodiscard]] static Result<QVariantMap> archivedPropertyListWithRootObject(const QVariant& rootObject);

private:
    KeyedArchiver() = default;

    [[nodiscard]] Result<QVariant> encodeObject(const QVariant& object, int depth);
    quint64 classReference(const QStringList& classNames);
    quint64 appendObject(const QVariant& object);

    QVariantList m_objects;
    QHash<QString, quint64> m_classReferences;
    QHash<QString, quint64> m_stringReferences;
};

} // namespace nvl
