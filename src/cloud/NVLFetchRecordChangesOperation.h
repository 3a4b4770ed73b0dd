#pragma once

#include "cloud/NVLCloudOperation.h"

#include <QSet>

class NVLFolder;
class NVLLibrary;
class NVLLibraryChangeManager;
class NVLLibraryImportManager;
class NVLLibraryObject;
class NVLSharedFeedAttributes;

// The change download of one database: which zones changed since the library's database token,
// their changed and deleted records since each zone's token (page after page), sorted into
// library records and import records, then applied to the library in the job's context, parents
// first, with newer local edits merged in, items that arrive twice under one guid resolved and
// deletions carried out; the new tokens are stored last, so a download that fails starts again
// from the same place.
class NVLFetchRecordChangesOperation : public NVLCloudOperation {
    Q_OBJECT

public:
    static inline const QString ErrorDomainName = QStringLiteral("NVLFetchRecordChangesErrorDomain");
    static constexpr int GenerationChangedError = 10002;
    static inline const QString TransactionAuthor = QStringLiteral("NVLFetchRecordChanges");
    static constexpr int DefaultPageLimit = 400;

    // The context's saves carry the download's transaction author, which the change journal skips.
    NVLFetchRecordChangesOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                                   nvl::cloud::DatabaseScope scope, nvl::Clock& clock = nvl::Clock::system());

    bool isInitialFetch() const { return m_initialFetch; }
    void setInitialFetch(bool initial) { m_initialFetch = initial; }
    bool skipDeletedItems() const { return m_skipDeletedItems; }
    void setSkipDeletedItems(bool skip) { m_skipDeletedItems = skip; }
    void setPageLimit(int limit) { m_pageLimit = std::max(limit, 1); }
    // The unsent local changes of a record (the change manager's journal).
    void setPendingChangedKeysProvider(std::function<QSet<QString>(const nvl::cloud::RecordID&)> provider)
    {
        m_pendingChangedKeys = std::move(provider);
    }

    // Where the share tool's import records go: one item each through the import inbox's queue,
    // the taken records deleted by the change manager. Without it they are only collected.
    void setSharletImportHandlers(NVLLibraryImportManager* importManager, NVLLibraryChangeManager* changeManager);
    // The same with any taker of an import's values.
    void setSharletImportHandlers(std::function<nvl::Result<void>(const QVariantMap&)> take,
                                  NVLLibraryChangeManager* changeManager)
    {
        m_takeImport = std::move(take);
        m_changeManager = changeManager;
    }

    // After a successful end: local values that still differ from the applied records, to send.
    const QHash<nvl::cloud::RecordID, QSet<QString>>& changedKeysByModifiedRecordIDs() const
    {
        return m_changedKeysByModifiedRecordIDs;
    }
    // Import records of the share tool that arrived.
    const QList<nvl::cloud::Record>& sharletImports() const { return m_sharletImports; }
    quint64 totalExpectedPrivateRecordCount() const { return m_totalExpectedPrivateRecordCount; }
    quint64 totalExpectedSharedRecordCount() const { return m_totalExpectedSharedRecordCount; }

    bool modifiesLocalRecords() const override { return true; }
    QString operationName() const override { return QStringLiteral("NVLFetchRecordChangesOperation"); }

protected:
    void run() override;

private:
    [[nodiscard]] nvl::Result<void> checkLibraryGeneration(nvl::cloud::CloudDatabase& database);
    [[nodiscard]] nvl::Result<void> fetchDatabaseChanges(nvl::cloud::CloudDatabase& database);
    [[nodiscard]] nvl::Result<void> fetchZoneChanges(nvl::cloud::CloudDatabase& database,
                                                     const nvl::cloud::RecordZoneID& zoneID);
    void collect(const nvl::cloud::ZoneChanges& changes);
    // From another user's zone only what belongs to that zone's feed.
    nvl::cloud::ZoneChanges acceptableChanges(const nvl::cloud::RecordZoneID& zoneID,
                                              const nvl::cloud::ZoneChanges& changes);
    void applyShareRecords();
    void keepOneSharedFeedAttributesRecord();
    void moveFeedIntoItsFolder(NVLSharedFeedAttributes& attributes, NVLFolder* folder);
    void deleteObjectsForDeletedRecords();
    void takeSharletImports();
    void removeSharedItemsForZoneID(const nvl::cloud::RecordZoneID& zoneID);
    void updateLibraryWithChanges();
    void updateLibraryObjectForRecord(nvl::cloud::Record record);
    NVLLibraryObject* insertItem(const nvl::cloud::Record& record);
    void storeTokens();
    NVLLibrary* privateLibrary() const;

    class ItemsByGuid;
    std::shared_ptr<ItemsByGuid> m_itemsByGuid; // while changes are applied

    bool m_initialFetch = false;
    bool m_skipDeletedItems = false;
    int m_pageLimit = DefaultPageLimit;
    std::function<QSet<QString>(const nvl::cloud::RecordID&)> m_pendingChangedKeys;
    nvl::cloud::ServerChangeToken m_databaseServerChangeToken;
    QHash<nvl::cloud::RecordZoneID, nvl::cloud::ServerChangeToken> m_serverChangeTokensByZoneID;
    QList<nvl::cloud::RecordZoneID> m_changedRecordZoneIDs;
    QList<nvl::cloud::Record> m_changedRecords;
    QSet<nvl::cloud::RecordID> m_deletedRecordIDs;
    QList<nvl::cloud::Record> m_sharletImports;
    QList<nvl::cloud::Record> m_shareRecords;
    std::function<nvl::Result<void>(const QVariantMap&)> m_takeImport;
    NVLLibraryChangeManager* m_changeManager = nullptr;
    QSet<nvl::ManagedObjectID> m_feedIDsToReorder;
    QHash<nvl::cloud::RecordID, QSet<QString>> m_changedKeysByModifiedRecordIDs;
    quint64 m_totalExpectedPrivateRecordCount = 0;
    quint64 m_totalExpectedSharedRecordCount = 0;
};
