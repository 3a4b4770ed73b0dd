#pragma once

#include "platform/foundation/Error.h"

#include <QLoggingCategory>
#include <QMetaType>
#include <QString>

namespace nvl {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

enum class AttributeType { String, Boolean, Integer64, Double, Date, Binary, URI, Transformable };

enum class DeleteRule { Nullify, Cascade, Deny, NoAction };

// How a save resolves a row that another context changed since this one read it; decided per
// property against the values this context read.
enum class MergePolicy {
    Error,       // the save fails with a merge conflict
    StoreTrump,  // properties changed in the store keep the store's value
    ObjectTrump, // this context's changed properties win
};

// Codes of the Cocoa domain the store reports, with the numbers callers already know.
namespace StoreError {
constexpr int ValidationMissingMandatoryProperty = 1570;
constexpr int ValidationRelationshipDeniedDelete = 1600;
constexpr int ObjectNotFound = 133000;
constexpr int MergeConflict = 133020;
constexpr int PersistentStoreOpen = 134080;
constexpr int IncompatibleVersion = 134100;
constexpr int Migration = 134110;
constexpr int PersistentStoreSave = 134030;
constexpr int InvalidRequest = 134060;
constexpr int ModelInvalid = 134070;
} // namespace StoreError

inline Error storeError(int code, const QString& description)
{
    return Error(ErrorDomain::Cocoa, code, description);
}

// Stands in a value slot that has not been read from the store yet: binary attributes and the
// texts the model loads on access load on first access. For such a text the row gives its length
// (UTF-16 code units, as QString counts) and a digest of its UTF-8 bytes, so that it can be
// measured, and compared with another value, without reading it; -1 where not known.
struct UnloadedValue {
    qint64 length = -1;
    quint64 digest = 0;
    bool isText() const { return length >= 0; }
    bool operator==(const UnloadedValue& other) const
    {
        return !isText() || !other.isText() || (length == other.length && digest == other.digest);
    }
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::UnloadedValue)

namespace nvl {

inline bool isUnloaded(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<UnloadedValue>();
}

// Unloaded, and not a text that the row measured: nothing is known of the value.
inline bool isUnloadedBinary(const QVariant& value)
{
    return isUnloaded(value) && !static_cast<const UnloadedValue*>(value.constData())->isText();
}

} // namespace nvl
