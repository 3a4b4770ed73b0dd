// Uploading a library's records into an empty zone: the SQLite backend against inserting rows of
// the same size with the SQLite C API in one transaction, and the PostgreSQL backend (throw-away
// server on loopback) against the same rows sent as a minimal tag-checked upsert in libpq's
// pipeline mode, one sync per request. Median of five runs; prints "ratio NAME VALUE".
// Run by hand: cloud_bench [feeds] [items per feed] [sqlite|postgres].

#include "PostgresTestServer.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SqliteCloudBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace nvl;
using namespace nvl::cloud;

namespace {

// An odd count, so that median() returns a figure that was really measured: 5 / 2 is index 2, the
// third of the five sorted values.
constexpr int Runs = 5;
constexpr int BatchSize = 400;
// libraryRecords() puts every record in this zone, and the backends have it saved before upload()
// runs. The baselines write the zone's name as a literal of their own, so a change here has to be
// made there too.
const RecordZoneID Zone{QStringLiteral("Nivolo"), CurrentUserDefaultName};

// Record names are new in each process but the same in all its runs, since main() builds the
// batches once. A second upload therefore needs an empty store to count as inserting.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The records of a library: each feed, then its items (parent first), in requests of BatchSize.
QList<QList<Record>> libraryRecords(int feeds, int itemsPerFeed)
{
    QList<Record> all;
    QList<RecordID> feedIDs;
    const auto date = QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc());
    // Every feed goes in before the first item of any feed, so a request never holds an item whose
    // feed comes in a later one. The position in feedIDs is the feed's number, which the item loop
    // relies on.
    for (int feed = 0; feed < feeds; ++feed) {
        const RecordID id{QStringLiteral("Feed|") + uuid(), Zone};
        Record record(QStringLiteral("Feed"), id);
        record.setValue(QStringLiteral("title"), QStringLiteral("Feed number %1").arg(feed));
        record.setValue(QStringLiteral("link"), QStringLiteral("https://example.com/feeds/%1/").arg(feed));
        // The text is repeated before arg() is called because one arg() replaces every %1: for
        // feed 3 the 14 characters "About feed 3. " come eight times, 112 in all. The items'
        // descriptionText is built the same way.
        record.setValue(QStringLiteral("feedDescription"), QStringLiteral("About feed %1. ").repeated(8).arg(feed));
        record.setValue(QStringLiteral("language"), QStringLiteral("en"));
        record.setValue(QStringLiteral("feedOrder"), QVariant::fromValue(qint64(feed)));
        all.append(record);
        feedIDs.append(id);
    }
    for (int feed = 0; feed < feeds; ++feed) {
        for (int item = 0; item < itemsPerFeed; ++item) {
            Record record(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|") + uuid(), Zone});
            record.setValue(QStringLiteral("title"), QStringLiteral("Item %1 of feed %2").arg(item).arg(feed));
            record.setValue(
                QStringLiteral("descriptionText"),
                QStringLiteral("<p>Some words about item %1, written for the feed.</p>").repeated(5).arg(item));
            record.setValue(QStringLiteral("link"),
                            QStringLiteral("https://example.com/feeds/%1/items/%2").arg(feed).arg(item));
            record.setValue(QStringLiteral("guid"), uuid());
            // Items lie an hour apart from a fixed instant, so item 2 is 7,200 seconds after item
            // 0 and the dates are the same in every process.
            record.setValue(QStringLiteral("pubDate"), date.addSecs(item * 3600));
            record.setValue(QStringLiteral("itemOrder"), QVariant::fromValue(qint64(item)));
            record.setValue(QStringLiteral("isDraft"), false);
            // The item names its feed twice: here as an ordinary field whose reference carries the
            // DeleteSelf action, and below as the record's parent, given without an action.
            record.setValue(QStringLiteral("feed"),
                            QVariant::fromValue(Reference{feedIDs[feed], Reference::Action::DeleteSelf}));
            record.setParent(Reference{feedIDs[feed]});
            all.append(record);
        }
    }
    QList<QList<Record>> batches;
    // mid() returns what is left when fewer than BatchSize remain. The default 20 feeds of 1,000
    // items make 20,020 records: 50 full requests and a last one of 20.
    for (qsizetype start = 0; start < all.size(); start += BatchSize) {
        batches.append(all.mid(start, BatchSize));
    }
    return batches;
}

double median(QList<double> values)
{
    // Printed before sorting, so the values stand in the order of the runs. The measuring
    // functions call median() twice for each series, once for its time and once for the ratio, so
    // each series is printed twice.
    if (qEnvironmentVariableIsSet("CLOUD_BENCH_RUNS")) {
        for (double value : values) {
            std::printf("# run %.1f\n", value);
        }
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds the work took.
double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Writes to stderr, which keeps stdout to the figures. As it never returns, callers can use a
// result straight after the check that calls it.
[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "cloud_bench: %s: %s\n", what, qPrintable(detail));
    std::exit(1);
}

// Sends the requests one after another in the order of the batches. The zone must have been saved
// already.
void upload(CloudDatabase& database, const QList<QList<Record>>& batches)
{
    for (const auto& batch : batches) {
        auto result = database.modifyRecords({batch, {}});
        // A missing result means the request failed as a whole; a result with errors means that
        // some of its records did. Either ends the bench, so a time that is reported covers every
        // record.
        if (!result || !result->errors.isEmpty()) {
            fail("modify", result ? result->partialError()->debugDescription() : result.error().debugDescription());
        }
    }
}

// Expects a path with no database yet: the plain INSERT would fail on the primary key if the same
// names were there. Opening the file and creating the table are part of the measured time.
void sqliteBaseline(const QString& path, const QList<QList<Record>>& batches)
{
    sqlite3* database = nullptr;
    sqlite3_open(path.toUtf8().constData(), &database);
    // Has to come before BEGIN, because SQLite cannot switch to WAL inside a transaction.
    sqlite3_exec(database, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(database,
                 "CREATE TABLE records(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
                 " tag TEXT NOT NULL, created INTEGER NOT NULL, modified INTEGER NOT NULL, fields BLOB NOT NULL,"
                 " seq INTEGER NOT NULL, PRIMARY KEY(owner, zone, name))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO records VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    qint64 sequence = 0;
    for (const auto& batch : batches) {
        for (const auto& record : batch) {
            const auto name = record.recordID().recordName.toUtf8();
            const auto type = record.recordType().toUtf8();
            const auto fields = record.encodedFields();
            // The sequence rises once per row, here, and the later bindings reuse it for created,
            // modified and seq. Tags are written in base 36, so row 35 gets "z" and row 36 gets
            // "10".
            const auto tag = QByteArray::number(++sequence, 36);
            sqlite3_bind_text(insert, 1, "local", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, "Nivolo", -1, SQLITE_STATIC);
            // SQLite copies the bytes (SQLITE_TRANSIENT) because a binding outlives sqlite3_reset,
            // while these byte arrays end with the iteration. The two literals above last as long
            // as the process and need no copy.
            sqlite3_bind_text(insert, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, type.constData(), int(type.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, tag.constData(), int(tag.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 6, sequence);
            sqlite3_bind_int64(insert, 7, sequence);
            sqlite3_bind_blob(insert, 8, fields.constData(), int(fields.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 9, sequence);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                fail("sqlite insert", QString::fromUtf8(sqlite3_errmsg(database)));
            }
            // Without the reset, the next row's bind calls would be refused as misuse.
            sqlite3_reset(insert);
        }
    }
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(insert);
    sqlite3_close(database);
}

void measureSqlite(const QList<QList<Record>>& batches)
{
    QList<double> backend;
    QList<double> baseline;
    for (int run = 0; run < Runs; ++run) {
        // A new folder for each run gives both sides an empty file. It is declared before the
        // backend, so the backend is destroyed first and the folder removed after it.
        QTemporaryDir folder;
        SqliteCloudBackend::Options options;
        options.path = folder.filePath(QStringLiteral("cloud.sqlite"));
        auto opened = SqliteCloudBackend::open(options);
        if (!opened || !(*opened)->saveZone(Zone)) {
            fail("sqlite backend", opened ? QString() : opened.error().debugDescription());
        }
        // Only the upload is timed here; opening the backend and saving the zone are already done.
        backend.append(timed([&] { upload(**opened, batches); }));
        const auto path = folder.filePath(QStringLiteral("baseline.sqlite"));
        baseline.append(timed([&] { sqliteBaseline(path, batches); }));
    }
    // The ratio is taken between the two medians, not as the median of each run's ratio: medians
    // of 300 and 100 ms print 3.00.
    std::printf("ms upload-sqlite-backend %.1f\nms upload-sqlite-baseline %.1f\nratio upload-sqlite %.2f\n",
                median(backend), median(baseline), median(backend) / median(baseline));
}

// The caller owns the connection and ends it with PQfinish. The byte arrays are named locals
// because the values array holds only pointers into them, and keywords and values pair up by
// position until the null.
PGconn* connect(const PostgresTestServer& server, const char* user, const char* password)
{
    const auto host = server.host().toUtf8();
    const auto port = QByteArray::number(server.port());
    const auto root = server.rootCertificate().toUtf8();
    const char* keywords[] = {"host", "port", "dbname", "user", "password", "sslmode", "sslrootcert", nullptr};
    const char* values[] = {host.constData(), port.constData(), "nivolo",         user,
                            password,         "verify-full",    root.constData(), nullptr};
    PGconn* connection = PQconnectdbParams(keywords, values, 0);
    if (PQstatus(connection) != CONNECTION_OK) {
        fail("connect", QString::fromUtf8(PQerrorMessage(connection)));
    }
    return connection;
}

void command(PGconn* connection, const char* sql)
{
    PGresult* result = PQexec(connection, sql);
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK) {
        fail("sql", QString::fromUtf8(PQresultErrorMessage(result)));
    }
    PQclear(result);
}

// The same rows as a plain upsert that checks the tag, pipelined: one sync per request.
void postgresBaseline(PGconn* connection, const QList<QList<Record>>& batches)
{
    // $10 is the tag an existing row must have to be updated; with another tag the row is left as
    // it is and no error is raised. No row conflicts here, as the table is truncated before each
    // run and the names are distinct.
    const char* upsert =
        "INSERT INTO bench.records(owner, zone, name, type, tag, created, modified, fields, seq)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) ON CONFLICT (owner, zone, name) DO UPDATE"
        " SET type = EXCLUDED.type, tag = EXCLUDED.tag, modified = EXCLUDED.modified, fields = EXCLUDED.fields,"
        " seq = EXCLUDED.seq WHERE bench.records.tag = $10";
    // Comes before pipeline mode, in which libpq refuses synchronous calls such as PQprepare. With
    // no types given, the server infers them from the columns.
    PGresult* prepared = PQprepare(connection, "upsert", upsert, 10, nullptr);
    PQclear(prepared);
    qint64 sequence = 0;
    PQenterPipelineMode(connection);
    for (const auto& batch : batches) {
        for (const auto& record : batch) {
            const auto name = record.recordID().recordName.toUtf8();
            const auto type = record.recordType().toUtf8();
            const auto fields = record.encodedFields();
            const auto tag = QByteArray::number(++sequence, 36);
            const auto number = QByteArray::number(sequence);
            const char* values[] = {"alice",
                                    "Nivolo",
                                    name.constData(),
                                    type.constData(),
                                    tag.constData(),
                                    number.constData(),
                                    number.constData(),
                                    fields.constData(),
                                    number.constData(),
                                    ""};
            // Only the eighth value, the encoded fields, is sent as binary (format 1), and so
            // needs its length. The others are null-terminated text, whose lengths libpq ignores.
            const int lengths[] = {0, 0, 0, 0, 0, 0, 0, int(fields.size()), 0, 0};
            const int formats[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
            PQsendQueryPrepared(connection, "upsert", 10, values, lengths, formats, 0);
        }
        // Flushes what is queued and ends the batch's implicit transaction, so the rows of one
        // request commit together.
        PQpipelineSync(connection);
        for (;;) {
            PGresult* result = PQgetResult(connection);
            // In pipeline mode a null marks the end of one statement's results, not of the batch.
            // A batch of 400 gives 400 results, each followed by a null, and then the sync result
            // that ends the loop.
            if (!result) {
                continue;
            }
            const auto status = PQresultStatus(result);
            if (status == PGRES_FATAL_ERROR) {
                fail("pipeline", QString::fromUtf8(PQresultErrorMessage(result)));
            }
            PQclear(result);
            if (status == PGRES_PIPELINE_SYNC) {
                break;
            }
        }
    }
    // Can only succeed once all results have been read, which the loop above does for each batch.
    PQexitPipelineMode(connection);
}

void measurePostgres(const QList<QList<Record>>& batches)
{
    QString whyNot;
    auto server = PostgresTestServer::start(&whyNot);
    // A server that cannot start only skips these figures, with a "#" line on stdout; failures
    // after this point end the process.
    if (!server) {
        std::printf("# PostgreSQL figures skipped: %s\n", qPrintable(whyNot));
        return;
    }
    // The superuser creates the table, and it is then handed to alice, whose connection truncates
    // and fills it.
    const auto failure = server->superuserSql(QStringLiteral(
        "CREATE SCHEMA bench AUTHORIZATION alice; CREATE TABLE bench.records(owner name NOT NULL,"
        " zone text COLLATE \"C\" NOT NULL, name text COLLATE \"C\" NOT NULL, type text NOT NULL, tag text NOT NULL, "
        "created bigint NOT NULL, modified bigint NOT NULL,"
        " fields bytea NOT NULL, seq bigint NOT NULL, PRIMARY KEY(owner, zone, name)); ALTER TABLE bench.records OWNER "
        "TO alice"));
    if (!failure.isEmpty()) {
        fail("baseline table", failure);
    }
    QTemporaryDir cache;
    auto backend = PostgresCloudBackend::open(
        server->clientOptions(QStringLiteral("alice"), QStringLiteral("client"), cache.path()));
    if (!backend) {
        fail("postgres backend", backend.error().debugDescription());
    }
    PGconn* connection = connect(*server, "alice", "alicepw");
    QList<double> measured;
    QList<double> baseline;
    // One backend and one connection serve all runs, so each run empties both stores itself,
    // outside the timed parts: the zone is deleted and saved again, and the baseline's table
    // truncated.
    for (int run = 0; run < Runs; ++run) {
        (void)(*backend)->deleteZone(Zone);
        if (!(*backend)->saveZone(Zone)) {
            fail("zone", QString());
        }
        measured.append(timed([&] { upload(**backend, batches); }));
        command(connection, "TRUNCATE bench.records");
        baseline.append(timed([&] { postgresBaseline(connection, batches); }));
    }
    PQfinish(connection);
    std::printf("ms upload-postgres-backend %.1f\nms upload-postgres-baseline %.1f\nratio upload-postgres %.2f\n",
                median(measured), median(baseline), median(measured) / median(baseline));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // atoi gives 0 for text that is not a number, so "abc", "0" and "-5" all become 1.
    const int feeds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int items = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;
    const auto batches = libraryRecords(feeds, items);
    std::printf("# %d feeds x %d items, %lld requests of up to %d records, median of %d runs\n", feeds, items,
                qlonglong(batches.size()), BatchSize, Runs);
    // The backend is the third argument, so both counts must be given to choose one: cloud_bench
    // 20 1000 sqlite. Any other word runs neither.
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (only.isEmpty() || only == QLatin1String("sqlite")) {
        measureSqlite(batches);
    }
    if (only.isEmpty() || only == QLatin1String("postgres")) {
        measurePostgres(batches);
    }
    return 0;
}
