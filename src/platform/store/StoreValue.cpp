/*
 * Converts attribute values between their typed form and the form SQLite keeps, and compares,
 * folds and matches them in memory. Writing goes through readValue, the attribute's coerce and a
 * switch on its type; fromStorage undoes that switch, so the two must change together. Text
 * comparisons pass both sides through fold, while a wildcard pattern is cut into pieces before its
 * literals are folded. An unloaded text is compared by length and digest. The functions share no
 * state; isNil decides what counts as no value in fromStorage, compare and matchStrings.
 */
#include "platform/store/StoreValue.h"

#include "platform/store/AttributeDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

namespace nvl::StoreValue {

bool isNil(const QVariant& value)
{
    // The type id is checked before each cast of constData(), so the value is inspected in place,
    // without a conversion or a copy.
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime*>(value.constData())->isValid();
    case QMetaType::QUrl:
        return static_cast<const QUrl*>(value.constData())->isEmpty();
    default:
        return value.isNull();
    }
}

Result<QVariant> toStorage(const AttributeDescription& attribute, const QVariant& value)
{
    // readValue comes first so that a URL slot still held as UTF-8 bytes reaches coerce as a QUrl.
    auto coerced = attribute.coerce(readValue(attribute, value));
    if (!coerced) {
        return coerced;
    }
    const QVariant& typed = *coerced;
    if (!typed.isValid()) {
        return QVariant();
    }
    switch (attribute.attributeType()) {
    case AttributeType::String:
        return typed;
    case AttributeType::Boolean:
        // Widened to qint64 because storageClass ranks only LongLong and Double as numbers; a bool
        // would be ordered among the blobs.
        return QVariant(static_cast<qint64>(typed.toBool() ? 1 : 0));
    case AttributeType::Integer64:
        return QVariant(typed.toLongLong());
    case AttributeType::Double:
        return QVariant(typed.toDouble());
    case AttributeType::Date:
        // Milliseconds since 1970 in UTC, so 00:00:01.500 on the first day is kept as 1500. The
        // time zone is not kept: fromStorage answers in UTC.
        return QVariant(typed.toDateTime().toMSecsSinceEpoch());
    case AttributeType::Binary:
        return typed;
    case AttributeType::URI:
        return QVariant(typed.toUrl().toString(QUrl::FullyEncoded));
    case AttributeType::Transformable: {
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        // The version is pinned to the one decodeVariant reads with, since fromStorage hands this
        // blob to it. Changing one alone could make stored values unreadable.
        stream.setVersion(QDataStream::Qt_6_4);
        stream << typed;
        if (stream.status() != QDataStream::Ok) {
            return Unexpected(storeError(StoreError::PersistentStoreSave,
                                         QStringLiteral("The value of %1 cannot be archived.").arg(attribute.name())));
        }
        return QVariant(data);
    }
    }
    return QVariant();
}

QVariant fromStorage(const AttributeDescription& attribute, const QVariant& stored)
{
    // Null has to leave before the switch, where the conversions would turn it into a real value:
    // false, 0, an empty text or the first moment of 1970.
    if (isNil(stored)) {
        return QVariant();
    }
    switch (attribute.attributeType()) {
    case AttributeType::String:
        return QVariant(stored.toString());
    case AttributeType::Boolean:
        return QVariant(stored.toLongLong() != 0);
    case AttributeType::Integer64:
        return QVariant(stored.toLongLong());
    case AttributeType::Double:
        return QVariant(stored.toDouble());
    case AttributeType::Date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(stored.toLongLong(), Qt::UTC));
    case AttributeType::Binary:
        return QVariant(stored.toByteArray());
    case AttributeType::URI:
        return QVariant(QUrl(stored.toString(), QUrl::StrictMode));
    case AttributeType::Transformable:
        return decodeVariant(stored.toByteArray());
    }
    return QVariant();
}

QVariant readValue(const AttributeDescription& attribute, const QVariant& slot)
{
    // Only a byte array in a URI slot is converted. A slot that already holds a QUrl, or nothing,
    // passes through, so calling this twice does no harm.
    if (attribute.attributeType() == AttributeType::URI && slot.metaType() == QMetaType::fromType<QByteArray>()) {
        // As fromStorage reads the column: QUrl(text, QUrl::StrictMode).
        return QVariant(QUrl::fromEncoded(*static_cast<const QByteArray*>(slot.constData()), QUrl::StrictMode));
    }
    return slot;
}

namespace {

// An unloaded text against a loaded one (or nil) by length and digest.
bool sameAsUnloadedText(const UnloadedValue& unloaded, const QVariant& loaded)
{
    // A nil slot differs even from an unloaded empty text, whose length is 0.
    if (!loaded.isValid()) {
        return false;
    }
    // The digest is taken over UTF-8 bytes, so the loaded text is encoded first; both measures
    // then come from the same bytes.
    const QByteArray utf8 = loaded.toString().toUtf8();
    return unloaded.length == utf16Length(utf8) && unloaded.digest == textDigest(utf8);
}

} // namespace

// Compares without loading anything. Unloaded slots are settled first, because the general
// comparison at the end knows nothing of lengths and digests.
bool sameSlotValue(const PropertyDescription& property, const QVariant& left, const QVariant& right)
{
    const bool leftUnloaded = isUnloaded(left);
    if (leftUnloaded || isUnloaded(right)) {
        const UnloadedValue& unloaded = *static_cast<const UnloadedValue*>((leftUnloaded ? left : right).constData());
        if (leftUnloaded && isUnloaded(right)) {
            // Two measured texts must agree in length and digest. If either side was not measured
            // they count as the same, as no difference is known.
            return unloaded == *static_cast<const UnloadedValue*>(right.constData());
        }
        // An unloaded value that is not a measured text counts as different from any loaded one,
        // nil included.
        return unloaded.isText() && sameAsUnloadedText(unloaded, leftUnloaded ? right : left);
    }
    if (property.isAttribute()) {
        const auto& attribute = static_cast<const AttributeDescription&>(property);
        if (attribute.attributeType() == AttributeType::URI) {
            const QVariant a = readValue(attribute, left);
            const QVariant b = readValue(attribute, right);
            // Both sides are now in the form callers see, so stored bytes and a QUrl can be
            // compared.
            return a == b && a.isValid() == b.isValid();
        }
    }
    // The validity test keeps an invalid slot equal only to another invalid one, whatever the
    // variant comparison says.
    return left == right && left.isValid() == right.isValid();
}

qint64 utf16Length(QByteArrayView utf8)
{
    qint64 length = 0;
    for (const char byte : utf8) {
        // Continuation bytes have the form 10xxxxxx and are skipped. The 7 bytes of "aé😀" give 1 +
        // 1 + 2 = 4 units, the same as QString::size(). The input must be well-formed UTF-8.
        const auto unit = static_cast<unsigned char>(byte);
        // Each sequence counts once by its lead byte; one of four bytes is a surrogate pair.
        if ((unit & 0xC0) != 0x80) {
            length += unit >= 0xF0 ? 2 : 1;
        }
    }
    return length;
}

quint64 textDigest(QByteArrayView utf8)
{
    // FNV-1a, 64 bits.
    quint64 digest = 0xcbf29ce484222325ULL;
    for (const char byte : utf8) {
        // The cast to unsigned matters: a negative char would spread its sign over the upper bits.
        // The product wraps modulo 2^64, as the hash expects. An empty text yields the starting
        // value.
        digest = (digest ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
    return digest;
}

QByteArray encodeVariant(const QVariant& value)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << value;
    return data;
}

QVariant decodeVariant(const QByteArray& data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    stream >> value;
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

// Accepts exactly two types, ManagedObjectID and ManagedObject*. A variant of another type gives
// an invalid value, just as nil does.
QVariant objectKeyToStorage(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<ManagedObjectID>()) {
        const auto objectID = value.value<ManagedObjectID>();
        return objectID.isNull() ? QVariant() : QVariant(objectID.primaryKey());
    }
    if (value.metaType() == QMetaType::fromType<ManagedObject*>()) {
        const auto* object = value.value<ManagedObject*>();
        return object ? QVariant(object->objectID().primaryKey()) : QVariant();
    }
    return QVariant();
}

namespace {

// Ranks a value for compare: nil 0, numbers 1, text 2, the rest 3. It expects storage forms, so an
// int or a bool would land in the last class.
int storageClass(const QVariant& value)
{
    if (isNil(value)) {
        return 0;
    }
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        return 1;
    case QMetaType::QString:
        return 2;
    default:
        return 3;
    }
}

} // namespace

int compare(const QVariant& left, const QVariant& right)
{
    const int leftClass = storageClass(left);
    const int rightClass = storageClass(right);
    // Values of different classes are never converted to each other: the number 10 sorts before
    // the text "9".
    if (leftClass != rightClass) {
        return leftClass < rightClass ? -1 : 1;
    }
    switch (leftClass) {
    case 0:
        return 0;
    case 1:
        // Two integers are compared as integers, because as doubles 2^53 and 2^53 + 1 would come
        // out equal.
        if (left.metaType().id() == QMetaType::LongLong && right.metaType().id() == QMetaType::LongLong) {
            const qint64 a = left.toLongLong();
            const qint64 b = right.toLongLong();
            return a < b ? -1 : (a > b ? 1 : 0);
        } else {
            const double a = left.toDouble();
            const double b = right.toDouble();
            return a < b ? -1 : (a > b ? 1 : 0);
        }
    case 2: {
        const int result = QString::compare(left.toString(), right.toString(), Qt::CaseSensitive);
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    default: {
        const QByteArray a = left.toByteArray();
        const QByteArray b = right.toByteArray();
        const int result = a.compare(b);
        return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    }
}

QString fold(const QString& text, int options)
{
    // ASCII has nothing to decompose and folds to its lower case: most text takes this way.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar character) { return character.unicode() < 0x80; })) {
        // Lowering gives the same result as case folding for ASCII, so the shortcut cannot
        // disagree with the long way below.
        return options & CaseInsensitive ? text.toLower() : text;
    }
    QString result = text;
    if (options & DiacriticInsensitive) {
        // Decomposition splits a letter from its marks, so that dropping the marks leaves the base
        // letter: "É" becomes "E" plus U+0301, then "E", and "e" after case folding. The
        // compatibility form also unifies variants such as a wide "Ａ" and "A".
        const QString decomposed = result.normalized(QString::NormalizationForm_KD);
        result.clear();
        result.reserve(decomposed.size());
        for (const QChar character : decomposed) {
            const auto category = character.category();
            if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining &&
                category != QChar::Mark_Enclosing) {
                result.append(character);
            }
        }
        // Recomposes what the decomposition split for other reasons, such as Hangul syllables.
        result = result.normalized(QString::NormalizationForm_C);
    }
    if (options & CaseInsensitive) {
        result = result.toCaseFolded();
    }
    return result;
}

QString foldForSearch(const QString& text)
{
    QString folded = fold(text, SearchFolding);
    // isNil takes a null QString for nil, so a null result for a real text is replaced by an empty
    // one. A null text stays null.
    if (folded.isNull() && !text.isNull()) {
        folded = QStringLiteral("");
    }
    return folded;
}

QList<WildcardPiece> wildcardPieces(const QString& pattern, int options)
{
    QList<WildcardPiece> pieces;
    QString literal;
    // Closes the current literal run, if there is one, so adjacent wildcards get no empty literal
    // between them.
    const auto endLiteral = [&] {
        if (!literal.isEmpty()) {
            pieces.append({WildcardPiece::Kind::Literal, fold(literal, options)});
            literal.clear();
        }
    };
    // The pattern "ab*c?" becomes the literal "ab", a run, the literal "c" and a single character.
    for (const QChar character : pattern) {
        if (character == QLatin1Char('*') || character == QLatin1Char('?')) {
            endLiteral();
            pieces.append(
                {character == QLatin1Char('*') ? WildcardPiece::Kind::AnyRun : WildcardPiece::Kind::AnyCharacter,
                 QString()});
        } else {
            literal.append(character);
        }
    }
    // Without this last call, the text after the final wildcard would be lost.
    endLiteral();
    return pieces;
}

namespace {

// Whether a text (already folded) matches the pieces of a pattern, character by code point as
// SQLite's LIKE takes them: the last `*` seen takes one more character each time the rest fails.
bool matchesWildcards(const QString& text, const QList<WildcardPiece>& pieces)
{
    // Both markers lie above 0x10FFFF, the highest code point, so no character of a literal can be
    // mistaken for one.
    constexpr uint AnyRun = 0xFFFFFFFF;
    constexpr uint AnyCharacter = 0xFFFFFFFE;
    std::vector<uint> pattern;
    for (const WildcardPiece& piece : pieces) {
        switch (piece.kind) {
        case WildcardPiece::Kind::AnyRun:
            pattern.push_back(AnyRun);
            break;
        case WildcardPiece::Kind::AnyCharacter:
            pattern.push_back(AnyCharacter);
            break;
        case WildcardPiece::Kind::Literal:
            for (const uint character : piece.text.toUcs4()) {
                pattern.push_back(character);
            }
            break;
        }
    }
    const QList<uint> characters = text.toUcs4();
    std::size_t at = 0;
    std::size_t next = 0;
    std::optional<std::size_t> star;
    std::size_t starAt = 0;
    while (at < std::size_t(characters.size())) {
        if (next < pattern.size() && pattern[next] != AnyRun &&
            (pattern[next] == AnyCharacter || pattern[next] == characters[qsizetype(at)])) {
            ++at;
            ++next;
        } else if (next < pattern.size() && pattern[next] == AnyRun) {
            // Remembers where the star is and lets it take nothing at first; a later star replaces
            // it, as earlier ones need no retry.
            star = next++;
            starAt = at;
        } else if (star) {
            // For "abcb" against "*b", the first "b" matches but leaves text over, so the star
            // grows from "a" to "ab" and then "abc", after which the last "b" ends both.
            next = *star + 1;
            at = ++starAt;
        } else {
            return false;
        }
    }
    // The text is used up, and stars left in the pattern can stand for nothing. Any other
    // remainder means no match, so an empty pattern matches only an empty text.
    while (next < pattern.size() && pattern[next] == AnyRun) {
        ++next;
    }
    return next == pattern.size();
}

} // namespace

bool matchStrings(StringOperator op, int options, const QVariant& left, const QVariant& right)
{
    const bool leftNil = isNil(left);
    const bool rightNil = isNil(right);
    if (op == StringOperator::Equal || op == StringOperator::NotEqual) {
        bool equal;
        if (leftNil || rightNil) {
            equal = leftNil && rightNil;
        } else {
            equal = fold(left.toString(), options) == fold(right.toString(), options);
        }
        // NotEqual is the exact opposite of Equal, so nil differs from "a" and from an empty text,
        // but not from nil.
        return op == StringOperator::Equal ? equal : !equal;
    }
    if (leftNil || rightNil) {
        return false;
    }
    if (op == StringOperator::Like) {
        // The pattern goes in unfolded, since wildcardPieces must find the wildcards before it
        // folds the literals.
        return matchesWildcards(fold(left.toString(), options), wildcardPieces(right.toString(), options));
    }
    // Folding both sides with the same options lets the plain comparisons below serve every
    // option: with both set, "Éa" and "ea" are equal.
    const QString a = fold(left.toString(), options);
    const QString b = fold(right.toString(), options);
    switch (op) {
    case StringOperator::Less:
        return QString::compare(a, b) < 0;
    case StringOperator::LessOrEqual:
        return QString::compare(a, b) <= 0;
    case StringOperator::Greater:
        return QString::compare(a, b) > 0;
    case StringOperator::GreaterOrEqual:
        return QString::compare(a, b) >= 0;
    case StringOperator::Contains:
        return a.contains(b);
    case StringOperator::BeginsWith:
        return a.startsWith(b);
    case StringOperator::EndsWith:
        return a.endsWith(b);
    default:
        return false;
    }
}

} // namespace nvl::StoreValue
