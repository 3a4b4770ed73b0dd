/*
 * Flattens a tree of QVariants into a keyed archive: a flat object table whose entries point at
 * each other by UID, plus a top entry naming the root. encodeObject() walks the tree depth first,
 * appends what it meets to m_objects and answers the UID of the slot, which the caller stores in
 * place of the value. Repeated strings and class descriptions are looked up in side tables that
 * live as long as the archiver, so they share a slot. The first failure ends the walk and is
 * passed up unchanged, and the half-built table is dropped with the archiver.
 */
#include "platform/plist/KeyedArchiver.h"

#include "platform/plist/ArchivedObject.h"
#include "platform/plist/PropertyListUID.h"

#include <QCoreApplication>
#include <QDateTime>

namespace nvl {

namespace {

// Bounds the recursion of encodeObject(). The root has depth 0 and the test is "greater than", so
// depth 256 still passes and 257 fails.
constexpr int MaximumDepth = 256;

Error encodeError(const QString& reason)
{
    Error error(ErrorDomain::Cocoa, CocoaError::PropertyListWriteInvalid,
                QCoreApplication::translate("KeyedArchiver", "The object couldn’t be archived."));
    error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
    return error;
}

QVariant reference(quint64 index)
{
    return QVariant::fromValue(PropertyListUID{index});
}

// Inside an ArchivedObject these types are stored directly in its map. As the root or as an
// element of a container they take a slot of their own.
bool isInlineScalar(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

Result<QByteArray> KeyedArchiver::archivedDataWithRootObject(const QVariant& rootObject, PropertyListFormat format)
{
    Result<QVariantMap> archive = archivedPropertyListWithRootObject(rootObject);
    if (!archive)
        return Unexpected(archive.error());
    return PropertyListSerialization::dataWithPropertyList(*archive, format);
}

Result<QVariantMap> KeyedArchiver::archivedPropertyListWithRootObject(const QVariant& rootObject)
{
    KeyedArchiver archiver;
    // Must be the first append: encodeObject() answers UID 0 for an invalid QVariant and relies on
    // this entry being there.
    archiver.m_objects.append(QStringLiteral("$null"));
    Result<QVariant> root = archiver.encodeObject(rootObject, 0);
    if (!root)
        return Unexpected(root.error());
    return QVariantMap{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$version"), qint64(100000)},
        {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), *root}}},
        {QStringLiteral("$objects"), archiver.m_objects},
    };
}

quint64 KeyedArchiver::appendObject(const QVariant& object)
{
    m_objects.append(object);
    return quint64(m_objects.size() - 1);
}

// Adds one description per distinct class chain and reuses it afterwards. The list must not be
// empty, since first() is taken as the class's own name.
quint64 KeyedArchiver::classReference(const QStringList& classNames)
{
    const QString key = classNames.join(QLatin1Char('\n'));
    const auto found = m_classReferences.constFind(key);
    if (found != m_classReferences.constEnd())
        return *found;
    const quint64 index = appendObject(QVariantMap{
        {QStringLiteral("$classname"), classNames.first()},
        {QStringLiteral("$classes"), classNames},
    });
    m_classReferences.insert(key, index);
    return index;
}

// Answers the UID of the encoded object.
Result<QVariant> KeyedArchiver::encodeObject(const QVariant& object, int depth)
{
    if (depth > MaximumDepth)
        return Unexpected(encodeError(QStringLiteral("nesting too deep")));
    // Reached for a null root or a null field of an ArchivedObject. Dictionaries and arrays reject
    // null values before they recurse.
    if (!object.isValid())
        return reference(0);

    if (object.metaType() == QMetaType::fromType<ArchivedObject>()) {
        const ArchivedObject archived = object.value<ArchivedObject>();
        if (archived.className().isEmpty())
            return Unexpected(encodeError(QStringLiteral("object without class name")));
        // The slot is reserved before the fields are encoded, so the parent comes ahead of its
        // children. Keep the index, not a reference to the element, because the recursion appends
        // to m_objects and may reallocate it.
        const quint64 index = appendObject({});
        QVariantMap encoded;
        const QVariantMap& values = archived.values();
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            // "$class" is added to this same map below, so a field of that name would be
            // overwritten.
            if (it.key().startsWith(QLatin1Char('$')))
                return Unexpected(encodeError(QStringLiteral("reserved key %1").arg(it.key())));
            if (isInlineScalar(it.value())) {
                encoded.insert(it.key(), it.value());
                continue;
            }
            Result<QVariant> value = encodeObject(it.value(), depth + 1);
            if (!value)
                return value;
            encoded.insert(it.key(), *value);
        }
        encoded.insert(QStringLiteral("$class"), reference(classReference(archived.classNames())));
        m_objects[qsizetype(index)] = encoded;
        return reference(index);
    }

    switch (object.metaType().id()) {
    case QMetaType::QVariantMap: {
        const quint64 index = appendObject({});
        const QVariantMap map = object.toMap();
        QVariantList keys;
        QVariantList values;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // Keys go through the string table too. With {"a": 1, "b": "a"} as root, the
            // dictionary takes slot 1, "a" 2, the number 3 and "b" 4; the value "a" reuses 2,
            // giving keys 2, 4 and objects 3, 2.
            Result<QVariant> key = encodeObject(it.key(), depth + 1);
            if (!key)
                return key;
            if (!it.value().isValid())
                return Unexpected(encodeError(QStringLiteral("nil in a dictionary")));
            Result<QVariant> value = encodeObject(it.value(), depth + 1);
            if (!value)
                return value;
            keys.append(*key);
            values.append(*value);
        }
        // classReference() may append to m_objects; the right side of an assignment is evaluated
        // first since C++17, so the element is looked up only after that.
        m_objects[qsizetype(index)] = QVariantMap{
            {QStringLiteral("NS.keys"), keys},
            {QStringLiteral("NS.objects"), values},
            {QStringLiteral("$class"),
             reference(classReference({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")}))},
        };
        return reference(index);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const quint64 index = appendObject({});
        QVariantList values;
        // toList() turns a QStringList into a list of QVariants, so both types end up as the same
        // NSArray.
        const QVariantList list = object.toList();
        for (const QVariant& element : list) {
            if (!element.isValid())
                return Unexpected(encodeError(QStringLiteral("nil in an array")));
            Result<QVariant> value = encodeObject(element, depth + 1);
            if (!value)
                return value;
            values.append(*value);
        }
        m_objects[qsizetype(index)] = QVariantMap{
            {QStringLiteral("NS.objects"), values},
            {QStringLiteral("$class"),
             reference(classReference({QStringLiteral("NSArray"), QStringLiteral("NSObject")}))},
        };
        return reference(index);
    }
    case QMetaType::QString: {
        const QString text = object.toString();
        const auto found = m_stringReferences.constFind(text);
        // Slot 0 is not in this table, so a user string "$null" gets its own slot and stays
        // distinct from null.
        if (found != m_stringReferences.constEnd())
            return reference(*found);
        const quint64 index = appendObject(text);
        m_stringReferences.insert(text, index);
        return reference(index);
    }
    case QMetaType::QDateTime: {
        const QDateTime date = object.toDateTime();
        if (!date.isValid())
            return Unexpected(encodeError(QStringLiteral("invalid date")));
        // Seconds relative to the reference date, with milliseconds as the fraction: 1500 ms after
        // it gives 1.5, and earlier dates are negative.
        const double seconds = double(PropertyListSerialization::referenceDate().msecsTo(date)) / 1000.0;
        // The class is resolved while the argument is built, so a new NSDate description lands one
        // slot before the date itself.
        const quint64 index = appendObject(QVariantMap{
            {QStringLiteral("NS.time"), seconds},
            {QStringLiteral("$class"),
             reference(classReference({QStringLiteral("NSDate"), QStringLiteral("NSObject")}))},
        });
        return reference(index);
    }
    case QMetaType::QByteArray:
        return reference(appendObject(object.toByteArray()));
    default:
        if (isInlineScalar(object))
            return reference(appendObject(object));
        break;
    }
    return Unexpected(
        encodeError(QStringLiteral("unsupported value of type %1").arg(QString::fromLatin1(object.metaType().name()))));
}

} // namespace nvl
