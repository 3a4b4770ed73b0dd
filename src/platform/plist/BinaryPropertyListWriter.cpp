#include "platform/plist/BinaryPropertyListWriter.h"

#include "platform/plist/BinaryPropertyListDocument.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/plist/PropertyListUID.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDevice>
#include <QHash>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/sendfile.h>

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

quint64 readNumber(const uchar* at, int width)
{
    return BinaryPropertyListDocument::bigEndianNumber(at, width);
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
        // In blocks straight into the buffer: a snapshot has millions of offsets.
        constexpr size_t OffsetsPerBlock = 1 << 16;
        for (size_t done = 0; done < m_offsets.size(); done += OffsetsPerBlock) {
            const size_t block = std::min(OffsetsPerBlock, m_offsets.size() - done);
            char* out = grow(qsizetype(block) * offsetSize);
            for (size_t position = done; position < done + block; ++position) {
                putNumber(out, m_offsets[position], offsetSize);
            }
            flushIfFull();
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
    // What countSubtree found of each part of another list, for writeSubtree.
    struct Part {
        const BinaryPropertyListDocument* document = nullptr;
        quint64 root = 0;
        // Its bytes there, and its objects: its root, and then count - 1 from first on.
        qsizetype start = 0;
        qsizetype end = 0;
        quint64 first = 0;
        quint64 count = 0;
    };
    static constexpr quint64 NoKey = ~quint64(0);
    struct Pending {
        quint64 index = 0;
        quint64 key = NoKey;
        int depth = 0;
    };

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
    // next block of indexes and each object's bytes follow those of the one before it in depth-first
    // order, so that the part is read once, in the order writeObject gives its objects their indexes
    // here, and its bytes are one run. Its keys join the distinct keys as its own dictionaries meet
    // them. What the write needs is kept in m_parts, in the order the parts are met. Read straight
    // from the bytes, every read bounds-checked: a snapshot's part holds millions of objects.
    Result<quint64> countSubtree(const BinaryPropertyListDocument::Subtree& subtree, int depth)
    {
        if (!subtree.document) {
            return Unexpected(damagedPartError());
        }
        const BinaryPropertyListDocument& document = *subtree.document;
        const uchar* bytes = document.rawBytes();
        const qsizetype limit = document.offsetTableStart();
        const int referenceSize = document.referenceSize();
        const quint64 objects = document.objectCount();
        const auto offsetOf = document.offsetOf(subtree.object);
        if (!offsetOf || *offsetOf >= quint64(limit)) {
            return Unexpected(damagedPartError());
        }
        Part part;
        part.document = &document;
        part.root = subtree.object;
        part.start = qsizetype(*offsetOf);
        part.end = part.start;
        // Depth-first, each container's members in order, each with its key (met as a dictionary
        // of values meets its keys: each just before its value's own); no key: quint64(-1).
        m_pending.clear();
        m_pending.push_back({subtree.object, NoKey, depth});
        quint64 next = 0;
        while (!m_pending.empty()) {
            const Pending current = m_pending.back();
            m_pending.pop_back();
            if (current.depth > PropertyListSerialization::MaximumDepth) {
                return Unexpected(BinaryPropertyListWriter::invalidValueError(QStringLiteral("nesting too deep")));
            }
            if (current.key != NoKey && !knowsDocumentKey(document, current.key) &&
                !registerDocumentKey(document, current.key)) {
                return Unexpected(damagedPartError());
            }
            // The list's offset table places every object where the walk meets it, as the write
            // takes the offsets from it.
            if (document.offsetOf(current.index) != quint64(part.end)) {
                return Unexpected(damagedPartError());
            }
            const auto object = BinaryPropertyListDocument::objectAt(bytes, part.end, limit, referenceSize);
            if (!object) {
                return Unexpected(damagedPartError());
            }
            part.end = object->end;
            ++part.count;
            const bool dictionary = object->kind == BinaryPropertyListDocument::Kind::Dictionary;
            if (!dictionary && object->kind != BinaryPropertyListDocument::Kind::Array) {
                continue;
            }
            const quint64 size = object->count;
            if (size == 0) {
                continue;
            }
            const uchar* values = bytes + object->payload + (dictionary ? qsizetype(size) * referenceSize : 0);
            if (next == 0) {
                next = readNumber(values, referenceSize);
                part.first = next;
            }
            // Only the layout writeObject gives: the members are the next block, past the container.
            const quint64 first = next;
            if (first <= current.index || size > objects || first > objects - size) {
                return Unexpected(damagedPartError());
            }
            next += size;
            for (quint64 position = size; position-- > 0;) {
                const qsizetype at = qsizetype(position) * referenceSize;
                if (readNumber(values + at, referenceSize) != first + position) {
                    return Unexpected(damagedPartError());
                }
                const quint64 key = dictionary ? readNumber(bytes + object->payload + at, referenceSize) : NoKey;
                m_pending.push_back({first + position, key, current.depth + 1});
            }
        }
        m_parts.push_back(part);
        return part.count;
    }

    static Error damagedPartError()
    {
        return BinaryPropertyListWriter::invalidValueError(QStringLiteral("a damaged list part"));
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
            m_keysRenumbered = m_keysRenumbered || found.value() != keyObject;
        } else {
            m_documentKeys.insert({&document, keyObject}, found.value());
            m_keysRenumbered = m_keysRenumbered || m_keyDocument == &document;
        }
        return true;
    }

    bool knowsDocumentKey(const BinaryPropertyListDocument& document, quint64 keyObject) const
    {
        return m_keyDocument == &document && keyObject < m_fastDocumentKeys.size() &&
               m_fastDocumentKeys[size_t(keyObject)] != 0;
    }

    // The index here of a key object of a document, 0 while it has none.
    quint64 documentKey(const BinaryPropertyListDocument& document, quint64 keyObject) const
    {
        if (m_keyDocument == &document && keyObject < m_fastDocumentKeys.size()) {
            return m_fastDocumentKeys[size_t(keyObject)];
        }
        return m_documentKeys.value({&document, keyObject}, 0);
    }

    // Checked by countSubtree: the members of each container are a block of indexes there too, and
    // the objects' bytes one run in the order they are written here. With references of the same
    // width that run is copied as it stands, each container's references renumbered in place
    // (snapshot_bench snapshot-write-100k: a feed of 100,000 items at about the speed of a copy).
    void writeSubtree(const BinaryPropertyListDocument& document, quint64 object, quint64 index)
    {
        const Part& part = m_parts.at(m_nextPart++);
        if (document.referenceSize() != m_referenceSize) {
            writeSubtreeObject(document, object, index);
            return;
        }
        const quint64 base = m_position;
        const auto start = quint64(part.start);
        m_offsets[size_t(index)] = base;
        const quint64 first = reserve(part.count - 1);
        for (quint64 member = 0; member + 1 < part.count; ++member) {
            m_offsets[size_t(first + member)] = base + (*document.offsetOf(part.first + member) - start);
        }
        // Members under the indexes they had there and every key where it stood: the bytes as they
        // lie (a snapshot's unchanged items after one changed in place), one run with the parts
        // next to it.
        if (part.count == 1 || (first == part.first && m_keyDocument == &document && !m_keysRenumbered)) {
            appendRun(document, document.bytes(part.start, part.end - part.start));
            return;
        }
        // Else its objects one after another as they lie (countSubtree read them whole), each
        // container's references renumbered, the bytes between them as they stand.
        const uchar* bytes = document.rawBytes();
        const qsizetype limit = document.offsetTableStart();
        qsizetype at = part.start;
        for (qsizetype next = part.start; next < part.end;) {
            const BinaryPropertyListDocument::Object object =
                *BinaryPropertyListDocument::objectAt(bytes, next, limit, m_referenceSize);
            next = object.end;
            const bool dictionary = object.kind == BinaryPropertyListDocument::Kind::Dictionary;
            if ((!dictionary && object.kind != BinaryPropertyListDocument::Kind::Array) || object.count == 0) {
                continue;
            }
            append(document.bytes(at, object.payload - at));
            const auto references = qsizetype((dictionary ? 2 : 1) * object.count);
            const uchar* in = bytes + object.payload;
            char* out = grow(references * m_referenceSize);
            for (qsizetype position = 0; position < references; ++position, in += m_referenceSize) {
                const quint64 number = readNumber(in, m_referenceSize);
                const bool key = dictionary && position < qsizetype(object.count);
                putNumber(out, key ? documentKey(document, number) : number - part.first + first);
            }
            at = object.end;
            flushIfFull();
        }
        append(document.bytes(at, part.end - at));
    }

    // Object by object, where the widths of references differ.
    void writeSubtreeObject(const BinaryPropertyListDocument& document, quint64 object, quint64 index)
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
            writeSubtreeObject(document, firstMember + position, first + position);
        }
    }

    // Room for count more bytes at the buffer's end.
    char* grow(qsizetype count)
    {
        settleRun();
        const qsizetype at = m_buffer.size();
        m_buffer.resize(at + count);
        m_position += quint64(count);
        return m_buffer.data() + at;
    }

    void putNumber(char*& out, quint64 number) const { putNumber(out, number, m_referenceSize); }

    static void putNumber(char*& out, quint64 number, int width)
    {
        switch (width) {
        case 1:
            *out = char(number);
            break;
        case 2:
            qToBigEndian<quint16>(quint16(number), out);
            break;
        case 4:
            qToBigEndian<quint32>(quint32(number), out);
            break;
        default:
            qToBigEndian<quint64>(number, out);
            break;
        }
        out += width;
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
        settleRun();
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

    // Bytes of another list that lie right after the run before them join it; the run goes out
    // before anything else is written.
    void appendRun(const BinaryPropertyListDocument& document, QByteArrayView bytes)
    {
        if (m_runDocument == &document && m_run.data() + m_run.size() == bytes.data()) {
            m_run = QByteArrayView(m_run.data(), m_run.size() + bytes.size());
        } else {
            settleRun();
            m_run = bytes;
            m_runDocument = &document;
        }
        m_position += quint64(bytes.size());
    }

    void settleRun()
    {
        if (m_run.isEmpty()) {
            return;
        }
        QByteArrayView run = m_run;
        m_run = {};
        m_position -= quint64(run.size());
        if (run.size() >= BufferSize) {
            run = run.sliced(copyFromFile(*m_runDocument, run));
        }
        for (qsizetype done = 0; done < run.size(); done += BufferSize) {
            append(run.sliced(done, std::min(BufferSize, run.size() - done)));
        }
    }

    // A long run of a list mapped from a file is copied from file to file by the kernel, as cp
    // does: a feed's unchanged items lie in the previous snapshot as one run of about 80 MB, and
    // written from memory it took five times as long (snapshot_bench snapshot-write-100k). The
    // bytes copied; none where the device or the list is no file.
    qsizetype copyFromFile(const BinaryPropertyListDocument& document, QByteArrayView run)
    {
        auto* file = qobject_cast<QFileDevice*>(&m_device);
        const int source = document.fileHandle();
        if (!file || source < 0 || file->handle() < 0 || !flush() || !file->flush()) {
            return 0;
        }
        off_t offset = off_t(run.data() - document.bytes(0, 0).data());
        qsizetype copied = 0;
        while (copied < run.size()) {
            const ssize_t sent = ::sendfile(file->handle(), source, &offset, size_t(run.size() - copied));
            if (sent < 0 && errno == EINTR) {
                continue;
            }
            if (sent <= 0) {
                break;
            }
            copied += sent;
        }
        m_position += quint64(copied);
        // The device's position follows what went past it.
        if (copied > 0 && !file->seek(qint64(m_position))) {
            m_failed = true;
        }
        return copied;
    }

    void append(QByteArrayView bytes)
    {
        settleRun();
        if (bytes.size() >= BufferSize) {
            // A long run of another list's part goes out as it lies.
            (void)flush();
            if (!m_failed && m_device.write(bytes.data(), bytes.size()) != bytes.size()) {
                m_failed = true;
            }
            m_position += quint64(bytes.size());
            return;
        }
        m_buffer.append(bytes);
        m_position += quint64(bytes.size());
        if (m_buffer.size() >= BufferSize) {
            (void)flush();
        }
    }

    Result<void> flush()
    {
        settleRun();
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
    std::vector<Part> m_parts;
    std::vector<Pending> m_pending;
    size_t m_nextPart = 0;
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
    // Whether a key of the first document has another index here than there.
    bool m_keysRenumbered = false;
    // Bytes of another list not yet written, in place.
    QByteArrayView m_run;
    const BinaryPropertyListDocument* m_runDocument = nullptr;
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
