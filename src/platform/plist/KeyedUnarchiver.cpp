/*
 * Turns a keyed archive, given as bytes or as a parsed property list, into Qt values by following
 * UID references from the root entry of $top through the flat $objects list. The static functions
 * check the envelope and then hand over to a private instance that holds the object list, the
 * allowed classes and the decoding state for one call. References are looked up by index, and
 * entries that name a class are checked against the allowed set before their contents are decoded,
 * which leads back to further references. Finished objects are cached by index, and two
 * in-progress sets tell a resolvable back reference from a cycle. The first error ends the whole
 * decode.
 */
#include "platform/plist/KeyedUnarchiver.h"

#include "platform/plist/ArchivedObject.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/plist/PropertyListUID.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cmath>

namespace nvl {

namespace {

// The root is decoded at depth 0 and each nested reference adds one, so a chain of 257 objects
// passes and the 258th fails. This bounds the mutual recursion of the decode methods.
constexpr int MaximumDepth = 256;
// Applies to the overload that takes bytes, where exactly 67,108,864 bytes still pass. A tree that
// the caller has already parsed is not measured.
constexpr qint64 MaximumArchiveSize = 64 * 1024 * 1024;

// All failures share one translated message; the specific reason goes into the user info for
// debugging and is not translated.
Error decodeError(const QString& reason)
{
    Error error(ErrorDomain::Cocoa, CocoaError::Coder,
                QCoreApplication::translate("KeyedUnarchiver",
                                            "The data couldn’t be read because it isn’t in the correct format."));
    error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
    return error;
}

// Compares the exact type instead of asking for a conversion, so a plain integer is never taken
// for a reference.
bool isUID(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<PropertyListUID>();
}

// These are the number types that PropertyListSerialization produces when reading. A tree built by
// hand with int values is refused, because QMetaType::Int is not listed.
bool isNumberOrBool(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Values that may stand directly in $objects or inline in an object. They carry no class, so they
// pass without a look at the allowed set.
bool isPlainScalar(const QVariant& value)
{
    return isNumberOrBool(value) || value.metaType().id() == QMetaType::QString ||
           value.metaType().id() == QMetaType::QByteArray;
}

// The immutable class that a mutable variant decodes as.
QString baseClassName(const QString& className)
{
    static const QHash<QString, QString> mutableVariants{
        {QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDictionary")},
        {QStringLiteral("NSMutableArray"), QStringLiteral("NSArray")},
        {QStringLiteral("NSMutableString"), QStringLiteral("NSString")},
        {QStringLiteral("NSMutableData"), QStringLiteral("NSData")},
    };
    // A name without an entry maps to itself, so NSDate stays NSDate and custom classes pass
    // through unchanged.
    return mutableVariants.value(className, className);
}

} // namespace

KeyedUnarchiver::KeyedUnarchiver(const QSet<QString>& classes) : m_allowedClasses(classes)
{
}

QSet<QString> KeyedUnarchiver::valueClasses()
{
    // The mutable names need no entry here, since decodeClassCoded also looks up the base name.
    return {QStringLiteral("NSArray"),  QStringLiteral("NSDictionary"), QStringLiteral("NSString"),
            QStringLiteral("NSNumber"), QStringLiteral("NSDate"),       QStringLiteral("NSData")};
}

Result<QVariant> KeyedUnarchiver::unarchivedObjectOfClasses(const QSet<QString>& classes, const QByteArray& data,
                                                            QHash<qint64, QVariant>* objects)
{
    // The parser's own error is kept as the underlying error, so a caller can still tell an
    // oversized archive from a malformed one.
    Result<QVariant> archive = PropertyListSerialization::propertyListWithData(data, nullptr, MaximumArchiveSize);
    if (!archive) {
        Error error = decodeError(QStringLiteral("not a property list"));
        error.setUnderlyingError(archive.error());
        return Unexpected(error);
    }
    return unarchivedObjectOfClasses(classes, *archive, objects);
}

Result<QVariant> KeyedUnarchiver::unarchivedObjectOfClasses(const QSet<QString>& classes, const QVariant& archive,
                                                            QHash<qint64, QVariant>* decodedObjects)
{
    if (archive.metaType().id() != QMetaType::QVariantMap)
        return Unexpected(decodeError(QStringLiteral("the archive is not a dictionary")));
    const QVariantMap map = archive.toMap();
    // toString() would also convert other types to text, so the type is tested along with the
    // content.
    if (map.value(QStringLiteral("$archiver")).toString() != QStringLiteral("NSKeyedArchiver") ||
        map.value(QStringLiteral("$archiver")).metaType().id() != QMetaType::QString)
        return Unexpected(decodeError(QStringLiteral("unknown archiver")));
    const QVariant version = map.value(QStringLiteral("$version"));
    // The type test refuses a version stored as the real 100000.0 or as a string, even though both
    // would convert to the right number.
    if (version.metaType().id() != QMetaType::LongLong || version.toLongLong() != 100000)
        return Unexpected(decodeError(QStringLiteral("unknown archive version")));
    const QVariant top = map.value(QStringLiteral("$top"));
    const QVariant objects = map.value(QStringLiteral("$objects"));
    if (top.metaType().id() != QMetaType::QVariantMap || objects.metaType().id() != QMetaType::QVariantList)
        return Unexpected(decodeError(QStringLiteral("missing $top or $objects")));
    // Other entries of $top are ignored.
    const QVariant root = top.toMap().value(QStringLiteral("root"));
    if (!isUID(root))
        return Unexpected(decodeError(QStringLiteral("missing root object")));

    // A new instance for each call keeps cached objects of one archive from answering for the
    // indexes of another. The object list has to be in place before decoding starts, because
    // references are range-checked against it.
    KeyedUnarchiver unarchiver(classes);
    unarchiver.m_objects = objects.toList();
    Result<QVariant> decoded = unarchiver.decodeReference(root, 0);
    // On failure the caller's hash is left as it was. On success it is emptied first, and it then
    // receives just the ArchivedObjects that were reached from the root.
    if (decoded && decodedObjects) {
        decodedObjects->clear();
        for (auto it = unarchiver.m_decoded.constBegin(); it != unarchiver.m_decoded.constEnd(); ++it) {
            if (it->metaType() == QMetaType::fromType<ArchivedObject>())
                decodedObjects->insert(qint64(it.key()), *it);
        }
    }
    return decoded;
}

// A UID answers the object it refers to (null for "$null"); anything else is an error.
Result<QVariant> KeyedUnarchiver::decodeReference(const QVariant& reference, int depth)
{
    if (!isUID(reference))
        return Unexpected(decodeError(QStringLiteral("expected an object reference")));
    return decodeObjectAt(reference.value<PropertyListUID>().value, depth);
}

Result<QVariant> KeyedUnarchiver::decodeObjectAt(quint64 index, int depth)
{
    if (depth > MaximumDepth)
        return Unexpected(decodeError(QStringLiteral("nesting too deep")));
    // The comparison is made in 64 unsigned bits before the index is narrowed to qsizetype, so a
    // huge UID cannot turn into a negative position. With three objects, index 2 passes and index
    // 3 fails.
    if (index >= quint64(m_objects.size()))
        return Unexpected(decodeError(QStringLiteral("object reference %1 out of range").arg(index)));
    const QVariant& object = m_objects.at(qsizetype(index));
    // The nil marker counts at index 0 alone; the same text at another index decodes as an
    // ordinary string.
    if (index == 0 && object.metaType().id() == QMetaType::QString && object.toString() == QStringLiteral("$null"))
        return QVariant();

    // Shared objects are decoded once; that also keeps archives built to repeat a subtree from
    // growing the work exponentially.
    const auto cached = m_decoded.constFind(index);
    if (cached != m_decoded.constEnd())
        return *cached;
    // An index in this set belongs to an object whose decoding is still under way further up the
    // call stack.
    if (m_inProgress.contains(index)) {
        // An object of a class of its own is allocated before its values are decoded, so a value
        // may refer back to it; a value object (collection, string, data, date) exists only once
        // its contents are decoded, so a path back to one is a cycle that cannot be resolved.
        if (m_inProgressObjects.contains(index))
            return QVariant::fromValue(ArchivedObjectReference{qint64(index)});
        return Unexpected(decodeError(QStringLiteral("object reference %1 forms a cycle").arg(index)));
    }

    Result<QVariant> decoded;
    if (isPlainScalar(object)) {
        decoded = object;
    } else if (object.metaType().id() == QMetaType::QVariantMap) {
        // The mark must be set before the call, because decoding the contents can lead back to
        // this index. Both marks are removed on failure too; for value objects the second removal
        // finds nothing to remove.
        m_inProgress.insert(index);
        decoded = decodeClassCoded(index, object.toMap(), depth);
        m_inProgress.remove(index);
        m_inProgressObjects.remove(index);
    } else {
        return Unexpected(decodeError(QStringLiteral("object %1 has an unexpected type").arg(index)));
    }
    // A cached null never arises here, as nil has already returned above.
    if (decoded)
        m_decoded.insert(index, *decoded);
    return decoded;
}

// Decodes references in list order and keeps duplicates, so that keys and values can be paired by
// position. A missing entry arrives as a null QVariant and is refused; an empty collection needs
// an empty list.
Result<QVariantList> KeyedUnarchiver::decodeReferenceList(const QVariant& references, int depth)
{
    if (references.metaType().id() != QMetaType::QVariantList)
        return Unexpected(decodeError(QStringLiteral("expected a list of references")));
    QVariantList values;
    const QVariantList list = references.toList();
    values.reserve(list.size());
    for (const QVariant& reference : list) {
        // An invalid QVariant is how decodeReference answers nil, which is why success alone is
        // not enough here.
        Result<QVariant> value = decodeReference(reference, depth + 1);
        if (!value)
            return Unexpected(value.error());
        // Collections cannot hold nil.
        if (!value->isValid())
            return Unexpected(decodeError(QStringLiteral("nil in a collection")));
        values.append(std::move(*value));
    }
    return values;
}

// A value stored in a keyed object: a reference, or a number, boolean, string or data inline.
Result<QVariant> KeyedUnarchiver::decodeValue(const QVariant& value, int depth)
{
    // Unlike in a collection, a reference to nil is accepted and gives a null QVariant.
    if (isUID(value))
        return decodeReference(value, depth + 1);
    if (isPlainScalar(value))
        return value;
    return Unexpected(decodeError(QStringLiteral("unexpected inline value")));
}

// Resolves the class entry, checks that the class is allowed, and only then decodes the contents.
// Value classes become Qt values, and any other class an ArchivedObject. The caller must have
// marked index as in progress.
Result<QVariant> KeyedUnarchiver::decodeClassCoded(quint64 index, const QVariantMap& object, int depth)
{
    const QVariant classReference = object.value(QStringLiteral("$class"));
    if (!isUID(classReference))
        return Unexpected(decodeError(QStringLiteral("object without class")));
    const quint64 classIndex = classReference.value<PropertyListUID>().value;
    // The class entry is read straight from the object list and not through decodeObjectAt, so it
    // needs its own range check.
    if (classIndex >= quint64(m_objects.size()))
        return Unexpected(decodeError(QStringLiteral("class reference %1 out of range").arg(classIndex)));
    const QVariant classObject = m_objects.at(qsizetype(classIndex));
    if (classObject.metaType().id() != QMetaType::QVariantMap)
        return Unexpected(decodeError(QStringLiteral("class reference %1 is not a class").arg(classIndex)));
    const QVariantMap classMap = classObject.toMap();
    const QVariant classNameValue = classMap.value(QStringLiteral("$classname"));
    if (classNameValue.metaType().id() != QMetaType::QString || classNameValue.toString().isEmpty())
        return Unexpected(decodeError(QStringLiteral("class without name")));
    const QString className = classNameValue.toString();
    QStringList superclassNames;
    // The hierarchy is optional, but when present it must be a list of strings. The leading entry
    // is dropped if it repeats the class: for class A with ["A", "B", "NSObject"], ["B",
    // "NSObject"] remains.
    if (classMap.contains(QStringLiteral("$classes"))) {
        const QVariant classes = classMap.value(QStringLiteral("$classes"));
        if (classes.metaType().id() != QMetaType::QVariantList && classes.metaType().id() != QMetaType::QStringList)
            return Unexpected(decodeError(QStringLiteral("malformed class hierarchy")));
        for (const QVariant& name : classes.toList()) {
            if (name.metaType().id() != QMetaType::QString)
                return Unexpected(decodeError(QStringLiteral("malformed class hierarchy")));
            superclassNames.append(name.toString());
        }
        if (!superclassNames.isEmpty() && superclassNames.first() == className)
            superclassNames.removeFirst();
    }

    const QString baseName = baseClassName(className);
    // Allowing NSArray admits NSMutableArray through the base name, but allowing just
    // NSMutableArray does not admit NSArray. Superclass names are not consulted, so a subclass
    // must be allowed by its own name.
    if (!m_allowedClasses.contains(className) && !m_allowedClasses.contains(baseName))
        return Unexpected(decodeError(QStringLiteral("class %1 is not allowed").arg(className)));

    if (baseName == QStringLiteral("NSDictionary")) {
        Result<QVariantList> keys = decodeReferenceList(object.value(QStringLiteral("NS.keys")), depth);
        if (!keys)
            return Unexpected(keys.error());
        Result<QVariantList> values = decodeReferenceList(object.value(QStringLiteral("NS.objects")), depth);
        if (!values)
            return Unexpected(values.error());
        if (keys->size() != values->size())
            return Unexpected(decodeError(QStringLiteral("dictionary keys and objects differ in number")));
        QVariantMap map;
        for (qsizetype index = 0; index < keys->size(); ++index) {
            if (keys->at(index).metaType().id() != QMetaType::QString)
                return Unexpected(decodeError(QStringLiteral("dictionary key is not a string")));
            // A repeated key keeps the last value, and the map orders entries by key, not by their
            // place in the archive.
            map.insert(keys->at(index).toString(), values->at(index));
        }
        return QVariant(map);
    }
    if (baseName == QStringLiteral("NSArray")) {
        Result<QVariantList> values = decodeReferenceList(object.value(QStringLiteral("NS.objects")), depth);
        if (!values)
            return Unexpected(values.error());
        return QVariant(*values);
    }
    if (baseName == QStringLiteral("NSString")) {
        // The text must be inline; a reference to a string object is refused here.
        const QVariant text = object.value(QStringLiteral("NS.string"));
        if (text.metaType().id() != QMetaType::QString)
            return Unexpected(decodeError(QStringLiteral("string without text")));
        return text;
    }
    if (baseName == QStringLiteral("NSData")) {
        const QVariant bytes = object.value(QStringLiteral("NS.data"));
        if (bytes.metaType().id() != QMetaType::QByteArray)
            return Unexpected(decodeError(QStringLiteral("data without bytes")));
        return bytes;
    }
    if (baseName == QStringLiteral("NSDate")) {
        const QVariant time = object.value(QStringLiteral("NS.time"));
        // Whole seconds may have been stored as an integer, so both types are accepted.
        if (time.metaType().id() != QMetaType::Double && time.metaType().id() != QMetaType::LongLong)
            return Unexpected(decodeError(QStringLiteral("date without time")));
        const double seconds = time.toDouble();
        // The finite test comes first because NaN would pass the range comparison. The bound gives
        // at most 1.0e17 milliseconds, well inside qint64.
        if (!std::isfinite(seconds) || std::abs(seconds) > 1.0e14)
            return Unexpected(decodeError(QStringLiteral("date out of range")));
        return QVariant(PropertyListSerialization::referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0))));
    }

    // Keeps the class name as archived, not the base name. The archive index lets a reader match
    // this object with references back to it.
    ArchivedObject archived(className, {}, superclassNames);
    archived.setArchiveIndex(qint64(index));
    // Must come before the loop, so that a value leading back here gives an
    // ArchivedObjectReference. The value classes have already returned above and never get this
    // mark.
    m_inProgressObjects.insert(index);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.key() == QStringLiteral("$class"))
            continue;
        Result<QVariant> value = decodeValue(it.value(), depth);
        if (!value)
            return value;
        archived.setValue(it.key(), *value);
    }
    return QVariant::fromValue(archived);
}

} // namespace nvl
