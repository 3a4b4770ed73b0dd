#pragma once

#include "platform/store/HistoryTransaction.h"
#include "platform/store/ObjectSource.h"
#include "platform/store/RowWriter.h"
#include "platform/store/StoreSchema.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace nvl {

class HistoryStore;
class RowReader;
class SqliteStatement;
class SqliteDatabase;
class WalCheckpointer;

// What the store's owner hangs on the store for the objects that live in it: the library hands
// its entities their managers this way, so that no entity reaches for a process-wide one.
class StoreOwnerServices {
public:
    virtual ~StoreOwnerServices() = default;
};

// The SQLite store (WAL) under the contexts: rows, row versions, persistent history and metadata.
// Thread-safe: every call takes the store's lock.
class PersistentStore final : public QObject, public ObjectSource {
    Q_OBJECT

public:
    struct Options {
        bool readOnly = false;
        bool historyTracking = true;
    };

    // Metadata keys the store itself maintains.
    static inline const QString StoreUUIDKey = QStringLiteral("NSStoreUUID");
    static inline const QString ModelVersionKey = QStringLiteral("NVLStoreModelVersion");

    // Opens (creating when missing) the store; an older store is migrated to the model, a newer
    // one refused.
    [[nodiscard]] static Result<std::shared_ptr<PersistentStore>>
    open(const QString& path, std::shared_ptr<const ManagedObjectModel> model, const Options& options);
    [[nodiscard]] static Result<std::shared_ptr<PersistentStore>> open(const QString& path,
                                                                       std::shared_ptr<const ManagedObjectModel> model)
    {
        return open(path, std::move(model), Options{});
    }
    // Whether the error says that the store file is damaged (not a database, a page that cannot
    // be read, a lost model record), rather than locked, full, forbidden or otherwise unreachable.
    static bool isDamageError(const Error& error);
    // Reads the metadata without opening the store for use.
    [[nodiscard]] static Result<QVariantMap> metadataForStoreAtPath(const QString& path);

    ~PersistentStore() override;

    const QString& identifier() const { return m_identifier; }
    const QString& path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }
    const std::shared_ptr<const ManagedObjectModel>& model() const { return m_model; }
    const StoreSchema& schema() const { return m_schema; }

    // Set by the store's owner before its objects are used; null when it set none.
    std::shared_ptr<StoreOwnerServices> ownerServices() const
    {
        QMutexLocker locker(&m_ownerServicesMutex);
        return m_ownerServices;
    }
    void setOwnerServices(std::shared_ptr<StoreOwnerServices> services)
    {
        QMutexLocker locker(&m_ownerServicesMutex);
        m_ownerServices = std::move(services);
    }

    // Copies the write-ahead log into the database file and empties it, so that the file alone
    // holds the store; then checks the file, so that the next open need not while it is unchanged.
    [[nodiscard]] Result<void> checkpoint();
    // Writes every committed save into one new file at path (none may be there): a copy of the
    // open store read through its own connection. The live file is never read with a descriptor
    // of another's: closing that would drop the store's locks, and copied bytes beside a log in
    // use need not make a store at all.
    [[nodiscard]] Result<void> copyTo(const QString& path);

    QVariantMap metadata() const;
    // Replaces the metadata (the store's own keys are kept) and writes it at once.
    [[nodiscard]] Result<void> setMetadata(const QVariantMap& metadata);

    [[nodiscard]] Result<ManagedObjectID> managedObjectIDForURIRepresentation(const QString& uri) const;

    // History: transactions after a time or after a token, oldest first; deleting before a time.
    [[nodiscard]] Result<QList<HistoryTransaction>> historyTransactionsAfter(const QDateTime& date);
    [[nodiscard]] Result<QList<HistoryTransaction>> historyTransactionsAfterToken(qint64 token);
    [[nodiscard]] Result<void> deleteHistoryBefore(const QDateTime& date);
    qint64 currentHistoryToken() const;

    // The saves committed since the store opened: values read while it stays the same still hold.
    quint64 changeCount() const { return m_changeCount.load(std::memory_order_acquire); }
    // The SQL statements run on the store's connection since it opened (tests check with it that
    // reads go in bulk).
    quint64 statementCount() const;
    // For tests: called, under the store's lock, with the SQL text of every statement the store
    // runs, parameters unexpanded (a test checks with it that terms reach SQL only as bound
    // values); empty to stop.
    void setStatementTraceForTesting(std::function<void(const QString& sql)> trace);
    // The stored values of one attribute of several objects of one table, read in a query per few
    // hundred objects (texts loaded on access are read for a batch of objects at once); objects
    // whose rows do not exist are left out.
    [[nodiscard]] Result<QHash<ManagedObjectID, QVariant>> attributeValues(const QList<ManagedObjectID>& objectIDs,
                                                                           const AttributeDescription& attribute);
    // The members of one to-many relationship of several owners, each owner's list in order, and the
    // members' values: a query or two per few hundred owners, so that a pass over a whole library
    // (its snapshot) reads a level of lists at once rather than one list per object. Every owner
    // has a list, empty when it has no members or its row is gone.
    struct RelatedObjects {
        QHash<ManagedObjectID, QList<ManagedObjectID>> lists;
        QList<ObjectSnapshot> members;
    };
    [[nodiscard]] Result<RelatedObjects> relatedObjects(const QList<ManagedObjectID>& ownerIDs,
                                                        const RelationshipDescription& relationship);

    // ObjectSource
    [[nodiscard]] Result<QList<ObjectSnapshot>> fetchSnapshots(const FetchRequest& request) override;
    [[nodiscard]] Result<QList<ObjectValue>> fetchValues(const FetchRequest& request, const QString& keyPath) override;
    [[nodiscard]] Result<QList<CountGroup>> countGroups(const FetchRequest& request, const QStringList& groupByKeyPaths,
                                                        qint64 minimumCount) override;
    [[nodiscard]] Result<std::optional<ObjectSnapshot>> snapshotForObjectID(const ManagedObjectID& objectID) override;
    [[nodiscard]] Result<QList<ObjectSnapshot>> snapshotsForObjectIDs(const QList<ManagedObjectID>& objectIDs) override;
    [[nodiscard]] Result<QList<ManagedObjectID>> relatedObjectIDs(const ManagedObjectID& objectID,
                                                                  const RelationshipDescription& relationship) override;
    [[nodiscard]] Result<QVariant> attributeValue(const ManagedObjectID& objectID,
                                                  const AttributeDescription& attribute) override;
    [[nodiscard]] Result<SaveResult> saveChanges(const SaveRequest& request) override;
    ManagedObjectID newObjectID(const EntityDescription& entity) override;
    void releaseReadCaches() override;

Q_SIGNALS:
    // After every save, from the saving thread.
    void didSave(const nvl::SaveNotification& notification);
    // After every save by any context, with the history token of the save.
    void remoteChange(qint64 historyToken);

private:
    PersistentStore() = default;
    [[nodiscard]] Result<void> initialize(const Options& options);
    [[nodiscard]] Result<void> openDatabase(bool readOnly);
    [[nodiscard]] Result<void> checkIntegrity();
    [[nodiscard]] Result<void> runQuickCheck();
    [[nodiscard]] Result<void> checkModelVersion();
    [[nodiscard]] Result<void> createSchema();
    [[nodiscard]] Result<void> reconcileIndexes();
    [[nodiscard]] Result<void> loadSequences();
    // Writes the sequences that moved since the last commit; answers what it wrote.
    [[nodiscard]] Result<QHash<const EntityDescription*, qint64>> writeSequences();
    [[nodiscard]] Result<void> writeMetadata();
    const RowReader& rowReader(const EntityDescription* entity, bool includesSubentities);
    // The stored table that holds the attribute's column for the object's entity.
    QString attributeTable(const ManagedObjectID& objectID, const AttributeDescription& attribute) const;
    // Runs "SELECT <columns> FROM <table> t0 WHERE t0.Z_PK IN (...)" for the keys, a few hundred
    // keys a query through one cached statement, handing read each row.
    [[nodiscard]] Result<void> readRowsWithKeys(const QString& columns, const QString& table, const QList<qint64>& keys,
                                                const std::function<void(const SqliteStatement&)>& read);
    // The same with the keys matched against keyColumn and the rows of each query sorted by order
    // (empty: unsorted).
    [[nodiscard]] Result<void> readRowsWhereIn(const QString& columns, const QString& table, const QString& keyColumn,
                                               const QString& order, const QList<qint64>& keys,
                                               const std::function<void(const SqliteStatement&)>& read);
    // relatedObjects for a list kept in a join table, and for one kept in its members' column.
    [[nodiscard]] Result<void> readJoinedLists(const StoreSchema::JoinTable& join,
                                               const RelationshipDescription& relationship,
                                               const QHash<qint64, ManagedObjectID>& owners, RelatedObjects& related);
    [[nodiscard]] Result<void> readMemberLists(const RelationshipDescription& relationship,
                                               const QHash<qint64, ManagedObjectID>& owners, RelatedObjects& related);
    [[nodiscard]] Result<SaveResult> writeChanges(const SaveRequest& request, qint64& token);

    QString m_path;
    QString m_identifier;
    bool m_readOnly = false;
    bool m_historyTracking = true;
    std::shared_ptr<const ManagedObjectModel> m_model;
    StoreSchema m_schema;
    std::unique_ptr<SqliteDatabase> m_database;
    std::unique_ptr<HistoryStore> m_history;
    // Declared after the connection: stops before the connection closes.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    RowWriter::Plans m_rowPlans;
    QVariantMap m_metadata;
    mutable QMutex m_ownerServicesMutex;
    std::shared_ptr<StoreOwnerServices> m_ownerServices;
    QHash<const EntityDescription*, qint64> m_sequences;
    // What Z_SEQUENCE holds for each root, as last committed or read.
    QHash<const EntityDescription*, qint64> m_committedSequences;
    QHash<QPair<const EntityDescription*, bool>, std::shared_ptr<RowReader>> m_readers;
    std::atomic<quint64> m_changeCount{0};
    mutable QRecursiveMutex m_mutex;
};

} // namespace nvl
