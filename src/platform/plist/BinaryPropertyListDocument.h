#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QString>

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

    quint64 objectCount() const { return m_objectCount; }
    int referenceSize() const { return m_referenceSize; }
    int offsetSize() const { return m_offsetSize; }
    // The objects' bytes end where the offset table starts.
    qsizetype offsetTableStart() const { return m_offsetTable; }
    const uchar* rawBytes() const { return reinterpret_cast<const uchar*>(m_data.constData()); }
    // Where the object's bytes start; null outside the offset table.
    std::optional<quint64> offsetOf(quint64 index) const
    {
        return index < m_objectCount ? readNumber(m_offsetTable + qsizetype(index) * m_offsetSize, m_offsetSize)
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
    QByteArrayView bytes(qsizetype offset, qsizetype length) const
    {
        return QByteArrayView(m_data.constData() + offset, length);
    }

private:
    explicit BinaryPropertyListDocument(QByteArray data) : m_data(std::move(data)) {}
    [[nodiscard]] static Result<std::shared_ptr<const BinaryPropertyListDocument>>
    fromBytes(QByteArray data, std::shared_ptr<QFile> file);
    std::optional<quint64> readNumber(qsizetype offset, int width) const;
    // The count after a marker: in its low nibble, or as an integer object after it.
    bool readCount(Object& object) const;

    // The mapped file m_data stands on, if any.
    std::shared_ptr<QFile> m_file;
    QByteArray m_data;
    quint64 m_objectCount = 0;
    quint64 m_rootObject = 0;
    qsizetype m_offsetTable = 0;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::BinaryPropertyListDocument::Subtree)
