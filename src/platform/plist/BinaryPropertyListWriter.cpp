#include "platform/plist/BinaryPropertyListWriter.h"

#include "platform/plist/BinaryPropertyListDocument.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/plist/PropertyListUID.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace nvl {

namespace {

constexpr qsizetype BufferSize = 1 << 20;

bool isDictionary(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
}

bool isMap(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

bool isArray(const QVariant& value)
{
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList;
}

// Bytes needed for an unsigned number: 1, 2, 4 or 8.
int byteWidth(quint64 number)
{
    return number <= 0xff ? 1 : number <= 0xffff ? 2 : number <= 0xffffffffULL ? 4 : 8;
}

class Writer final {
public:
    explicit Writer(QIODevice& device) : m_device(device) { m_buffer.reserve(BufferSize); }

    Result<void> run(const QVariant& root)
    {
        auto counted = count(root, 0);
        if (!counted) {
            return Unexpected(counted.error());
        }
        // The root, the dictionary keys (each distinct key once), the other objects.
        const quint64 total = *counted + quint64(m_keys.size());
        m_referenceSize = byteWidth(total - 1);
        m_offsets.assign(size_t(total), 0);
        append(QByteArrayLiteral("bplist00"));
        for (qsizetype position = 0; position < m_keys.size(); ++position) {
            m_offsets[size_t(position + 1)] = m_position;
            appendString(m_keys.at(position));
        }
        m_nextIndex = 1 + quint64(m_keys.size());
        writeObject(root, 0);
        const quint64 tableOffset = m_position;
        const int offsetSize = byteWidth(tableOffset);
        for (const quint64 offset : m_offsets) {
            appendNumber(offset, offsetSize);
        }
        QByteArray trailer(6, '\0');
        trailer.append(char(offsetSize));
        trailer.append(char(m_referenceSize));
        append(trailer);
        appendNumber(total, 8);
        appendNumber(0, 8);
        appendNumber(tableOffset, 8);
        return flush();
    }

private:
    // The number of objects of the tree, dictionary keys left out: those are gathered, each
    // distinct key once, and shared by every dictionary that has it (a snapshot's thousands of
    // objects of one kind then write their keys once; snapshot_bench quit-after-edit). Checks
    // every value.
    Result<quint64> count(const QVariant& value, int depth)
    {
        if (depth > PropertyListSerialization::MaximumDepth) {
            return Unexpected(BinaryPropertyListWriter::invalidValueError(QStringLiteral("nesting too deep")));
        }
        if (value.metaType() == QMetaType::fromType<PropertyListUID>()) {
            return 1;
        }
        if (value.metaType() == QMetaType::fromType<BinaryPropertyListDocument::Subtree>()) {
            return countSubtree(value.value<BinaryPropertyListDocument::Subtree>(), depth);
        }
        quint64 total = 1;
        auto add = [&](const QVariant& child) -> Result<void> {
            auto counted = count(child, depth + 1);
            if (!counted) {
                return Unexpected(counted.error());
            }
            total += *counted;
            return ok();
        };
        switch (value.metaType().id()) {
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            Result<void> result = ok();
            forEachEntry(value, [&](const QString& key, const QVariant& child) {
                if (!result) {
                    return;
                }
                if (!m_keyIndexes.contains(key)) {
                    if (key.contains(QChar(0))) {
                        result = Unexpected(BinaryPropertyListWriter::invalidValueError(
                            QStringLiteral("a dictionary key holds a NUL character")));
                        return;
                    }
                    m_keyIndexes.insert(key, quint64(m_keys.size()) + 1);
                    m_keys.append(key);
                }
                result = add(child);
            });
            if (!result) {
                return Unexpected(result.error());
            }
            return total;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            for (const QVariant& child : value.toList()) {
                if (auto added = add(child); !added) {
                    return Unexpected(added.error());
                }
            }
            return total;
        case QMetaType::QString:
            if (value.toString().contains(QChar(0))) {
                return Unexpected(
                    BinaryPropertyListWriter::invalidValueError(QStringLiteral("a string holds a NUL character")));
            }
            return total;
        case QMetaType::QDateTime:
            if (!value.toDateTime().isValid()) {
                return Unexpected(BinaryPropertyListWriter::invalidValueError(QStringLiteral("invalid date")));
            }
            return total;
        case QMetaType::Bool:
        case QMetaType::Short:
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::QByteArray:
            return total;
        default:
            return Unexpected(BinaryPropertyListWriter::invalidValueError(
                QStringLiteral("unsupported value of type %1")
                    .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "null"))));
        }
    }

    // A part of another binary list, as its writer laid it out: each container's members are the
    // next block of indexes, so that the part is read once, in the order writeObject gives its
    // objects their indexes here. Its keys join the distinct keys as its own dictionaries meet them.
    Result<quint64> countSubtree(const BinaryPropertyListDocument::Subtree& subtree, int depth)
    {
        if (!subtree.document) {
            return Unexpected(damagedPartError());
        }
        quint64 next = 0;
        return countSubtreeObject(*subtree.document, subtree.object, depth, next);
    }

    static Error damagedPartError()
    {
        return BinaryPropertyListWriter::invalidValueError(QStringLiteral("a damaged list part"));
    }

    // next: the index the next block of members must start at (0 until the first block).
    Result<quint64> countSubtreeObject(const BinaryPropertyListDocument& document, quint64 index, int depth,
                                       quint64& next)
    {
        if (depth > PropertyListSerialization::MaximumDepth) {
            return Unexpected(BinaryPropertyListWriter::invalidValueError(QStringLiteral("nesting too deep")));
        }
        const auto object = document.object(index);
        if (!object) {
            return Unexpected(damagedPartError());
        }
        const bool dictionary = object->kind == BinaryPropertyListDocument::Kind::Dictionary;
        if (!dictionary && object->kind != BinaryPropertyListDocument::Kind::Array) {
            return 1;
        }
        const quint64 size = object->count;
        const quint64 firstValue = dictionary ? size : 0;
        const auto firstMember = size > 0 ? document.reference(*object, firstValue) : std::optional<quint64>(0);
        if (!firstMember) {
            return Unexpected(damagedPartError());
        }
        if (next == 0) {
            next = *firstMember;
        }
        // Only the layout writeObject gives: the members are the next block, past the container.
        const quint64 first = next;
        if (size > 0 && (first <= index || first > document.objectCount() - size)) {
            return Unexpected(damagedPartError());
        }
        next += size;
        quint64 total = 1;
        for (quint64 position = 0; position < size; ++position) {
            const auto member = document.reference(*object, firstValue + position);
            if (!member || *member != first + position) {
                return Unexpected(damagedPartError());
            }
            if (dictionary) {
                const auto key = document.reference(*object, position);
                if (!key || !registerDocumentKey(document, *key)) {
                    return Unexpected(damagedPartError());
                }
            }
            auto counted = countSubtreeObject(document, *member, depth + 1, next);
            if (!counted) {
                return counted;
            }
            total += *counted;
        }
        return total;
    }

    bool registerDocumentKey(const BinaryPropertyListDocument& document, quint64 keyObject)
    {
        if (documentKey(document, keyObject) != 0) {
            return true;
        }
        const auto key = document.string(keyObject);
        if (!key || key->contains(QChar(0))) {
            return false;
        }
        auto found = m_keyIndexes.constFind(*key);
        if (found == m_keyIndexes.constEnd()) {
            found = m_keyIndexes.insert(*key, quint64(m_keys.size()) + 1);
            m_keys.append(*key);
        }
        if (m_keyDocument == nullptr) {
            m_keyDocument = &document;
        }
        if (m_keyDocument == &document && keyObject < FastKeyObjects) {
            if (keyObject >= m_fastDocumentKeys.size()) {
                m_fastDocumentKeys.resize(size_t(keyObject) + 1, 0);
            }
            m_fastDocumentKeys[size_t(keyObject)] = found.value();
        } else {
            m_documentKeys.insert({&document, keyObject}, found.value());
        }
        return true;
    }

    // The index here of a key object of a document, 0 while it has none.
    quint64 documentKey(const BinaryPropertyListDocument& document, quint64 keyObject) const
    {
        if (m_keyDocument == &document && keyObject < m_fastDocumentKeys.size()) {
            return m_fastDocumentKeys[size_t(keyObject)];
        }
        return m_documentKeys.value({&document, keyObject}, 0);
    }

    // Checked by countSubtree: the members of each container are a block of indexes there too.
    void writeSubtree(const BinaryPropertyListDocument& document, quint64 object, quint64 index)
    {
        m_offsets[size_t(index)] = m_position;
        const BinaryPropertyListDocument::Object found = *document.object(object);
        const bool dictionary = found.kind == BinaryPropertyListDocument::Kind::Dictionary;
        if (!dictionary && found.kind != BinaryPropertyListDocument::Kind::Array) {
            // Scalars and strings are written the same wherever they stand.
            append(document.bytes(found.offset, found.end - found.offset));
            return;
        }
        const quint64 size = found.count;
        const quint64 first = reserve(size);
        appendHeader(dictionary ? 0xd0 : 0xa0, size);
        char* out = grow(qsizetype((dictionary ? 2 : 1) * size) * m_referenceSize);
        if (dictionary) {
            for (quint64 position = 0; position < size; ++position) {
                putNumber(out, documentKey(document, *document.reference(found, position)));
            }
        }
        for (quint64 position = 0; position < size; ++position) {
            putNumber(out, first + position);
        }
        flushIfFull();
        if (size == 0) {
            return;
        }
        const quint64 firstMember = *document.reference(found, dictionary ? size : 0);
        for (quint64 position = 0; position < size; ++position) {
            writeSubtree(document, firstMember + position, first + position);
        }
    }

    // Room for count more bytes at the buffer's end.
    char* grow(qsizetype count)
    {
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + count);
        m_position += quint64(count);
        return m_buffer.data() + at;
    }

    void putNumber(char*& out, quint64 number) const
    {
        for (int position = m_referenceSize - 1; position >= 0; --position) {
            out[position] = char(number & 0xff);
            number >>= 8;
        }
        out += m_referenceSize;
    }

    void flushIfFull()
    {
        if (m_buffer.size() >= BufferSize) {
            (void)flush();
        }
    }

    template <class Function>
    static void forEachEntry(const QVariant& value, Function&& function)
    {
        if (value.metaType().id() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                function(it.key(), it.value());
            }
        } else {
            const QVariantHash hash = value.toHash();
            for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) {
                function(it.key(), it.value());
            }
        }
    }

    // A container's children get the next free indexes as a block when it is written; each is
    // written after it, under the index it was given.
    void writeObject(const QVariant& value, quint64 index)
    {
        if (value.metaType() == QMetaType::fromType<BinaryPropertyListDocument::Subtree>()) {
            const auto subtree = value.value<BinaryPropertyListDocument::Subtree>();
            writeSubtree(*subtree.document, subtree.object, index);
            return;
        }
        m_offsets[size_t(index)] = m_position;
        if (isDictionary(value)) {
            const quint64 size = isMap(value) ? quint64(value.toMap().size()) : quint64(value.toHash().size());
            const quint64 first = reserve(size);
            appendHeader(0xd0, size);
            forEachEntry(value, [&](const QString& key, const QVariant&) {
                appendNumber(m_keyIndexes.value(key), m_referenceSize);
            });
            for (quint64 position = 0; position < size; ++position) {
                appendNumber(first + position, m_referenceSize);
            }
            quint64 position = 0;
            forEachEntry(value, [&](const QString&, const QVariant& child) { writeObject(child, first + position++); });
            return;
        }
        if (isArray(value)) {
            const QVariantList children = value.toList();
            const quint64 first = reserve(quint64(children.size()));
            appendHeader(0xa0, quint64(children.size()));
            for (qsizetype position = 0; position < children.size(); ++position) {
                appendNumber(first + quint64(position), m_referenceSize);
            }
            for (qsizetype position = 0; position < children.size(); ++position) {
                writeObject(children.at(position), first + quint64(position));
            }
            return;
        }
        writeScalar(value);
    }

    void writeScalar(const QVariant& value)
    {
        if (value.metaType() == QMetaType::fromType<PropertyListUID>()) {
            const quint64 number = value.value<PropertyListUID>().value;
            const int width = byteWidth(number);
            appendByte(quint8(0x80 | (width - 1)));
            appendNumber(number, width);
            return;
        }
        switch (value.metaType().id()) {
        case QMetaType::QString:
            appendString(value.toString());
            return;
        case QMetaType::Bool:
            appendByte(value.toBool() ? 0x09 : 0x08);
            return;
        case QMetaType::UShort:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
            if (const quint64 number = value.toULongLong(); number > quint64(std::numeric_limits<qint64>::max())) {
                // Above the signed range: a 16-byte integer whose upper half is zero.
                appendByte(0x14);
                appendNumber(0, 8);
                appendNumber(number, 8);
                return;
            }
            appendInteger(value.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            appendByte(0x23);
            appendDouble(value.toDouble());
            return;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            appendHeader(0x40, quint64(bytes.size()));
            append(bytes);
            return;
        }
        case QMetaType::QDateTime:
            appendByte(0x33);
            appendDouble(double(PropertyListSerialization::referenceDate().msecsTo(value.toDateTime())) / 1000.0);
            return;
        default:
            appendInteger(value.toLongLong());
            return;
        }
    }

    quint64 reserve(quint64 count)
    {
        const quint64 first = m_nextIndex;
        m_nextIndex += count;
        return first;
    }

    void appendString(const QString& text)
    {
        const bool ascii =
            std::all_of(text.cbegin(), text.cend(), [](QChar character) { return character.unicode() < 0x80; });
        const qsizetype length = text.size();
        appendHeader(ascii ? 0x50 : 0x60, quint64(length));
        // Straight into the buffer.
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + (ascii ? length : length * 2));
        char* out = m_buffer.data() + at;
        if (ascii) {
            const ushort* units = text.utf16();
            for (qsizetype position = 0; position < length; ++position) {
                out[position] = char(units[position]);
            }
        } else {
            qToBigEndian<quint16>(text.utf16(), length, out);
        }
        m_position += quint64(m_buffer.size() - at);
        if (m_buffer.size() >= BufferSize) {
            (void)flush();
        }
    }

    void appendInteger(qint64 number)
    {
        if (number < 0) {
            appendByte(0x13);
            appendNumber(quint64(number), 8);
            return;
        }
        const int width = byteWidth(quint64(number));
        appendByte(quint8(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3)));
        appendNumber(quint64(number), width);
    }

    // A marker with a count: in its low nibble below 15, else as an integer object after it.
    void appendHeader(quint8 marker, quint64 count)
    {
        if (count < 15) {
            appendByte(quint8(marker | count));
            return;
        }
        appendByte(quint8(marker | 0x0f));
        appendInteger(qint64(count));
    }

    void appendDouble(double number)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        appendNumber(bits, 8);
    }

    void appendNumber(quint64 number, int width)
    {
        char bytes[8];
        for (int position = width - 1; position >= 0; --position) {
            bytes[position] = char(number & 0xff);
            number >>= 8;
        }
        append(QByteArrayView(bytes, width));
    }

    void appendByte(quint8 byte) { append(QByteArrayView(reinterpret_cast<const char*>(&byte), 1)); }

    void append(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        m_position += quint64(bytes.size());
        if (m_buffer.size() >= BufferSize) {
            (void)flush();
        }
    }

    Result<void> flush()
    {
        if (!m_failed && !m_buffer.isEmpty() && m_device.write(m_buffer) != m_buffer.size()) {
            m_failed = true;
        }
        m_buffer.clear();
        if (m_failed) {
            return Unexpected(Error(ErrorDomain::Cocoa, CocoaError::FileWriteUnknown, m_device.errorString()));
        }
        return ok();
    }

    QIODevice& m_device;
    // The distinct dictionary keys in the order met, and the index of each (1, 2, ...: right after
    // the root).
    QList<QString> m_keys;
    QHash<QString, quint64> m_keyIndexes;
    // The keys of other lists' parts: their key objects' indexes there, by list.
    QHash<std::pair<const void*, quint64>, quint64> m_documentKeys;
    // The same for the first document's first key objects (where its writer put all its keys).
    static constexpr quint64 FastKeyObjects = 1 << 16;
    const BinaryPropertyListDocument* m_keyDocument = nullptr;
    std::vector<quint64> m_fastDocumentKeys;
    QByteArray m_buffer;
    std::vector<quint64> m_offsets;
    quint64 m_position = 0;
    quint64 m_nextIndex = 0;
    int m_referenceSize = 1;
    bool m_failed = false;
};

} // namespace

Error BinaryPropertyListWriter::invalidValueError(const QString& reason)
{
    Error error(ErrorDomain::Cocoa, CocoaError::PropertyListWriteInvalid,
                QCoreApplication::translate("PropertyListSerialization",
                                            "The data couldn’t be written because it isn’t in the correct format."));
    error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
    return error;
}

Result<void> BinaryPropertyListWriter::write(const QVariant& propertyList, QIODevice& device)
{
    return Writer(device).run(propertyList);
}

Result<QByteArray> BinaryPropertyListWriter::data(const QVariant& propertyList)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (auto written = write(propertyList, buffer); !written) {
        return Unexpected(written.error());
    }
    buffer.close();
    return bytes;
}

} // namespace nvl
