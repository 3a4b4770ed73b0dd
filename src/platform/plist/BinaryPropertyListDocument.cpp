/*
 * Opens a binary property list over bytes in memory or a mapped file and reads its objects on
 * demand. Both ways in end in fromBytes, which checks the header and trailer once; later look-ups
 * rely on the widths, object count and table position it stored. An index goes through the offset
 * table to a position, and objectAt parses the marker there. Strings, references and dictionary
 * look-ups build on that, and give null or false instead of failing when something doesn't fit.
 */
#include "platform/plist/BinaryPropertyListDocument.h"

#include <QCoreApplication>
#include <QtEndian>

namespace nvl {

namespace {

constexpr qsizetype HeaderLength = 8;
constexpr qsizetype TrailerLength = 32;

} // namespace

Error BinaryPropertyListDocument::corruptDataError(const QString& reason)
{
    Error error(ErrorDomain::Cocoa, CocoaError::PropertyListReadCorrupt,
                QCoreApplication::translate("PropertyListSerialization",
                                            "The data couldn’t be read because it isn’t in the correct format."));
    error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
    return error;
}

Result<std::shared_ptr<const BinaryPropertyListDocument>> BinaryPropertyListDocument::fromData(QByteArray data)
{
    return fromBytes(std::move(data), nullptr);
}

Result<std::shared_ptr<const BinaryPropertyListDocument>>
BinaryPropertyListDocument::fromBytes(QByteArray data, std::shared_ptr<QFile> file)
{
    // This length check must come first: the trailer is read at size minus 32, which would lie
    // before the start of shorter data.
    if (data.size() < HeaderLength + TrailerLength || !data.startsWith("bplist00")) {
        return Unexpected(corruptDataError(QStringLiteral("no binary property list")));
    }
    std::shared_ptr<BinaryPropertyListDocument> document(new BinaryPropertyListDocument(std::move(data)));
    // The bytes stay mapped while the document lives, even once the file is replaced.
    document->m_file = std::move(file);
    const qsizetype trailer = document->m_data.size() - TrailerLength;
    const auto* bytes = reinterpret_cast<const uchar*>(document->m_data.constData()) + trailer;
    document->m_offsetSize = bytes[6];
    document->m_referenceSize = bytes[7];
    document->m_objectCount = qFromBigEndian<quint64>(bytes + 8);
    document->m_rootObject = qFromBigEndian<quint64>(bytes + 16);
    const quint64 table = qFromBigEndian<quint64>(bytes + 24);
    const auto validWidth = [](int width) { return width == 1 || width == 2 || width == 4 || width == 8; };
    // The order matters: the width check keeps the division from dividing by zero, and table is
    // known not to exceed trailer before it is subtracted. Dividing avoids the overflow that count
    // times width could have. With 100 bytes the trailer starts at 68; a table at 60 with 2-byte
    // offsets has room for 4 objects, so a count of 5 fails.
    if (!validWidth(document->m_offsetSize) || !validWidth(document->m_referenceSize) || document->m_objectCount == 0 ||
        document->m_rootObject >= document->m_objectCount || table < quint64(HeaderLength) ||
        table > quint64(trailer) ||
        document->m_objectCount > (quint64(trailer) - table) / quint64(document->m_offsetSize)) {
        return Unexpected(corruptDataError(QStringLiteral("damaged trailer")));
    }
    document->m_offsetTable = qsizetype(table);
    return std::shared_ptr<const BinaryPropertyListDocument>(std::move(document));
}

Result<std::shared_ptr<const BinaryPropertyListDocument>> BinaryPropertyListDocument::fromFile(const QString& path)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        return Unexpected(Error(ErrorDomain::Cocoa, CocoaError::FileReadUnknown, file->errorString()));
    }
    const qint64 size = file->size();
    uchar* mapped = size > 0 ? file->map(0, size) : nullptr;
    if (!mapped) {
        // An empty file or one that can't be mapped is read into memory instead. The document then
        // keeps no file, so fileHandle() gives -1, and an empty file fails the length check.
        return fromData(file->readAll());
    }
    // fromRawData copies nothing, so the bytes are valid only while the mapping is; passing the
    // file along ties it to the document.
    return fromBytes(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(size)), file);
}

std::optional<quint64> BinaryPropertyListDocument::readNumber(qsizetype offset, int width) const
{
    // The width is taken from the size, not added to the offset, so a huge offset can't overflow.
    // More than 8 bytes would not fit the result.
    if (offset < 0 || width > 8 || offset > m_data.size() - width) {
        return std::nullopt;
    }
    quint64 number = 0;
    const auto* bytes = reinterpret_cast<const uchar*>(m_data.constData()) + offset;
    for (int position = 0; position < width; ++position) {
        number = (number << 8) | bytes[position];
    }
    return number;
}

std::optional<BinaryPropertyListDocument::Object> BinaryPropertyListDocument::object(quint64 index) const
{
    const auto offset = offsetOf(index);
    // Objects must start before the offset table. Checking this while the offset is still unsigned
    // also keeps the cast below from turning a huge value negative.
    if (!offset || *offset >= quint64(m_offsetTable)) {
        return std::nullopt;
    }
    return objectAt(rawBytes(), qsizetype(*offset), m_offsetTable, m_referenceSize);
}

std::optional<quint64> BinaryPropertyListDocument::reference(const Object& container, quint64 position) const
{
    // A dictionary of 3 entries has 6 references: 0 to 2 are keys, 3 to 5 values. The container
    // must come from this document, since its payload is a position in these bytes. The number
    // returned is not checked against the object count; object() does that when it is used.
    const quint64 limit = container.kind == Kind::Dictionary ? 2 * container.count : container.count;
    if ((container.kind != Kind::Array && container.kind != Kind::Dictionary) || position >= limit) {
        return std::nullopt;
    }
    return readNumber(container.payload + qsizetype(position) * m_referenceSize, m_referenceSize);
}

std::optional<QString> BinaryPropertyListDocument::string(quint64 index) const
{
    const auto found = object(index);
    if (!found || found->kind != Kind::String) {
        return std::nullopt;
    }
    const char* bytes = m_data.constData() + found->payload;
    // Marker 0x5n holds one byte per character; the other string marker, 0x6n, holds big-endian
    // 16-bit units, for which count is the number of units, not bytes.
    if ((found->marker & 0xf0) == 0x50) {
        return QString::fromLatin1(bytes, qsizetype(found->count));
    }
    QString text(qsizetype(found->count), Qt::Uninitialized);
    qFromBigEndian<quint16>(bytes, qsizetype(found->count), text.data());
    return text;
}

std::optional<quint64> BinaryPropertyListDocument::valueForKey(const Object& dictionary, const QString& key) const
{
    if (dictionary.kind != Kind::Dictionary) {
        return std::nullopt;
    }
    // A linear search in which the first matching key wins; a key that is no string simply doesn't
    // match.
    for (quint64 position = 0; position < dictionary.count; ++position) {
        const auto keyIndex = reference(dictionary, position);
        if (keyIndex && stringEquals(*keyIndex, key)) {
            // Values follow all the keys: with 3 entries, the key at 1 has its value at 4.
            return reference(dictionary, dictionary.count + position);
        }
    }
    return std::nullopt;
}

// Compared where it lies: a snapshot's walk looks up keys in a dictionary per object.
bool BinaryPropertyListDocument::stringEquals(quint64 index, QStringView text) const
{
    const auto found = object(index);
    // Both lengths are in UTF-16 units. Their equality keeps the loops below, which run over text,
    // within the object's payload.
    if (!found || found->kind != Kind::String || found->count != quint64(text.size())) {
        return false;
    }
    const char* bytes = m_data.constData() + found->payload;
    if ((found->marker & 0xf0) == 0x50) {
        for (qsizetype position = 0; position < text.size(); ++position) {
            // Without the uchar cast, a byte above 0x7f would be negative where char is signed and
            // never match, though string() decodes it as Latin-1.
            if (text[position].unicode() != uchar(bytes[position])) {
                return false;
            }
        }
        return true;
    }
    for (qsizetype position = 0; position < text.size(); ++position) {
        if (text[position].unicode() != qFromBigEndian<quint16>(bytes + 2 * position)) {
            return false;
        }
    }
    return true;
}

} // namespace nvl
