#pragma once

#include "platform/cloudkit/CloudTypes.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <vector>

// The PostgreSQL backend's link to its server: a libpq connection owned as an object, its queries
// with bound parameters, pipelines, result rows and transactions.
namespace nvl::cloud::postgres {

// Type OIDs of the parameters sent in binary.
constexpr Oid ByteaOid = 17;
constexpr Oid ByteaArrayOid = 1001;
constexpr Oid TextArrayOid = 1009;
constexpr Oid Int8ArrayOid = 1016;
constexpr Oid TextElementOid = 25;
constexpr Oid Int8ElementOid = 20;

// One bound parameter. Every value reaches the server this way, never inside the SQL text.
struct Param {
    QByteArray data;
    Oid type = 0;
    int format = 0; // 0 text, 1 binary
    bool null = false;
};

Param text(const QString& value);
Param int8(qint64 value);
Param boolean(bool value);
Param bytea(const QByteArray& value);
Param nullParam();
// One-dimensional arrays in PostgreSQL's binary array format.
Param textArray(const QStringList& values);
Param int8Array(const QList<qint64>& values);
Param byteaArray(const QList<QByteArray>& values);

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};

// A query's rows, in text format.
class Rows {
public:
    explicit Rows(PGresult* result) : m_result(result) {}
    int count() const { return PQntuples(m_result.get()); }
    bool isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column) != 0; }
    QString text(int row, int column) const { return QString::fromUtf8(PQgetvalue(m_result.get(), row, column)); }
    qint64 int64(int row, int column) const { return QByteArray(PQgetvalue(m_result.get(), row, column)).toLongLong(); }
    bool boolean(int row, int column) const { return PQgetvalue(m_result.get(), row, column)[0] == 't'; }
    QByteArray bytes(int row, int column) const
    {
        // bytea in text format: "\x" and hex digits.
        const QByteArray value(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
        return QByteArray::fromHex(value.mid(2));
    }
    qint64 affected() const { return QByteArray(PQcmdTuples(m_result.get())).toLongLong(); }

private:
    std::unique_ptr<PGresult, ResultDeleter> m_result;
};

// The platform error of a failed query or connection.
Error errorFromServer(PGconn* connection, const PGresult* result);

// One libpq connection with its prepared statements: single queries, pipelines of queries, the
// server's wake-ups, and reopening after the link broke.
class Connection {
public:
    explicit Connection(PGconn* connection) : m_connection(connection) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* handle() const { return m_connection; }

    [[nodiscard]] Result<Rows> exec(const char* sql, const QList<Param>& params = {});

    struct Query {
        const char* sql;
        QList<Param> params;
    };

    // Sends the queries at once and waits for all their results together (libpq's pipeline mode):
    // one round trip instead of one per query. The first failure fails the whole. `meanwhile` runs
    // once everything is sent, before the results are read.
    [[nodiscard]] Result<std::vector<Rows>> pipeline(const QList<Query>& queries,
                                                     const std::function<void()>& meanwhile = {});

    [[nodiscard]] Result<void> run(const char* sql, const QList<Param>& params = {});

    // Reads what the server sent meanwhile and drops the wake-ups: the notifications table holds
    // what they announce.
    bool drainWakeUps();

    // After the link to the server broke (PQstatus, a failed send or read): the same connection
    // opened again, its statements planned anew, its wake-ups subscribed again. The client's
    // notification cursor lives on the server, so what arrived meanwhile is still there.
    [[nodiscard]] Result<void> reopen();

private:
    PGconn* m_connection;
    // Statement names by SQL and parameter types.
    QHash<QByteArray, QByteArray> m_prepared;
    quint64 m_statementCount = 0;
};

// A transaction that rolls back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection) : m_connection(connection) {}
    ~Transaction()
    {
        if (m_open) {
            (void)m_connection.run("ROLLBACK");
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    [[nodiscard]] Result<void> begin(const char* sql = "BEGIN")
    {
        auto begun = m_connection.run(sql);
        m_open = begun.has_value();
        return begun;
    }
    // Begins and runs `setup` in the same round trip.
    [[nodiscard]] Result<void> begin(const char* sql, const char* setup)
    {
        auto begun = m_connection.pipeline({{sql, {}}, {setup, {}}});
        // A failed setup leaves the transaction open but aborted: roll it back.
        m_open = begun.has_value() || PQtransactionStatus(m_connection.handle()) != PQTRANS_IDLE;
        if (!begun) {
            return Unexpected(begun.error());
        }
        return ok();
    }
    [[nodiscard]] Result<void> commit()
    {
        m_open = false;
        return m_connection.run("COMMIT");
    }
    // For a BEGIN or COMMIT sent in a pipeline of the caller's.
    void setOpen(bool open) { m_open = open; }

private:
    Connection& m_connection;
    bool m_open = false;
};

} // namespace nvl::cloud::postgres
