#pragma once

#include "cloud/ChangeJournal.h"
#include "cloud/CloudChangeFetches.h"
#include "cloud/CloudOperationQueues.h"
#include "cloud/CoordinatorJobOwner.h"

#include <functional>
#include <memory>
#include <optional>

class NVLLibraryChangeManager;
class NVLLibraryManager;

namespace nvl {
class UserDefaults;
} // namespace nvl

namespace nvl::cloud {

// The uploads of the coordinator: the change manager that turns the library's local saves into
// change sets, made once the library is in the cloud and downloaded, its processing switched on
// and off with the queues, each change set queued as an upload job, and the wait an upload's
// failure asks for.
class CloudChangeUploads final {
public:
    // What the uploads ask of the coordinator that owns them.
    class Owner : public virtual CoordinatorJobOwner {};

    struct Configuration {
        NVLLibraryManager* libraryManager = nullptr;
        // The change manager's folder; by default "Library Changes" in the library package.
        QString journalFolder;
    };

    CloudChangeUploads(Owner& owner, CloudOperationQueues& queues, CloudChangeFetches& fetches, Clock& clock,
                       UserDefaults& userDefaults, Configuration configuration);
    ~CloudChangeUploads();

    // Made on first use once the library is stored in the cloud and fetched; null otherwise.
    NVLLibraryChangeManager* changeManager();
    // The change manager if made, without making one.
    NVLLibraryChangeManager* existingChangeManager() const { return m_changeManager.get(); }
    // Switching off needs no change manager; switching on makes one when due, and only online.
    void setShouldProcessChanges(bool shouldProcess);
    // The library closes: its change manager goes, its journal stays for the next launch.
    void closeChangeManager();
    // The library left the cloud: its change manager goes with its journal.
    void removeChangeManager();
    // An upload failed: a wait the server asked for takes the cloud offline for that long, with
    // the change sets and the waiting fetches going out again after it; anything else is the
    // coordinator's error policy.
    void libraryChangeManagerDidEncounterError(const Error& error, std::function<void(bool)> retryHandler);

private:
    void queueUpload(const PendingUpload& changes, int retryAttemptCount,
                     std::function<void(std::optional<Error>)> completion);

    Owner& m_owner;
    CloudOperationQueues& m_queues;
    CloudChangeFetches& m_fetches;
    Clock& m_clock;
    UserDefaults& m_userDefaults;
    Configuration m_configuration;
    std::unique_ptr<NVLLibraryChangeManager> m_changeManager;
};

} // namespace nvl::cloud
