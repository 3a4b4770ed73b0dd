#pragma once

#include "platform/store/StoreTypes.h"

#include <QVariant>

namespace nvl {

class AttributeDescription;
class EntityDescription;
class PropertyDescription;
class RelationshipDescription;

// How attribute values are represented in SQLite, and the comparison rules shared by compiled
// queries and in-memory evaluation, so that both give the same answers.
namespace StoreValue {

enum class StringOperator {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Contains,
    BeginsWith,
    EndsWith,
    // The right side is a wildcard pattern: `*` stands for any run of characters, `?` for one
    // character (a code point); everything else, `%`, `_` and the backslash among it, stands for itself.
    Like
};

enum Option { CaseInsensitive = 1, DiacriticInsensitive = 2 };

// Whether a value stands for nil: an invalid or null variant, or one holding a null text, null data,
// an invalid date or an empty URL. Qt 6 no longer counts a variant holding a null QString as null,
// so QVariant::isNull() alone lets such a value through as an empty text.
bool isNil(const QVariant& value);

// An attribute value as the store keeps it: null (invalid), qint64, double, QString or QByteArray.
[[nodiscard]] Result<QVariant> toStorage(const AttributeDescription& attribute, const QVariant& value);
QVariant fromStorage(const AttributeDescription& attribute, const QVariant& stored);

// Slots of URL attributes read from a row keep the stored text (UTF-8, as a QByteArray) and make
// it a QUrl when read: a URL object costs several times its text. readValue gives the value as
// callers see it; sameSlotValue compares two slots of one property as values (a URL kept as text
// and the QUrl it stands for are the same; so are an unloaded text and the text it stands for).
QVariant readValue(const AttributeDescription& attribute, const QVariant& slot);
bool sameSlotValue(const PropertyDescription& property, const QVariant& left, const QVariant& right);

// The length in UTF-16 code units and the digest an UnloadedValue records of a text, from its
// UTF-8 bytes; SQL has them as nvl_utf16_length(text) and nvl_text_digest(text).
qint64 utf16Length(QByteArrayView utf8);
quint64 textDigest(QByteArrayView utf8);

// A value kept as a blob outside the entity rows (metadata values, tombstones), in QDataStream's
// Qt 6.4 form; decoding answers an invalid value for data that is not one.
QByteArray encodeVariant(const QVariant& value);
QVariant decodeVariant(const QByteArray& data);

// A value of a to-one relationship (object pointer or object ID) as a row key; invalid for nil.
QVariant objectKeyToStorage(const QVariant& value);

// Orders two stored values as SQLite does (null first, numbers, text, blobs); text compares by
// UTF-16 code unit like the NVLSTRING collation.
int compare(const QVariant& left, const QVariant& right);

// The string comparisons, including nil handling: == and != treat nil as a value (nil == nil),
// the others are false when either side is nil.
bool matchStrings(StringOperator op, int options, const QVariant& left, const QVariant& right);

// Case and/or diacritic folding used by the insensitive comparisons.
QString fold(const QString& text, int options);

// What a folded search column keeps of a text: fold(text, SearchFolding), never null for a text
// (an empty text stays an empty text, not nil).
constexpr int SearchFolding = CaseInsensitive | DiacriticInsensitive;
QString foldForSearch(const QString& text);

// A Like pattern in pieces: runs of literal text, folded with the comparison's options, and the
// wildcards between them. A wildcard is recognised before folding, so that a wide asterisk, which
// folds to "*", stays a literal character.
struct WildcardPiece {
    enum class Kind { Literal, AnyRun, AnyCharacter };
    Kind kind;
    QString text;
};
QList<WildcardPiece> wildcardPieces(const QString& pattern, int options);

} // namespace StoreValue

} // namespace nvl
