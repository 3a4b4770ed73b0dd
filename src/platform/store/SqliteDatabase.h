#pragma once

#include "platform/store/SqliteStatement.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

namespace nvl {

// An open SQLite connection with a cache of prepared statements; closed on destruction. The
// store's comparison and folding functions and its collation are registered on every connection.
class SqliteDatabase final {
public:
    [[nodiscard]] static Result<std::unique_ptr<SqliteDatabase>> open(const QString& path, bool readOnly);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    sqlite3* handle() const { return m_database; }
    bool isReadOnly() const;

    [[nodiscard]] Result<void> execute(const QString& sql);
    [[nodiscard]] Result<SqliteStatement> prepare(const QString& sql);
    // A cached statement, reset and unbound; valid until the cache is cleared.
    [[nodiscard]] Result<SqliteStatement*> cached(const QString& sql);
    // The same, with values bound to its parameters in order.
    [[nodiscard]] Result<SqliteStatement*> cached(const QString& sql, const QVariantList& bindings);
    // Rows the last INSERT, UPDATE or DELETE changed, and the key of the last inserted row.
    int changes() const;
    qint64 lastInsertRowId() const;
    void clearCache();
    bool tableExists(const QString& name);
    Error error(int code, const QString& context) const;
    // The statements the connection has started running since it opened (each run of a prepared
    // statement counts once): tests check with it that reads go in bulk.
    quint64 statementsRun() const { return m_statementsRun.load(std::memory_order_relaxed); }
    // For tests: called with the SQL text of every statement the connection runs (as prepared,
    // parameters unexpanded; a trigger's statements as their comment); empty to stop.
    void setStatementTrace(std::function<void(const QString& sql)> trace) { m_trace = std::move(trace); }

private:
    explicit SqliteDatabase(sqlite3* database) : m_database(database) {}
    static int traceStatement(unsigned type, void* database, void* statement, void* sql);
    sqlite3* m_database = nullptr;
    std::atomic<quint64> m_statementsRun{0};
    std::function<void(const QString&)> m_trace;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_cache;
};

} // namespace nvl
