#pragma once

#include "platform/store/HistoryTransaction.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace nvl {

class ManagedObjectModel;
class SqliteDatabase;

// The names of an updated object's changed properties, sorted (taken from its committed values
// when the change names none).
QStringList changedKeysOf(const ChangedObject& change);

// The persistent history in Z_TRANSACTION and Z_CHANGE: one transaction per save with its changes,
// read back after a time or a token and deleted before a time. Keeps the history clock (commit
// times strictly increase). Not locked itself: the store calls it under its own lock.
class HistoryStore final {
public:
    // The statements that create the history tables of a new store.
    static QStringList createStatements();
    // Over an open store; gives the change table of an older writable store its column of grouped
    // keys, and sets the clock from the last recorded transaction.
    [[nodiscard]] static Result<std::unique_ptr<HistoryStore>>
    open(SqliteDatabase& database, const ManagedObjectModel& model, QString storeIdentifier, bool readOnly);

    // The commit time of the next save, later than every recorded one.
    qint64 nextTimestamp() const;
    // The token of the last recorded transaction.
    qint64 currentToken() const { return m_lastToken; }
    // Records a save in the open write transaction; answers its token.
    [[nodiscard]] Result<qint64> record(const SaveRequest& request, qint64 timestamp);
    // After the save's transaction committed (token 0 when it recorded none).
    void didCommit(qint64 timestamp, qint64 token);

    // Transactions after a time or after a token, oldest first.
    [[nodiscard]] Result<QList<HistoryTransaction>> transactionsAfter(const QDateTime& date);
    [[nodiscard]] Result<QList<HistoryTransaction>> transactionsAfterToken(qint64 token);
    [[nodiscard]] Result<void> deleteBefore(const QDateTime& date);

private:
    // One Z_CHANGE row to be: an object's change, or the first of a run that shares the row.
    struct Record {
        HistoryChange::Type type;
        const ManagedObjectID* objectID;
        QStringList keys;
        QVariant tombstone;
    };

    HistoryStore(SqliteDatabase& database, const ManagedObjectModel& model, QString storeIdentifier)
        : m_database(database), m_model(model), m_storeIdentifier(std::move(storeIdentifier))
    {
    }
    [[nodiscard]] Result<void> prepareChangeTable(bool readOnly);
    void readClock();
    [[nodiscard]] Result<qint64> insertTransaction(const SaveRequest& request, qint64 timestamp);
    static QList<Record> recordsOf(const SaveRequest& request);
    [[nodiscard]] Result<void> insertChanges(qint64 token, const QList<Record>& records);
    [[nodiscard]] Result<QList<HistoryTransaction>> read(const QString& where, const QVariant& bound);

    SqliteDatabase& m_database;
    const ManagedObjectModel& m_model;
    QString m_storeIdentifier;
    // Z_CHANGE has the column of the further keys a row stands for.
    bool m_groupedChanges = false;
    qint64 m_lastTimestamp = 0;
    qint64 m_lastToken = 0;
};

} // namespace nvl
