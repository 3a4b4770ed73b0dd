/*
 * Sends parameterised SQL to PostgreSQL through libpq and turns the outcome into rows or a cloud
 * error. The helpers at the top encode Qt values as parameters, which exec sends as one statement
 * and pipeline sends as a batch in a single round trip. Every failed statement passes through
 * errorFromServer, so callers see cloud error codes instead of SQLSTATEs. Prepared statement names
 * and the LISTEN registration belong to the server session, so reopen discards the names and
 * listens again after a reset.
 */
#include "platform/cloudkit/PostgresConnection.h"

#include <QtEndian>

#include <poll.h>

namespace nvl::cloud::postgres {

namespace {

void appendInt32(QByteArray& out, qint32 value)
{
    const auto big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// A one-dimensional array in PostgreSQL's binary array format.
template <class T, class Encode>
Param array(Oid arrayType, Oid elementType, const QList<T>& values, Encode encode, qsizetype elementBytes = 16)
{
    // The header is the dimension count, a flag for nulls and the element type, then length and
    // lower bound for the single dimension; an empty array has zero dimensions and stops after 12
    // bytes. Each element follows behind its own byte length. Two int8 values take 20 + 2 * (4 +
    // 8) = 44 bytes. elementBytes only sizes the reservation, so a poor estimate costs a
    // reallocation, not correctness.
    QByteArray out;
    out.reserve(20 + values.size() * (4 + elementBytes));
    appendInt32(out, values.isEmpty() ? 0 : 1);
    appendInt32(out, 0);
    appendInt32(out, qint32(elementType));
    if (!values.isEmpty()) {
        appendInt32(out, qint32(values.size()));
        appendInt32(out, 1);
    }
    for (const auto& value : values) {
        const QByteArray element = encode(value);
        appendInt32(out, qint32(element.size()));
        out.append(element);
    }
    return Param{out, arrayType, 1};
}

} // namespace

Param text(const QString& value)
{
    return Param{value.toUtf8()};
}

Param int8(qint64 value)
{
    return Param{QByteArray::number(value)};
}

Param boolean(bool value)
{
    return Param{value ? QByteArrayLiteral("t") : QByteArrayLiteral("f")};
}

// Goes in binary format, so the bytes need no escaping and may contain zeros.
Param bytea(const QByteArray& value)
{
    return Param{value, ByteaOid, 1};
}

Param nullParam()
{
    Param param;
    param.null = true;
    return param;
}

Param textArray(const QStringList& values)
{
    return array(
        TextArrayOid, TextElementOid, values, [](const QString& value) { return value.toUtf8(); },
        values.isEmpty() ? 0 : values.first().size() + 8);
}

Param int8Array(const QList<qint64>& values)
{
    return array(Int8ArrayOid, Int8ElementOid, values, [](qint64 value) {
        const auto big = qToBigEndian(value);
        return QByteArray(reinterpret_cast<const char*>(&big), sizeof big);
    });
}

Param byteaArray(const QList<QByteArray>& values)
{
    // The average is rounded up so that the reservation covers the whole array: sizes 10 and 21
    // give 31 / 2 + 1 = 16, reserving 60 bytes for the 59 written.
    qsizetype bytes = 0;
    for (const auto& value : values) {
        bytes += value.size();
    }
    return array(
        ByteaArrayOid, ByteaOid, values, [](const QByteArray& value) { return value; },
        values.isEmpty() ? 0 : bytes / values.size() + 1);
}

// Pass a null result when the call failed before the server answered; the message then comes from
// the connection. A lost connection outranks any SQLSTATE, and an unlisted state stays
// InternalError. A deadlock, 40P01, becomes ZoneBusy with a RetryAfter of 1.0, as do the other
// passing conditions grouped with it.
Error errorFromServer(PGconn* connection, const PGresult* result)
{
    const QString message =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)).trimmed();
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    int code = ErrorCode::InternalError;
    if (PQstatus(connection) != CONNECTION_OK || state.startsWith("08")) {
        code = ErrorCode::NetworkFailure;
    } else if (state == "42501") {
        code = ErrorCode::PermissionFailure;
    } else if (state == "40001" || state == "40P01" || state == "55P03") {
        code = ErrorCode::ZoneBusy;
    } else if (state.startsWith("53") || state == "57P01" || state == "57P03") {
        code = ErrorCode::ServiceUnavailable;
    } else if (state.startsWith("28")) {
        code = ErrorCode::NotAuthenticated;
    }
    auto error = cloudError(code, message.isEmpty() ? QStringLiteral("The database server failed.") : message);
    if (code == ErrorCode::ZoneBusy || code == ErrorCode::ServiceUnavailable) {
        error.setUserInfoValue(ErrorInfoKey::RetryAfter, 1.0);
    }
    return error;
}

Connection::~Connection()
{
    PQfinish(m_connection);
}

Result<Rows> Connection::exec(const char* sql, const QList<Param>& params)
{
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    for (const auto& param : params) {
        // The null flag, not emptiness, decides on SQL NULL: an empty QByteArray still yields a
        // non-null pointer. The pointers refer to the buffers in params, which must stay unchanged
        // until the call returns.
        values.push_back(param.null ? nullptr : param.data.constData());
        lengths.push_back(int(param.data.size()));
        formats.push_back(param.format);
        types.push_back(param.type);
    }
    PGresult* result = PQexecParams(m_connection, sql, int(params.size()), types.data(), values.data(), lengths.data(),
                                    formats.data(), 0);
    const auto status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The error is read before PQclear, since the message and SQLSTATE live in the result.
        auto error = errorFromServer(m_connection, result);
        PQclear(result);
        return Unexpected(error);
    }
    return Rows(result);
}

// Returns one Rows per query, in order, with preparations left out, or only the first error if
// anything failed.
Result<std::vector<Rows>> Connection::pipeline(const QList<Query>& queries, const std::function<void()>& meanwhile)
{
    if (PQenterPipelineMode(m_connection) == 0) {
        return Unexpected(errorFromServer(m_connection, nullptr));
    }
    std::optional<Error> failure;
    // Whether each result to come is a statement's preparation (by position among the results).
    std::vector<bool> expected;
    QHash<qsizetype, std::pair<QByteArray, QByteArray>> preparing;
    for (const auto& query : queries) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        std::vector<Oid> types;
        for (const auto& param : query.params) {
            values.push_back(param.null ? nullptr : param.data.constData());
            lengths.push_back(int(param.data.size()));
            formats.push_back(param.format);
            types.push_back(param.type);
        }
        // A statement with parameters is planned once per connection, then only bound and run.
        QByteArray key(query.sql);
        // Parameter types are part of the key because a statement is prepared for given types;
        // types 17 and 0 append ",17,0" to the SQL.
        for (const Oid type : types) {
            key += ',' + QByteArray::number(type);
        }
        QByteArray name = query.params.isEmpty() ? QByteArray() : m_prepared.value(key);
        if (!query.params.isEmpty() && name.isEmpty()) {
            name = "nvl_" + QByteArray::number(++m_statementCount);
            if (PQsendPrepare(m_connection, name.constData(), query.sql, int(types.size()), types.data()) == 0) {
                failure = errorFromServer(m_connection, nullptr);
                break;
            }
            // The index is the place this preparation's result will take. If the first query is
            // new and the second already prepared, result 0 is the preparation and results 1 and 2
            // are the runs.
            preparing.insert(expected.size(), {key, name});
            expected.push_back(true);
        }
        const int sent = name.isEmpty()
                             ? PQsendQueryParams(m_connection, query.sql, int(query.params.size()), types.data(),
                                                 values.data(), lengths.data(), formats.data(), 0)
                             : PQsendQueryPrepared(m_connection, name.constData(), int(query.params.size()),
                                                   values.data(), lengths.data(), formats.data(), 0);
        if (sent == 0) {
            failure = errorFromServer(m_connection, nullptr);
            break;
        }
        expected.push_back(false);
    }
    std::vector<Rows> results;
    // The sync is sent even after a failed send, so that the queries already queued are closed off
    // and their results can be drained below.
    if (PQpipelineSync(m_connection) == 0 || PQflush(m_connection) != 0) {
        failure = failure.value_or(errorFromServer(m_connection, nullptr));
    } else {
        // Work of the caller's, done while the server runs the queries.
        if (meanwhile && !failure) {
            // Must not call exec on this connection: libpq refuses PQexecParams in pipeline mode.
            meanwhile();
        }
        // Each query's results end with a null; the sync's own result closes the lot.
        qsizetype received = 0;
        for (;;) {
            PGresult* result = PQgetResult(m_connection);
            if (!result) {
                if (PQstatus(m_connection) != CONNECTION_OK) {
                    failure = failure.value_or(errorFromServer(m_connection, nullptr));
                    break;
                }
                continue;
            }
            const auto status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                break;
            }
            const qsizetype position = received++;
            if (position < qsizetype(expected.size()) && expected[size_t(position)]) {
                if (status == PGRES_COMMAND_OK) {
                    const auto prepared = preparing.value(position);
                    // The name is remembered only once the server confirms it, so a failed
                    // preparation is tried again next time.
                    m_prepared.insert(prepared.first, prepared.second);
                    PQclear(result);
                    continue;
                }
            } else if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                results.emplace_back(result);
                continue;
            }
            // After one error the server skips the rest up to the sync and reports them as
            // aborted, so only the first real failure tells the cause.
            if (!failure && status != PGRES_PIPELINE_ABORTED) {
                failure = errorFromServer(m_connection, result);
            }
            PQclear(result);
        }
    }
    // libpq leaves pipeline mode only when no results are pending, hence the loop reads up to the
    // sync even after a failure.
    PQexitPipelineMode(m_connection);
    if (failure) {
        return Unexpected(*failure);
    }
    return results;
}

Result<void> Connection::run(const char* sql, const QList<Param>& params)
{
    auto done = exec(sql, params);
    if (!done) {
        return Unexpected(done.error());
    }
    return ok();
}

// Collapses all queued notifications into one flag, ignoring channel and payload, and does not
// wait for new ones. False also covers a failed read.
bool Connection::drainWakeUps()
{
    bool woken = false;
    if (PQconsumeInput(m_connection) == 0) {
        return false;
    }
    while (PGnotify* notify = PQnotifies(m_connection)) {
        woken = true;
        PQfreemem(notify);
    }
    return woken;
}

Result<void> Connection::reopen()
{
    // An idle connection that the network dropped has its end waiting to be read: found now,
    // before a request is sent on it, it is reopened and the request goes through.
    pollfd descriptor{PQsocket(m_connection), POLLIN, 0};
    // The zero timeout makes this a check without waiting. The return value of PQconsumeInput can
    // be dropped because PQstatus is tested next; notifications read here stay queued in libpq for
    // drainWakeUps.
    if (PQstatus(m_connection) == CONNECTION_OK && ::poll(&descriptor, 1, 0) > 0) {
        (void)PQconsumeInput(m_connection);
    }
    if (PQstatus(m_connection) == CONNECTION_OK) {
        return ok();
    }
    if (PQpipelineStatus(m_connection) != PQ_PIPELINE_OFF) {
        (void)PQexitPipelineMode(m_connection);
    }
    PQreset(m_connection);
    // Prepared statements end with the old session; a kept name would make pipeline run a
    // statement the new session does not have.
    m_prepared.clear();
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const auto message = QString::fromUtf8(PQerrorMessage(m_connection)).trimmed();
        return Unexpected(
            cloudError(ErrorCode::NetworkFailure,
                       message.isEmpty() ? QStringLiteral("Cannot reconnect to the database server.") : message));
    }
    // Registration for notifications also ended with the old session, so without this no wake-ups
    // would arrive after a reconnect.
    return run("LISTEN nivolo_cloud");
}

} // namespace nvl::cloud::postgres
