/*
 * Owns one prepared statement and moves values between Qt types and SQLite's storage classes. A
 * use binds parameters, counted from 1, then steps through run() or forEachRow(), and reads
 * columns, counted from 0, from the current row. reset() makes the statement ready for new values.
 * Errors are taken from the connection, not from the statement, so step() collects them at once.
 */
#include "platform/store/SqliteStatement.h"

#include "platform/store/StoreValue.h"

#include <sqlite3.h>

#include <utility>

namespace nvl {

SqliteStatement::~SqliteStatement()
{
    if (m_statement) {
        sqlite3_finalize(m_statement);
    }
}

// The source is left without a statement, so only one of the two objects finalizes it.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_database(other.m_database), m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    // Without this check a self-move would finalize the statement and then keep using it.
    if (this != &other) {
        if (m_statement) {
            sqlite3_finalize(m_statement);
        }
        m_database = other.m_database;
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void SqliteStatement::reset()
{
    // sqlite3_reset keeps the bound values, so they are cleared separately; otherwise a parameter
    // left unbound would reuse the value of the previous run.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void SqliteStatement::bind(int index, const QVariant& value)
{
    // Whatever StoreValue counts as nil becomes SQL NULL, before the type is looked at.
    if (StoreValue::isNil(value)) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        // SQLite has no boolean class: true is stored as the integer 1 and reads back through
        // value() as a qint64.
        sqlite3_bind_int64(m_statement, index, value.toBool() ? 1 : 0);
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(m_statement, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_statement, index, value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        // TRANSIENT has SQLite copy the bytes, since `data` ends with this block while the
        // statement runs later.
        sqlite3_bind_blob64(m_statement, index, data.constData(), static_cast<sqlite3_uint64>(data.size()),
                            SQLITE_TRANSIENT);
        return;
    }
    // Strings land here, and so does a type not listed above, which is stored as whatever
    // toString() gives.
    default:
        bindText(index, value.toString());
        return;
    }
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bindText(int index, const QString& value)
{
    // The UTF-8 copy is local, so SQLite must take its own. The length is passed in bytes, not in
    // QString characters.
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(m_statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

Error SqliteStatement::lastError() const
{
    return storeError(StoreError::PersistentStoreSave, QStringLiteral("SQLite error %1: %2")
                                                           .arg(sqlite3_extended_errcode(m_database))
                                                           .arg(QString::fromUtf8(sqlite3_errmsg(m_database))))
        .setUserInfoValue(QStringLiteral("NSSQLiteErrorDomain"), sqlite3_extended_errcode(m_database));
}

Result<bool> SqliteStatement::step()
{
    const int status = sqlite3_step(m_statement);
    if (status == SQLITE_ROW) {
        return true;
    }
    if (status == SQLITE_DONE) {
        return false;
    }
    // The error is built before the reset, while it is still the connection's latest. The reset
    // then ends the failed run, so the statement no longer holds locks.
    Error error = lastError();
    sqlite3_reset(m_statement);
    return Unexpected(error);
}

// A row the statement may give is ignored. The reset on success ends the run, so it does not stay
// active and block a later commit or DROP.
Result<void> SqliteStatement::run()
{
    auto stepped = step();
    if (!stepped) {
        return Unexpected(stepped.error());
    }
    sqlite3_reset(m_statement);
    return ok();
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

// NULL reads as 0; isNull() tells the two apart.
qint64 SqliteStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::text(int column) const
{
    // Text first, byte count second: the first call may convert the column to UTF-8, and the count
    // must be of that form. NULL gives a null pointer with length 0, hence a null string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

// Points into SQLite's own memory and copies nothing, unlike text().
QByteArrayView SqliteStatement::textView(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

SqliteStatement::ColumnType SqliteStatement::columnType(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

QByteArray SqliteStatement::blob(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    if (!data && sqlite3_column_type(m_statement, column) == SQLITE_BLOB) {
        return QByteArray(""); // SQLite gives an empty blob no pointer: empty data, not nil
    }
    // For NULL this is a null pointer with length 0, giving a null array, distinct from the empty
    // one above.
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

// Follows the class of the stored value in this row, not the column's declared type, so rows of
// one column can give different types.
QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_TEXT:
        return QVariant(text(column));
    case SQLITE_BLOB:
        return QVariant(blob(column));
    default:
        return QVariant();
    }
}

} // namespace nvl
