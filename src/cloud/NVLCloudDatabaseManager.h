#pragma once

#include "cloud/NVLCloudOperation.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "library/LibraryManagerSeams.h"
#include "platform/foundation/OperationQueue.h"

#include <functional>
#include <memory>

class NVLLibraryManager;

// The cloud coordinator as far as it is built: it owns the queue that runs every cloud job, the
// record database of the library, and the change manager, which it makes once the library lives
// in the cloud and its first download has completed; the change manager's uploads run as upload
// jobs on that queue and are retried after a retryable failure.
class NVLCloudDatabaseManager final : public CloudDatabaseManaging {
public:
    using DatabaseOpener = std::function<nvl::Result<std::unique_ptr<nvl::cloud::CloudDatabase>>()>;

    struct Configuration {
        NVLLibraryManager* libraryManager = nullptr;
        nvl::Clock* clock = nullptr;
        // Opens the user's private database; by default the SQLite file "Cloud/Nivolo.cloud" in
        // the application container.
        DatabaseOpener openPrivateDatabase;
        // The change manager's folder; by default "Library Changes" in the library package.
        QString journalFolder;
    };

    explicit NVLCloudDatabaseManager(Configuration configuration);
    ~NVLCloudDatabaseManager() override;

    static QString defaultCloudDatabasePath();

    void libraryDidLoad(NVLLibrary* library) override;
    void libraryWillClose() override;
    // Made on first use once the library is stored in the cloud and fetched; null otherwise.
    LibraryChangeManaging* changeManager() override;
    NVLLibraryChangeManager* libraryChangeManager() const { return m_changeManager.get(); }

    nvl::OperationQueue& operationQueue() { return m_operationQueue; }
    nvl::cloud::CloudDatabase* privateDatabase() const { return m_privateDatabase.get(); }

private:
    void queueUpload(const nvl::cloud::PendingUpload& changes, int retryAttemptCount,
                     std::function<void(std::optional<nvl::Error>)> completion);
    void uploadFailed(const nvl::Error& error, std::function<void(bool)> retry);

    Configuration m_configuration;
    nvl::Clock& m_clock;
    NVLLibrary* m_library = nullptr;
    std::unique_ptr<nvl::cloud::CloudDatabase> m_privateDatabase;
    std::unique_ptr<NVLLibraryChangeManager> m_changeManager;
    nvl::OperationQueue m_operationQueue;
    nvl::TimerHandle m_retryTimer;
};
