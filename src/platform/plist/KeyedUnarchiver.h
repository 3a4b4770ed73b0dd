#pragma once

#include "platform/foundation/Error.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

namespace nvl {

// Reads keyed archives of the platform archiver's form, in the manner of secure coding: every
// class-coded object must be of a class the caller allows, and anything unexpected (a class not
// allowed, a reference out of range, a cycle, a value of the wrong type) fails with
// NSCocoaErrorDomain 4864 instead of producing a value.
//
// NSDictionary and NSMutableDictionary become QVariantMap (string keys only), NSArray and NSMutableArray
// QVariantList, NSString and NSMutableString QString, NSData and NSMutableData QByteArray, NSDate
// QDateTime (UTC); plain strings, numbers, booleans and data in the archive are always allowed. Any other
// allowed class becomes an ArchivedObject whose values are decoded the same way (nil as a null QVariant).
// Allowing a class also allows its mutable variant. A value that refers back to an ArchivedObject still
// being decoded (one of its own ancestors) becomes an ArchivedObjectReference to it; a reference back to
// a value object is a cycle and an error.
class KeyedUnarchiver final {
public:
    // objects, when given, receives every ArchivedObject of the archive by its archiveIndex, so
    // that a reader can resolve the ArchivedObjectReferences it meets.
    [[nodiscard]] static Result<QVariant> unarchivedObjectOfClasses(const QSet<QString>& classes,
                                                                    const QByteArray& data,
                                                                    QHash<qint64, QVariant>* objects = nullptr);
    // The same for an archive already read as a property list.
    [[nodiscard]] static Result<QVariant> unarchivedObjectOfClasses(const QSet<QString>& classes,
                                                                    const QVariant& archive,
                                                                    QHash<qint64, QVariant>* objects = nullptr);

    // The platform value classes that a secure unarchiving allows by default.
    static QSet<QString> valueClasses();

private:
    explicit KeyedUnarchiver(const QSet<QString>& classes);

    [[nodiscard]] Result<QVariant> decodeReference(const QVariant& reference, int depth);
    [[nodiscard]] Result<QVariant> decodeObjectAt(quint64 index, int depth);
    [[nodiscard]] Result<QVariant> decodeClassCoded(quint64 index, const QVariantMap& object, int depth);
    [[nodiscard]] Result<QVariant> decodeValue(const QVariant& value, int depth);
    [[nodiscard]] Result<QVariantList> decodeReferenceList(const QVariant& references, int depth);

    QSet<QString> m_allowedClasses;
    QVariantList m_objects;
    QHash<quint64, QVariant> m_decoded;
    QSet<quint64> m_inProgress;
    // The objects in progress that may be referred back to (see ArchivedObjectReference).
    QSet<quint64> m_inProgressObjects;
};

} // namespace nvl
