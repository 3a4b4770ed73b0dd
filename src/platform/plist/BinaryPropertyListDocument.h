#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>
#include <QtEndian>

#include <memory>
#include <optional>

namespace nvl {

// A binary property list ("bplist00") read as it lies, without decoding it into values: its
// objects by index, their kinds and their references. BinaryPropertyListWriter writes a part of
// one into a new list as it stands (a library snapshot keeps the parts of unchanged feeds from
// the previous one that way; snapshot_bench quit-after-edit). Every read is bounds-checked.
class BinaryPropertyListDocument final {
public:
    enum class Kind { Scalar, String, Array, Dictionary };
    struct Object {
        Kind kind = Kind::Scalar;
        quint8 marker = 0;
        // The object's first byte, its payload after the marker and count, and its end.
        qsizetype offset = 0;
        qsizetype payload = 0;
        qsizetype end = 0;
        // Members of an array or dictionary, code units of a string, bytes of data.
        quint64 count = 0;
    };
    // One object of a document and all it holds, carried in QVariant trees handed to the writer.
    struct Subtree {
        std::shared_ptr<const BinaryPropertyListDocument> document;
        quint64 object = 0;
    };

    // Fails with NSCocoaErrorDomain 3840 when the data holds no well-formed binary list frame.
    [[nodiscard]] static Result<std::shared_ptr<const BinaryPropertyListDocument>> fromData(QByteArray data);
    // The file's bytes mapped, not read (a library snapshot's parts are taken from it); fails as
    // fromData does, or with the file's error.
    [[nodiscard]] static Result<std::shared_ptr<const BinaryPropertyListDocument>> fromFile(const QString& path);

    // NSCocoaErrorDomain 3840 with the reason as its debug description.
    static Error corruptDataError(const QString& reason);

    // The object whose marker is at offset of bytes whose objects end at limit, its references
    // referenceSize bytes wide; null when it does not lie whole between the header and limit or its
    // marker is unknown. Inline: the writer reads a snapshot's millions of objects with it.
    static std::optional<Object> objectAt(const uchar* bytes, qsizetype offset, qsizetype limit, int referenceSize);
    // The big-endian number of width 1, 2, 4 or 8 bytes at.
    static quint64 bigEndianNumber(const uchar* at, int width)
    {
        switch (width) {
        case 1:
            return *at;
        case 2:
            return qFromBigEndian<quint16>(at);
        case 4:
            return qFromBigEndian<quint32>(at);
        default:
            return qFromBigEndian<quint64>(at);
        }
    }

    quint64 objectCount() const { return m_objectCount; }
    int referenceSize() const { return m_referenceSize; }
    int offsetSize() const { return m_offsetSize; }
    // The objects' bytes end where the offset table starts.
    qsizetype offsetTableStart() const { return m_offsetTable; }
    const uchar* rawBytes() const { return reinterpret_cast<const uchar*>(m_data.constData()); }
    // Where the object's bytes start; null outside the offset table.
    std::optional<quint64> offsetOf(quint64 index) const
    {
        // The trailer's check keeps the whole table inside the bytes.
        return index < m_objectCount ? std::optional<quint64>(bigEndianNumber(
                                           rawBytes() + m_offsetTable + qsizetype(index) * m_offsetSize, m_offsetSize))
                                     : std::nullopt;
    }
    quint64 rootObject() const { return m_rootObject; }
    // Null when the index or the object's bytes lie outside the document or its marker is unknown.
    std::optional<Object> object(quint64 index) const;
    // The position-th reference of an array, or of a dictionary (its keys, then its values).
    std::optional<quint64> reference(const Object& container, quint64 position) const;
    // A string object's text.
    std::optional<QString> string(quint64 index) const;
    // Whether the object is a string of that text.
    bool stringEquals(quint64 index, QStringView text) const;
    // The value under key in a dictionary object whose keys are strings.
    std::optional<quint64> valueForKey(const Object& dictionary, const QString& key) const;
    // The file the bytes are mapped from, at offset 0; -1 when they are not.
    int fileHandle() const { return m_file ? m_file->handle() : -1; }
    QByteArrayView bytes(qsizetype offset, qsizetype length) const
    {
        return QByteArrayView(m_data.constData() + offset, length);
    }

private:
    explicit BinaryPropertyListDocument(QByteArray data) : m_data(std::move(data)) {}
    [[nodiscard]] static Result<std::shared_ptr<const BinaryPropertyListDocument>>
    fromBytes(QByteArray data, std::shared_ptr<QFile> file);
    std::optional<quint64> readNumber(qsizetype offset, int width) const;

    // The mapped file m_data stands on, if any.
    std::shared_ptr<QFile> m_file;
    QByteArray m_data;
    quint64 m_objectCount = 0;
    quint64 m_rootObject = 0;
    qsizetype m_offsetTable = 0;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
};

inline std::optional<BinaryPropertyListDocument::Object>
BinaryPropertyListDocument::objectAt(const uchar* bytes, qsizetype offset, qsizetype limit, int referenceSize)
{
    if (offset < 8 || offset >= limit) {
        return std::nullopt;
    }
    Object object;
    object.offset = offset;
    object.marker = bytes[offset];
    object.payload = offset + 1;
    const quint8 high = object.marker & 0xf0;
    const quint8 low = object.marker & 0x0f;
    quint64 length = 0;
    switch (high) {
    case 0x00:
        if (object.marker != 0x00 && object.marker != 0x08 && object.marker != 0x09 && object.marker != 0x0f) {
            return std::nullopt;
        }
        break;
    case 0x10:
    case 0x20:
        if (low > 4) {
            return std::nullopt;
        }
        length = quint64(1) << low;
        break;
    case 0x30:
        if (object.marker != 0x33) {
            return std::nullopt;
        }
        length = 8;
        break;
    case 0x80:
        length = low + 1;
        break;
    case 0x40:
    case 0x50:
    case 0x60:
    case 0xa0:
    case 0xd0: {
        // The count: in the low nibble, or as an integer object after the marker.
        object.count = low;
        if (low == 0x0f) {
            if (object.payload >= limit) {
                return std::nullopt;
            }
            const quint8 countMarker = bytes[object.payload];
            if ((countMarker & 0xf0) != 0x10 || (countMarker & 0x0f) > 3) {
                return std::nullopt;
            }
            const int width = 1 << (countMarker & 0x0f);
            if (object.payload + 1 + width > limit) {
                return std::nullopt;
            }
            object.count = bigEndianNumber(bytes + object.payload + 1, width);
            object.payload += 1 + width;
        }
        const quint64 unit = high == 0x60   ? 2
                             : high == 0xa0 ? quint64(referenceSize)
                             : high == 0xd0 ? 2 * quint64(referenceSize)
                                            : 1;
        if (object.count > quint64(limit) / unit) {
            return std::nullopt;
        }
        length = object.count * unit;
        object.kind = high == 0x50 || high == 0x60 ? Kind::String
                      : high == 0xa0               ? Kind::Array
                      : high == 0xd0               ? Kind::Dictionary
                                                   : Kind::Scalar;
        break;
    }
    default:
        return std::nullopt;
    }
    if (length > quint64(limit - object.payload)) {
        return std::nullopt;
    }
    object.end = object.payload + qsizetype(length);
    return object;
}

} // namespace nvl

Q_DECLARE_METATYPE(nvl::BinaryPropertyListDocument::Subtree)
