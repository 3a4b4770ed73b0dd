/*
 * Reads and writes property lists as QVariant trees in binary and XML form. Reading checks the
 * size, scans the raw bytes for structure that libplist must not be given, lets libplist parse
 * them, and then copies its node tree into Qt values. The scan has to precede the parse, because
 * by the time a node tree exists libplist has already recursed and expanded shared objects. Binary
 * writing is left to BinaryPropertyListWriter, while XML writing builds a libplist tree and
 * serializes that. Dates and integers above the signed range pass through tiny one-object binary
 * lists in both directions.
 */
#include "platform/plist/PropertyListSerialization.h"

#include "platform/plist/BinaryPropertyListDocument.h"
#include "platform/plist/BinaryPropertyListWriter.h"
#include "platform/plist/PlistHandles.h"
#include "platform/plist/PropertyListUID.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace nvl {

namespace {

constexpr char BinaryMagic[] = "bplist00";
// Leaves out the terminating NUL of the array.
constexpr qsizetype BinaryMagicLength = 8;
constexpr qsizetype BinaryTrailerLength = 32;
// The high nibble 3 is the date type, and the low nibble 3 means 2^3 = 8 bytes of content.
constexpr quint8 BinaryDateMarker = 0x33;
// The high nibble 1 is the integer type, and the low nibble 4 means 2^4 = 16 bytes of content.
constexpr quint8 BinarySixteenByteIntegerMarker = 0x14;

// Dates beyond this many seconds from 2001 are not representable as milliseconds in a QDateTime
// without overflow; no real document holds them.
constexpr double MaximumDateSeconds = 1.0e14;

// Uses the error of BinaryPropertyListDocument, so callers see one kind of read error whichever
// code found the problem.
Error readError(const QString& reason)
{
    return BinaryPropertyListDocument::corruptDataError(reason);
}

// Uses the writer's error for the same reason; writePropertyList tells value errors from file
// errors by their code.
Error writeError(const QString& reason)
{
    return BinaryPropertyListWriter::invalidValueError(reason);
}

Error tooLargeError(qint64 maximumSize)
{
    return Error(ErrorDomain::Cocoa, CocoaError::FileReadTooLarge,
                 QCoreApplication::translate("PropertyListSerialization", "The property list is larger than %1 bytes.")
                     .arg(maximumSize));
}

QByteArray serializeBinary(plist_t node)
{
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // The buffer belongs to libplist's malloc, and the returned QByteArray is a copy, so the owner
    // may free it on return. A null buffer gives an empty array.
    plist::CharPtr owner(bytes);
    if (!bytes)
        return {};
    return QByteArray(bytes, qsizetype(length));
}

// A binary plist whose only object, at offset 8, is the given object bytes.
QByteArray loneObjectBinary(const QByteArray& object)
{
    // For a 9-byte date object the list has 8 + 9 + 1 + 32 = 50 bytes, with the offset table at
    // 17. That position is stored in a single trailer byte, so the object may be at most 247 bytes
    // long.
    QByteArray bytes(BinaryMagic, BinaryMagicLength);
    bytes += object;
    bytes += char(BinaryMagicLength); // offset table: one 1-byte entry
    QByteArray trailer(BinaryTrailerLength, '\0');
    trailer[6] = 1;                       // offset size
    trailer[7] = 1;                       // object reference size
    trailer[15] = 1;                      // object count
    trailer[31] = char(bytes.size() - 1); // offset table position; top object is 0
    return bytes + trailer;
}

// The object bytes of a binary plist whose top object is a lone scalar node, as plist_to_bin writes it.
QByteArray loneObjectBytes(plist_t node)
{
    // The copy is detached from the parent container, so NodePtr may free it while the original
    // stays in its tree.
    plist::NodePtr copy(plist_copy(node));
    const QByteArray bytes = serializeBinary(copy.get());
    // Header, one object byte and trailer make 41 bytes at the least. Callers read the empty
    // result as "not the kind of node asked for".
    if (bytes.size() < BinaryMagicLength + 1 + BinaryTrailerLength)
        return {};
    // The slice still ends with the offset table, which is why callers test the marker and a
    // minimum length, not an exact one.
    return bytes.mid(BinaryMagicLength, bytes.size() - BinaryMagicLength - BinaryTrailerLength);
}

// libplist keeps a date's seconds as a 64-bit value internally but answers only 32 bits through its
// accessor; its binary writer writes the full value, so read the date back out of that.
std::optional<double> dateSecondsOfNode(plist_t node)
{
    const QByteArray object = loneObjectBytes(node);
    // One marker byte and eight bytes of a big-endian double.
    if (object.size() < 9 || quint8(object.at(0)) != BinaryDateMarker)
        return std::nullopt;
    const quint64 bits = qFromBigEndian<quint64>(object.constData() + 1);
    double seconds = 0;
    // Copies the bit pattern instead of converting the number: 0x3FF0000000000000 becomes 1.0.
    std::memcpy(&seconds, &bits, sizeof seconds);
    return seconds;
}

// The reverse: libplist's binary reader keeps the full value, so a date node is parsed from a
// one-object binary plist of our own.
plist::NodePtr newDateNode(double seconds)
{
    quint64 bits = 0;
    std::memcpy(&bits, &seconds, sizeof bits);
    QByteArray object(9, '\0');
    object[0] = char(BinaryDateMarker);
    qToBigEndian(bits, object.data() + 1);
    const QByteArray bytes = loneObjectBinary(object);
    plist_t node = nullptr;
    // If parsing fails the node stays null and the returned pointer is empty, so callers must test
    // it.
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    return plist::NodePtr(node);
}

// libplist stores every integer as 64 bits plus a flag telling 16-byte (unsigned above the signed
// range) from 8-byte (signed) integers; only the binary writer shows the flag.
bool isUnsignedAboveSignedRange(plist_t node)
{
    const QByteArray object = loneObjectBytes(node);
    // If the node could not be serialized, the answer is false and the caller treats the value as
    // signed.
    return !object.isEmpty() && quint8(object.at(0)) == BinarySixteenByteIntegerMarker;
}

// Builds a 16-byte integer whose upper eight bytes are zero, so the value starts at byte 9, after
// the marker and the zeros. plist_new_uint would not set the flag, and 2^63 would read back as a
// negative number.
plist::NodePtr newLargeUnsignedNode(quint64 value)
{
    QByteArray object(17, '\0');
    object[0] = char(BinarySixteenByteIntegerMarker);
    qToBigEndian(value, object.data() + 9);
    const QByteArray bytes = loneObjectBinary(object);
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    return plist::NodePtr(node);
}

// Does no bounds check: callers must have made sure that width bytes exist at position. A width
// above 8 would shift the leading bytes out. The bytes 01 02 give 1 * 256 + 2 = 258.
quint64 readBigEndian(const uchar* bytes, quint64 position, unsigned width)
{
    quint64 value = 0;
    for (unsigned index = 0; index < width; ++index)
        value = (value << 8) | bytes[position + index];
    return value;
}

// The marker of a binary plist object: its type (the high nibble), its count (of characters, bytes or
// references) and where its content starts. None when the header runs past end.
struct BinaryObjectHeader {
    uchar type = 0;
    // For types without a length, such as numbers, this is just the low nibble of the marker.
    quint64 count = 0;
    // Counted from the start of the file, not from the object.
    quint64 contentOffset = 0;
};

std::optional<BinaryObjectHeader> binaryObjectHeader(const uchar* bytes, quint64 offset, quint64 end)
{
    if (offset >= end)
        return std::nullopt;
    // A marker of 0x53 gives type 5, count 3 and content at the next byte.
    BinaryObjectHeader header{uchar(bytes[offset] >> 4), quint64(bytes[offset] & 0x0F), offset + 1};
    // A low nibble of 15 says that the real count follows as an integer object. For 5F 10 20 the
    // second byte gives a width of 1 << 0 = 1, so the count is 32 and the content starts three
    // bytes after the marker.
    if (header.count == 0x0F) {
        const quint64 position = header.contentOffset;
        if (position >= end || (bytes[position] >> 4) != 0x1)
            return std::nullopt;
        const unsigned width = 1u << (bytes[position] & 0x0F);
        // Checked before the count is read, so the bytes are known to lie before end, and
        // contentOffset is never larger than end in a returned header.
        if (width > 8 || position + 1 + width > end)
            return std::nullopt;
        header.count = readBigEndian(bytes, position + 1, width);
        header.contentOffset = position + 1 + width;
    }
    return header;
}

// libplist 2.2 keeps a UTF-16 dictionary key as UTF-8 with its length, and reading the key back asserts that
// the length equals strlen(): a key holding U+0000 aborts the process (an ASCII one is silently cut short).
// libplist answers no key's stored length, so the key is checked here, in the file's own bytes: a string
// without NUL characters.
std::optional<QString> dictionaryKeyProblem(const uchar* bytes, quint64 offset, quint64 end)
{
    const std::optional<BinaryObjectHeader> header = binaryObjectHeader(bytes, offset, end);
    // Type 5 is an ASCII string and type 6 a UTF-16 one.
    if (!header || (header->type != 0x5 && header->type != 0x6))
        return QStringLiteral("a dictionary key is not a string");
    const quint64 unitSize = header->type == 0x6 ? 2 : 1;
    // Dividing the space left avoids the overflow that count * unitSize could have with a huge
    // count. The subtraction cannot go below zero, since a returned header has its content offset
    // at or before end.
    if (header->count > (end - header->contentOffset) / unitSize)
        return QStringLiteral("a dictionary key runs past the objects");
    for (quint64 index = 0; index < header->count; ++index) {
        const quint64 position = header->contentOffset + index * unitSize;
        // In UTF-16 both bytes must be zero: "A" is stored as 00 41, and its zero high byte is no
        // NUL character.
        if (bytes[position] == 0 && (unitSize == 1 || bytes[position + 1] == 0))
            return QStringLiteral("a dictionary key holds a NUL character");
    }
    return std::nullopt;
}

// libplist 2.2 parses a binary plist recursively and copies an object once per reference to it, so deep
// nesting overflows the stack and a small file of shared references expands without bound. The object
// graph is checked first: an iterative walk over the object headers that measures the longest chain of
// containers and the number of objects the tree will hold once references are expanded.
std::optional<QString> binaryStructureProblem(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    // With at least 40 bytes present, the subtraction below cannot wrap and the fixed trailer
    // reads stay inside the data.
    if (size < quint64(BinaryMagicLength + BinaryTrailerLength))
        return QStringLiteral("truncated binary property list");
    const quint64 trailer = size - BinaryTrailerLength;
    const unsigned offsetSize = bytes[trailer + 6];
    const unsigned referenceSize = bytes[trailer + 7];
    const quint64 objectCount = qFromBigEndian<quint64>(bytes + trailer + 8);
    const quint64 topObject = qFromBigEndian<quint64>(bytes + trailer + 16);
    const quint64 tableOffset = qFromBigEndian<quint64>(bytes + trailer + 24);
    // Everything below relies on these tests. The offset table ends at or before the trailer,
    // object indexes below objectCount have a table entry, and no width exceeds the eight bytes
    // readBigEndian can hold. The division avoids overflow, and it also limits objectCount to the
    // file's size, so the lists allocated below cannot outgrow the file by more than a constant
    // factor.
    if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8 || objectCount == 0 ||
        topObject >= objectCount || tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize)
        return QStringLiteral("malformed binary property list trailer");

    auto readUnsigned = [&](quint64 position, unsigned width) { return readBigEndian(bytes, position, width); };
    // The references of a container object; none for scalars and for headers libplist will refuse anyway.
    struct Children {
        quint64 first = 0;
        quint64 count = 0;
        // The leading references that are dictionary keys.
        quint64 keys = 0;
    };
    // Answers the range of references that an object holds, having checked that the whole range
    // lies before the offset table. The walk can then read each of them without another bounds
    // check.
    auto childrenOf = [&](quint64 object) -> Children {
        const quint64 offset = readUnsigned(tableOffset + object * offsetSize, offsetSize);
        const std::optional<BinaryObjectHeader> header = binaryObjectHeader(bytes, offset, tableOffset);
        // The types are array (A), set (C) and dictionary (D).
        if (!header || (header->type != 0xA && header->type != 0xC && header->type != 0xD))
            return {};
        quint64 count = header->count;
        // A dictionary lists all its key references first and then its value references, so three
        // entries make six references, of which the first three are keys. The test before the
        // doubling keeps it from wrapping.
        if (header->type == 0xD) {
            if (count > (std::numeric_limits<quint64>::max() >> 1))
                return {};
            count *= 2;
        }
        if (count > (tableOffset - header->contentOffset) / referenceSize)
            return {};
        return {header->contentOffset, count, header->type == 0xD ? header->count : 0};
    };
    // Dictionaries often share key objects, and each key is scanned once however many refer to it.
    // Skipping a key seen before loses nothing, since a problem found the first time has already
    // ended the walk.
    QList<bool> keyChecked(qsizetype(objectCount), false);
    auto keyProblem = [&](quint64 object) -> std::optional<QString> {
        if (keyChecked[qsizetype(object)])
            return std::nullopt;
        keyChecked[qsizetype(object)] = true;
        return dictionaryKeyProblem(bytes, readUnsigned(tableOffset + object * offsetSize, offsetSize), tableOffset);
    };

    constexpr quint64 MaximumExpandedObjects = 4'000'000;
    // InProgress means that the object is on the stack, and Done that its entry in expanded is
    // final.
    enum : quint8 { Unvisited, InProgress, Done };
    QList<quint8> state(qsizetype(objectCount), Unvisited);
    // The number of nodes an object becomes when each reference is copied, itself included. An
    // array holding a scalar twice counts 3, and an array holding that array twice counts 1 + 3 +
    // 3 = 7. Thirty such levels would exceed a billion nodes from a tiny file.
    QList<quint64> expanded(qsizetype(objectCount), 0);
    struct Frame {
        quint64 object;
        Children children;
        // Position of the next reference to follow, so that the walk can resume here after a child
        // is finished.
        quint64 next;
        // Starts at 1 for the object itself and grows as its children are finished.
        quint64 total;
    };
    QList<Frame> stack;
    stack.append({topObject, childrenOf(topObject), 0, 1});
    state[qsizetype(topObject)] = InProgress;
    while (!stack.isEmpty()) {
        // This points into the stack's storage, which append and removeLast may change. It is
        // therefore not used after the append below, and its values are copied out before the
        // frame is removed.
        Frame& frame = stack.last();
        if (frame.next < frame.children.count) {
            const quint64 child = readUnsigned(frame.children.first + frame.next * referenceSize, referenceSize);
            ++frame.next;
            if (child >= objectCount)
                return QStringLiteral("object reference out of range");
            // next has already been advanced, so it counts from one here: with two keys, the
            // values 1 and 2 are keys and 3 is the first value.
            if (frame.next <= frame.children.keys) {
                if (std::optional<QString> problem = keyProblem(child))
                    return problem;
            }
            const quint8 childState = state[qsizetype(child)];
            // The child is on the stack and thus an ancestor of the current object, or the object
            // itself.
            if (childState == InProgress)
                return QStringLiteral("objects refer to each other in a cycle");
            if (childState == Done) {
                // A finished child adds its stored count without being walked again, so the work
                // grows with the number of references and not with the expanded size. Testing the
                // limit after each addition keeps the sums small enough never to overflow.
                frame.total += expanded[qsizetype(child)];
                if (frame.total > MaximumExpandedObjects)
                    return QStringLiteral("too many objects");
                continue;
            }
            if (stack.size() >= PropertyListSerialization::MaximumDepth)
                return QStringLiteral("nesting too deep");
            state[qsizetype(child)] = InProgress;
            stack.append({child, childrenOf(child), 0, 1});
            continue;
        }
        const quint64 object = frame.object;
        const quint64 total = frame.total;
        state[qsizetype(object)] = Done;
        expanded[qsizetype(object)] = total;
        stack.removeLast();
        // Passes the finished count up to the parent; the top object has none, and the loop then
        // ends.
        if (!stack.isEmpty()) {
            stack.last().total += total;
            if (stack.last().total > MaximumExpandedObjects)
                return QStringLiteral("too many objects");
        }
    }
    return std::nullopt;
}

// libplist's XML reader recurses once per nested array or dictionary: measure the nesting first.
// Comments and CDATA sections are skipped; anything else that could hide a "<" is no valid plist.
std::optional<QString> xmlStructureProblem(const QByteArray& data)
{
    int depth = 0;
    qsizetype position = 0;
    const qsizetype size = data.size();
    // Tests the length before comparing, so a tag cut off by the end of the data does not match
    // and nothing is read past it.
    auto startsAt = [&](qsizetype at, const char* text) {
        const qsizetype length = qsizetype(std::strlen(text));
        return at + length <= size && std::memcmp(data.constData() + at, text, size_t(length)) == 0;
    };
    // Keeps longer names such as "arrays" or "dictionary" from counting as containers.
    auto isNameEnd = [&](qsizetype at) {
        if (at >= size)
            return true;
        const char character = data.at(at);
        return character == '>' || character == '/' || character == ' ' || character == '\t' || character == '\n' ||
               character == '\r';
    };
    while ((position = data.indexOf('<', position)) >= 0) {
        if (startsAt(position, "<!--")) {
            // The search starts after the opening four characters, so that their dashes cannot
            // serve as part of the closing mark.
            const qsizetype end = data.indexOf("-->", position + 4);
            // Unfinished markup ends the scan without a problem, which leaves the verdict to
            // libplist's parser. The same holds for the other early exits.
            if (end < 0)
                break;
            position = end + 3;
            continue;
        }
        if (startsAt(position, "<![CDATA[")) {
            const qsizetype end = data.indexOf("]]>", position + 9);
            if (end < 0)
                break;
            position = end + 3;
            continue;
        }
        const bool closing = startsAt(position, "</");
        const qsizetype nameStart = position + (closing ? 2 : 1);
        const bool container = (startsAt(nameStart, "array") && isNameEnd(nameStart + 5)) ||
                               (startsAt(nameStart, "dict") && isNameEnd(nameStart + 4));
        const qsizetype tagEnd = data.indexOf('>', position);
        if (tagEnd < 0)
            break;
        // A self-closing <array/> has no closing tag to bring the depth down again, so it must not
        // raise it. The test for the slash comes first for that reason, and the increment is
        // skipped when it matches.
        if (container) {
            if (closing) {
                --depth;
            } else if (data.at(tagEnd - 1) != '/' && ++depth > PropertyListSerialization::MaximumDepth) {
                return QStringLiteral("nesting too deep");
            }
        }
        position = tagEnd + 1;
    }
    return std::nullopt;
}

// Copies a node and its children into Qt values. The node is borrowed and stays owned by its tree,
// and the result holds no pointers into that tree.
[[nodiscard]] Result<QVariant> variantFromNode(plist_t node, int depth)
{
    if (depth > PropertyListSerialization::MaximumDepth)
        return Unexpected(readError(QStringLiteral("nesting too deep")));
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Small values need no look at the flag, which saves serializing the node. Above the
        // signed range the same 64 bits have two meanings: all ones is -1 in an 8-byte integer and
        // 18446744073709551615 in a 16-byte one.
        if (value <= uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(value));
        if (isUnsignedAboveSignedRange(node))
            return QVariant(quint64(value));
        return QVariant(qint64(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, qsizetype(length)));
    }
    case PLIST_DATE: {
        const std::optional<double> seconds = dateSecondsOfNode(node);
        // The finite test and the bound must precede llround, whose result is unspecified for
        // values it cannot represent.
        if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > MaximumDateSeconds)
            return Unexpected(readError(QStringLiteral("invalid date")));
        // Rounds to the nearest millisecond: 12.3456 seconds become 12346.
        const qint64 milliseconds = qint64(std::llround(*seconds * 1000.0));
        return QVariant(PropertyListSerialization::referenceDate().addMSecs(milliseconds));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return QVariant::fromValue(PropertyListUID{value});
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        list.reserve(qsizetype(count));
        for (uint32_t index = 0; index < count; ++index) {
            Result<QVariant> item = variantFromNode(plist_array_get_item(node, index), depth + 1);
            if (!item)
                return item;
            list.append(std::move(*item));
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter rawIterator = nullptr;
        plist_dict_new_iter(node, &rawIterator);
        // Frees the iterator on each way out, including the return on a failed item.
        plist::IteratorPtr iterator(rawIterator);
        while (true) {
            char* rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, rawIterator, &rawKey, &value);
            // The key is a fresh allocation at each step and is freed here, whereas the value
            // still belongs to the dictionary. A step without a value marks the end.
            plist::CharPtr key(rawKey);
            if (!value)
                break;
            Result<QVariant> item = variantFromNode(value, depth + 1);
            if (!item)
                return item;
            map.insert(QString::fromUtf8(rawKey ? rawKey : ""), std::move(*item));
        }
        // XML has no UID element: the platform writes {"CF$UID": n} and reads it back as a UID.
        if (map.size() == 1) {
            // Applies to binary input as well. A negative or non-integer value under this key
            // leaves the dictionary as it is.
            const QVariant number = map.value(QStringLiteral("CF$UID"));
            if (number.metaType().id() == QMetaType::LongLong && number.toLongLong() >= 0)
                return QVariant::fromValue(PropertyListUID{quint64(number.toLongLong())});
        }
        return QVariant(map);
    }
    case PLIST_NONE:
        break;
    }
    return Unexpected(readError(QStringLiteral("unknown object type")));
}

// Declared early because dictionaryNode and nodeFromVariant call each other.
[[nodiscard]] Result<plist::NodePtr> nodeFromVariant(const QVariant& value, PropertyListFormat format, int depth);

// Serves both QVariantMap and QVariantHash. A map is written in key order, a hash in its own
// unspecified order. On an error the unfinished dictionary is freed together with the items
// already linked into it.
[[nodiscard]] Result<plist::NodePtr> dictionaryNode(const auto& map, PropertyListFormat format, int depth)
{
    plist::NodePtr dictionary(plist_new_dict());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.key().contains(QChar(0)))
            return Unexpected(writeError(QStringLiteral("a dictionary key holds a NUL character")));
        Result<plist::NodePtr> item = nodeFromVariant(it.value(), format, depth + 1);
        if (!item)
            return item;
        // The dictionary takes ownership of the item.
        plist_dict_set_item(dictionary.get(), it.key().toUtf8().constData(), item->release());
    }
    return dictionary;
}

// Builds a node that the caller owns and that is not yet linked anywhere. Once it is put into a
// container it must be released, or it would be freed twice.
[[nodiscard]] Result<plist::NodePtr> nodeFromVariant(const QVariant& value, PropertyListFormat format, int depth)
{
    if (depth > PropertyListSerialization::MaximumDepth)
        return Unexpected(writeError(QStringLiteral("nesting too deep")));
    // Tested ahead of the switch because a custom type's id is assigned at run time and cannot be
    // a case label.
    if (value.metaType() == QMetaType::fromType<PropertyListUID>())
        return plist::NodePtr(plist_new_uid(value.value<PropertyListUID>().value));

    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
        return dictionaryNode(value.toMap(), format, depth);
    case QMetaType::QVariantHash:
        return dictionaryNode(value.toHash(), format, depth);
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist::NodePtr array(plist_new_array());
        // toList() also turns a QStringList into a list of string variants, so one loop serves
        // both types.
        const QVariantList list = value.toList();
        for (const QVariant& element : list) {
            Result<plist::NodePtr> item = nodeFromVariant(element, format, depth + 1);
            if (!item)
                return item;
            plist_array_append_item(array.get(), item->release());
        }
        return array;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        // libplist takes C strings; a NUL would silently cut the text short.
        if (text.contains(QChar(0)))
            return Unexpected(writeError(QStringLiteral("a string holds a NUL character")));
        return plist::NodePtr(plist_new_string(text.toUtf8().constData()));
    }
    case QMetaType::Bool:
        return plist::NodePtr(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        // The cast keeps the bit pattern, so -1 is passed as all ones. Without the 16-byte flag,
        // libplist treats it as signed again.
        return plist::NodePtr(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        const quint64 number = value.toULongLong();
        // plist_new_uint would lose the distinction from negative numbers above this limit, so
        // such values take the 16-byte form.
        if (number > quint64(std::numeric_limits<qint64>::max())) {
            plist::NodePtr node = newLargeUnsignedNode(number);
            if (!node)
                return Unexpected(writeError(QStringLiteral("integer out of range")));
            return node;
        }
        return plist::NodePtr(plist_new_uint(number));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return plist::NodePtr(plist_new_real(value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist::NodePtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return Unexpected(writeError(QStringLiteral("invalid date")));
        // For XML, -1500 milliseconds become floor(-1.5) * 1000 = -2000, where cutting towards
        // 2001 would give -1000. Dates after 2001 come out the same either way: 1500 gives 1000.
        // Other formats keep the milliseconds.
        qint64 milliseconds = PropertyListSerialization::referenceDate().msecsTo(date);
        // XML dates hold whole seconds; libplist would cut towards 2001, so round down here.
        if (format == PropertyListFormat::XML)
            milliseconds = qint64(std::floor(double(milliseconds) / 1000.0)) * 1000;
        plist::NodePtr node = newDateNode(double(milliseconds) / 1000.0);
        if (!node)
            return Unexpected(writeError(QStringLiteral("date out of range")));
        return node;
    }
    default:
        break;
    }
    // Null variants end up here as well, since a property list has no nil. Their type has no name,
    // hence the substitute text.
    return Unexpected(
        writeError(QStringLiteral("unsupported value of type %1")
                       .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "null"))));
}

} // namespace

QDateTime PropertyListSerialization::referenceDate()
{
    // Dates in property lists count seconds from this moment, so both directions of the conversion
    // must use it.
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

Result<QVariant> PropertyListSerialization::propertyListWithData(const QByteArray& data, PropertyListFormat* format,
                                                                 qint64 maximumSize)
{
    // libplist takes 32-bit lengths, so the cap never exceeds that range, whatever the caller asks
    // for. The casts to uint32_t below therefore lose nothing.
    const qint64 cap = qMin<qint64>(maximumSize, std::numeric_limits<uint32_t>::max());
    if (data.size() > cap)
        return Unexpected(tooLargeError(cap));
    if (data.isEmpty())
        return Unexpected(readError(QStringLiteral("no data")));

    // Data without this prefix is treated as XML, and anything that is neither fails in the XML
    // parser.
    const bool binary = data.startsWith(QByteArrayLiteral("bplist00"));
    if (const std::optional<QString> problem = binary ? binaryStructureProblem(data) : xmlStructureProblem(data))
        return Unexpected(readError(*problem));
    plist_t raw = nullptr;
    if (binary)
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    else
        plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    // Takes ownership at once, so the tree is freed on all returns below. A failed parse is
    // recognized by the null root.
    plist::NodePtr root(raw);
    if (!root)
        return Unexpected(readError(binary ? QStringLiteral("malformed binary property list")
                                           : QStringLiteral("malformed XML property list")));
    Result<QVariant> value = variantFromNode(root.get(), 0);
    // Set on success only; after a failure the caller's variable keeps its old value.
    if (value && format)
        *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
    return value;
}

Result<QVariant> PropertyListSerialization::propertyListWithContentsOfFile(const QString& path,
                                                                           PropertyListFormat* format,
                                                                           qint64 maximumSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing file gets its own code. One that exists but cannot be opened, for instance for
        // lack of permission, is reported as an unknown read error.
        const int code = file.error() == QFileDevice::OpenError && !file.exists() ? CocoaError::FileNoSuchFile
                                                                                  : CocoaError::FileReadUnknown;
        Error error(ErrorDomain::Cocoa, code, file.errorString());
        error.setUserInfoValue(ErrorKey::FilePath, path);
        return Unexpected(error);
    }
    // Read one byte past the cap so that an oversized file is told apart from one of exactly the cap.
    const QByteArray data = file.read(maximumSize + 1);
    if (data.size() > maximumSize)
        return Unexpected(tooLargeError(maximumSize).setUserInfoValue(ErrorKey::FilePath, path));
    // The size is checked again there, this time against the 32-bit limit too.
    return propertyListWithData(data, format, maximumSize);
}

Result<QByteArray> PropertyListSerialization::dataWithPropertyList(const QVariant& propertyList,
                                                                   PropertyListFormat format)
{
    if (format == PropertyListFormat::Binary) {
        return BinaryPropertyListWriter::data(propertyList);
    }
    // The tree is complete before any serialization, so an unsupported value deep inside fails
    // with its own reason and no partial output.
    Result<plist::NodePtr> root = nodeFromVariant(propertyList, format, 0);
    if (!root)
        return Unexpected(root.error());
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == PropertyListFormat::Binary)
        plist_to_bin(root->get(), &bytes, &length);
    else
        plist_to_xml(root->get(), &bytes, &length);
    // The result below is a copy, so libplist's buffer can be freed on return.
    plist::CharPtr owner(bytes);
    if (!bytes)
        return Unexpected(writeError(QStringLiteral("serialization failed")));
    return QByteArray(bytes, qsizetype(length));
}

Result<void> PropertyListSerialization::writePropertyList(const QVariant& propertyList, const QString& path,
                                                          PropertyListFormat format)
{
    // Reads the file's current error text, so it must be called before another operation on the
    // file replaces it.
    auto failed = [&path](QSaveFile& file) {
        Error error(ErrorDomain::Cocoa, CocoaError::FileWriteUnknown, file.errorString());
        error.setUserInfoValue(ErrorKey::FilePath, path);
        return Unexpected(error);
    };
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure before
    // that leaves an existing file at path untouched.
    QSaveFile file(path);
    if (format == PropertyListFormat::Binary) {
        // Streamed: a large list is never held twice in memory.
        if (!file.open(QIODevice::WriteOnly)) {
            return failed(file);
        }
        if (auto written = BinaryPropertyListWriter::write(propertyList, file); !written) {
            // Discards what was streamed so far. A value the format cannot hold is then reported
            // with the writer's own reason, and any other failure as a file error with the path.
            file.cancelWriting();
            if (written.error().code() == CocoaError::PropertyListWriteInvalid) {
                return Unexpected(written.error());
            }
            return failed(file);
        }
        return file.commit() ? ok() : failed(file);
    }
    // Serialized in full before the file is opened, so a value that cannot be written fails
    // without touching the disk.
    Result<QByteArray> data = dataWithPropertyList(propertyList, format);
    if (!data)
        return Unexpected(data.error());
    // The order of the tests matters: a failed open or a short write skips the commit, so a
    // truncated list never replaces the old file.
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        return failed(file);
    }
    return ok();
}

} // namespace nvl
