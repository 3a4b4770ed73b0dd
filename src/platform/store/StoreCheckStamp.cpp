#include "platform/store/StoreCheckStamp.h"

#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreTypes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace nvl::StoreCheckStamp {

namespace {

// Four independent lanes of multiply-rotate rounds: fast enough to read a large store at the
// speed of the file cache, and any changed byte changes the digest. Not meant against someone who
// crafts a file (who can write the store can damage it anyway; SQLite stays safe on damaged files).
class FileDigest {
public:
    static constexpr qsizetype BlockSize = 32;

    void add(const unsigned char* bytes, qsizetype size)
    {
        for (qsizetype at = 0; at + BlockSize <= size; at += BlockSize) {
            for (int lane = 0; lane < 4; ++lane) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes + at + lane * 8, sizeof word);
                m_lanes[lane] = rotate(m_lanes[lane] + word * Prime2, 31) * Prime1;
            }
        }
        if (const qsizetype tail = size % BlockSize; tail > 0) {
            unsigned char block[BlockSize] = {};
            std::memcpy(block, bytes + size - tail, static_cast<size_t>(tail));
            add(block, BlockSize);
        }
    }

    QByteArray hex(qint64 size) const
    {
        QByteArray text;
        for (std::uint64_t lane : m_lanes) {
            text += QByteArray::number(static_cast<qulonglong>(rotate(lane ^ static_cast<std::uint64_t>(size), 17)), 16)
                        .rightJustified(16, '0');
        }
        return text;
    }

private:
    static constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
    static std::uint64_t rotate(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

    std::array<std::uint64_t, 4> m_lanes{1, 2, 3, 4};
};

// The connection's main database file, as SQLite holds it open.
sqlite3_file* databaseFile(SqliteDatabase& database)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(database.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr) {
        return nullptr;
    }
    return file;
}

// "<size> <digest>" of the file as it is now; nothing when it cannot be read to its end.
std::optional<QByteArray> stampOf(SqliteDatabase& database)
{
    sqlite3_file* file = databaseFile(database);
    sqlite3_int64 size = 0;
    if (file == nullptr || file->pMethods->xFileSize(file, &size) != SQLITE_OK || size < 0) {
        return std::nullopt;
    }
    // A buffer that stays in the processor's cache; the block size divides it, so only the last
    // read can end inside a block.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    FileDigest digest;
    for (sqlite3_int64 offset = 0; offset < size;) {
        const int length = int(std::min<sqlite3_int64>(buffer.size(), size - offset));
        if (file->pMethods->xRead(file, buffer.data(), length, offset) != SQLITE_OK) {
            return std::nullopt;
        }
        digest.add(reinterpret_cast<const unsigned char*>(buffer.constData()), length);
        offset += length;
    }
    return QByteArray::number(size) + ' ' + digest.hex(size);
}

bool logIsEmpty(const QString& storePath)
{
    const QFileInfo log(storePath + QStringLiteral("-wal"));
    return !log.exists() || log.size() == 0;
}

} // namespace

QString stampPath(const QString& storePath)
{
    return storePath + QStringLiteral("-checked");
}

bool matches(SqliteDatabase& database, const QString& storePath)
{
    if (!logIsEmpty(storePath)) {
        return false;
    }
    QFile stampFile(stampPath(storePath));
    if (!stampFile.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray recorded = stampFile.read(256).trimmed();
    // The size first: a file of another size is known to differ without reading it.
    if (recorded.left(recorded.indexOf(' ')).toLongLong() != QFileInfo(storePath).size()) {
        return false;
    }
    const std::optional<QByteArray> current = stampOf(database);
    return current && *current == recorded;
}

void record(SqliteDatabase& database, const QString& storePath)
{
    const std::optional<QByteArray> current = stampOf(database);
    QSaveFile stampFile(stampPath(storePath));
    if (!current || !stampFile.open(QIODevice::WriteOnly) || stampFile.write(*current + '\n') < 0 ||
        !stampFile.commit()) {
        qCInfo(lcStore) << "Cannot record the check of" << storePath << "- the next open checks it again";
        QFile::remove(stampPath(storePath));
    }
}

} // namespace nvl::StoreCheckStamp
