/*
 * Opens SQLite connections, teaches them the store's string functions and collation, and hands out
 * prepared statements. open() wraps the raw handle in an object before it looks at the status, so
 * failure and success both close it through the destructor. A statement from prepare() belongs to
 * the caller, while one from cached() belongs to the cache and is shared by everyone who asks with
 * the same SQL text. Failures are described by error(), which reads the connection's latest error
 * and so has to run before another call on the connection replaces it.
 */
#include "platform/store/SqliteDatabase.h"

#include "platform/store/StoreValue.h"

#include <sqlite3.h>

namespace nvl {

namespace {

// Keeps SQLite's storage class, so an integer argument arrives as qint64 and not as text. SQL NULL
// falls to the default and becomes an invalid QVariant.
QVariant argumentValue(sqlite3_value* value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qint64>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_value_double(value));
    case SQLITE_TEXT:
        return QVariant(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(value)), sqlite3_value_bytes(value)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value)));
    default:
        return QVariant();
    }
}

// nvl_compare(operator, options, left, right): the in-memory string rules, so SQL and memory agree.
void compareFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto op = static_cast<StoreValue::StringOperator>(sqlite3_value_int(arguments[0]));
    const int options = sqlite3_value_int(arguments[1]);
    const bool matches =
        StoreValue::matchStrings(op, options, argumentValue(arguments[2]), argumentValue(arguments[3]));
    sqlite3_result_int(context, matches ? 1 : 0);
}

// nvl_fold(text): the folded search text of a value (null stays null), as the row writer keeps it.
void foldFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is fetched before its byte count: a numeric argument is converted to UTF-8 by the
    // first call, and the second then counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const QByteArray folded =
        StoreValue::foldForSearch(QString::fromUtf8(text, sqlite3_value_bytes(arguments[0]))).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because `folded` is gone when this function
    // returns.
    sqlite3_result_text64(context, folded.constData(), static_cast<sqlite3_uint64>(folded.size()), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
}

// Orders text by UTF-16 code units, as QString does.
int utf16Collation(void*, int leftLength, const void* left, int rightLength, const void* right)
{
    // The lengths are passed on because SQLite does not promise a terminator after collation
    // operands.
    const QString a = QString::fromUtf8(static_cast<const char*>(left), leftLength);
    const QString b = QString::fromUtf8(static_cast<const char*>(right), rightLength);
    // Differs from SQLite's bytewise order outside the basic plane: U+1F600 starts with the
    // surrogate D83D and sorts before U+FF5E here, while its UTF-8 (F0...) would sort after
    // (EF...).
    const int result = QString::compare(a, b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// nvl_utf16_length(text) and nvl_text_digest(text): what an unloaded text records of its row.
template <auto Measure>
void textMeasureFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    // NULL stays NULL, so a missing text can be told from an empty one.
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    const auto size = static_cast<qsizetype>(sqlite3_value_bytes(arguments[0]));
    // Measure is a template argument, so each registered function gets its own plain function
    // pointer. Its answer is converted to the signed 64-bit integer SQL knows.
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(Measure(QByteArrayView(text, size))));
}

} // namespace

Result<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const QString& path, bool readOnly)
{
    sqlite3* database = nullptr;
    // Only a writable open may create the file; a read-only open of a missing file fails. NOMUTEX
    // leaves out SQLite's per-connection lock, so two threads must not use one connection at the
    // same time.
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    const int status = sqlite3_open_v2(path.toUtf8().constData(), &database, flags, nullptr);
    // SQLite usually gives a handle even when opening fails, and it must still be closed. The
    // handle is null only when memory ran out, which error() and the destructor both check for.
    std::unique_ptr<SqliteDatabase> result(new SqliteDatabase(database));
    if (status != SQLITE_OK) {
        return Unexpected(result->error(StoreError::PersistentStoreOpen, QStringLiteral("Cannot open %1").arg(path))
                              .setUserInfoValue(ErrorKey::FilePath, path));
    }
    sqlite3_extended_result_codes(database, 1);
    // The raw pointer stays good after the return: moving the unique_ptr does not move the object
    // it owns.
    sqlite3_trace_v2(database, SQLITE_TRACE_STMT, traceStatement, result.get());
    // Another connection's lock is waited for up to 5000 ms before a statement fails as busy.
    sqlite3_busy_timeout(database, 5000);
    // Registered here, before the connection is handed out, since a statement naming an unknown
    // function or collation cannot be prepared. DETERMINISTIC promises equal results for equal
    // arguments, which lets SQLite evaluate constant calls once.
    sqlite3_create_function_v2(database, "nvl_compare", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, compareFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(database, "nvl_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_create_collation_v2(database, "NVLSTRING", SQLITE_UTF8, nullptr, utf16Collation, nullptr);
    sqlite3_create_function_v2(database, "nvl_utf16_length", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               textMeasureFunction<StoreValue::utf16Length>, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(database, "nvl_text_digest", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                               textMeasureFunction<StoreValue::textDigest>, nullptr, nullptr, nullptr);
    return result;
}

int SqliteDatabase::traceStatement(unsigned type, void* database, void*, void* sql)
{
    // Statements of triggers are reported with their SQL as a comment: part of the run counted.
    const char* text = static_cast<const char*>(sql);
    auto* self = static_cast<SqliteDatabase*>(database);
    // Only the count leaves out trigger statements; the trace callback below receives them too.
    if (type == SQLITE_TRACE_STMT && !(text && QByteArrayView(text).startsWith("--"))) {
        self->m_statementsRun.fetch_add(1, std::memory_order_relaxed);
    }
    if (type == SQLITE_TRACE_STMT && self->m_trace) {
        self->m_trace(QString::fromUtf8(text));
    }
    return 0;
}

SqliteDatabase::~SqliteDatabase()
{
    // Cached statements are finalized before the close. The member itself would be destroyed only
    // after this body, and until then sqlite3_close_v2 would keep the connection alive for them.
    m_cache.clear();
    if (m_database) {
        sqlite3_close_v2(m_database);
    }
}

bool SqliteDatabase::isReadOnly() const
{
    // Asks SQLite instead of remembering open()'s argument, because a file without write
    // permission can end up read-only although writing was requested.
    return sqlite3_db_readonly(m_database, "main") == 1;
}

Error SqliteDatabase::error(int code, const QString& context) const
{
    // Without a handle there is no connection to ask, so a fixed code and text stand in.
    const int sqliteCode = m_database ? sqlite3_extended_errcode(m_database) : SQLITE_CANTOPEN;
    const QString message =
        m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : QStringLiteral("out of memory");
    return storeError(code, QStringLiteral("%1: %2 (SQLite %3)").arg(context, message).arg(sqliteCode))
        .setUserInfoValue(QStringLiteral("NSSQLiteErrorDomain"), sqliteCode);
}

Result<void> SqliteDatabase::execute(const QString& sql)
{
    char* message = nullptr;
    const int status = sqlite3_exec(m_database, sql.toUtf8().constData(), nullptr, nullptr, &message);
    // The message is freed unused, since error() reads the text from the connection. Freeing null
    // does nothing.
    sqlite3_free(message);
    if (status != SQLITE_OK) {
        return Unexpected(error(StoreError::PersistentStoreSave, QStringLiteral("SQL failed")));
    }
    return ok();
}

Result<SqliteStatement> SqliteDatabase::prepare(const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    // Compiles only the first statement of the text, as no tail pointer is passed; execute() runs
    // several. PERSISTENT tells SQLite that the statement is likely to be kept and reused.
    const int status = sqlite3_prepare_v3(m_database, utf8.constData(), static_cast<int>(utf8.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (status != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Unexpected(error(StoreError::InvalidRequest, QStringLiteral("Cannot prepare a query")));
    }
    return SqliteStatement(m_database, statement);
}

// The returned pointer survives growth of the hash, because the entries are shared pointers.
// Asking again for the same SQL resets the one shared statement, so a caller still reading its
// rows loses its place.
Result<SqliteStatement*> SqliteDatabase::cached(const QString& sql)
{
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        auto prepared = prepare(sql);
        if (!prepared) {
            return Unexpected(prepared.error());
        }
        it = m_cache.insert(sql, std::make_shared<SqliteStatement>(std::move(*prepared)));
    }
    (*it)->reset();
    return it->get();
}

Result<SqliteStatement*> SqliteDatabase::cached(const QString& sql, const QVariantList& bindings)
{
    auto statement = cached(sql);
    if (statement) {
        // Parameters count from 1, list entries from 0. With fewer values than parameters the rest
        // stay NULL, as the reset cleared earlier bindings.
        for (int index = 0; index < bindings.size(); ++index) {
            (*statement)->bind(index + 1, bindings.at(index));
        }
    }
    return statement;
}

int SqliteDatabase::changes() const
{
    return sqlite3_changes(m_database);
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_database);
}

void SqliteDatabase::clearCache()
{
    m_cache.clear();
}

// A failed query also answers false, so false does not prove that the table is missing. Views are
// not counted.
bool SqliteDatabase::tableExists(const QString& name)
{
    auto statement = prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"));
    if (!statement) {
        return false;
    }
    statement->bindText(1, name);
    bool found = false;
    auto read = statement->forEachRow([&](const SqliteStatement&) {
        found = true;
        // One row settles the question, so the visitor stops the loop.
        return false;
    });
    return read && found;
}

} // namespace nvl
