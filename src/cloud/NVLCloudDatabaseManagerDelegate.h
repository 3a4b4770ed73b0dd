#pragma once

#include "cloud/CloudAccountStatus.h"
#include "platform/foundation/Error.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class NVLCloudDatabaseManager;
class NVLCloudOperation;

// What the cloud coordinator asks of and tells the application. Every call is made on the main
// thread. A retry handler is called once: true repeats the step, false takes the cloud offline.
class NVLCloudDatabaseManagerDelegate {
public:
    using RetryHandler = std::function<void(bool retry)>;
    // Called once, possibly later: true uses the cloud library here, none leaves it to the
    // coordinator (it uses it).
    using InitialFetchAnswer = std::function<void(std::optional<bool> useCloudLibrary)>;

    virtual ~NVLCloudDatabaseManagerDelegate() = default;

    // The account check at load found no usable account (or could not tell).
    virtual void cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager* manager,
                                                               nvl::cloud::AccountStatus status,
                                                               const std::optional<nvl::Error>& error,
                                                               RetryHandler retryHandler) = 0;
    // An error without a way to retry it; informational.
    virtual void cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager* manager, const nvl::Error& error) = 0;
    virtual void cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager* manager,
                                                                const nvl::Error& error, RetryHandler retryHandler) = 0;
    // The first upload failed for good: the application retries (libraryDidLoad) or takes the
    // library out of the cloud (removeLibraryFromCloud).
    virtual void cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager* manager, const nvl::Error& error) = 0;
    // Another machine removed the cloud library; the local cloud data are gone already.
    virtual void cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager* manager) = 0;
    // Removing the library from the server failed: it is out of the cloud here, and the server's
    // copy remains.
    virtual void cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager* manager, const nvl::Error& error) = 0;

    // Optional questions and notices; the defaults stand for "not implemented".
    // A cloud library exists while this library is not in the cloud: answering true uses it here.
    // The coordinator goes on once the answer is given. None (not implemented) uses it without
    // asking.
    virtual void cloudDatabaseManagerShouldPerformInitialFetch(NVLCloudDatabaseManager*, InitialFetchAnswer answer)
    {
        answer(std::nullopt);
    }
    virtual void cloudDatabaseManagerInitialFetchWillStart(NVLCloudDatabaseManager*,
                                                           const std::shared_ptr<NVLCloudOperation>&)
    {
    }
    virtual void cloudDatabaseManagerInitialFetchDidEnd(NVLCloudDatabaseManager*) {}
    virtual void cloudDatabaseManagerDidAddOperation(NVLCloudDatabaseManager*,
                                                     const std::shared_ptr<NVLCloudOperation>&)
    {
    }
    // Accepting the share of this invitation failed; by default an error like any other.
    virtual void cloudDatabaseManagerDidEncounterErrorAcceptingShare(NVLCloudDatabaseManager* manager,
                                                                     const nvl::Error& error, const QUrl& invitationURL)
    {
        (void)invitationURL;
        cloudDatabaseManagerDidEncounterError(manager, error);
    }
    // No cloud library exists (false), or another machine has just stored one (true).
    virtual void cloudDatabaseManagerCloudDatabaseIsAvailable(NVLCloudDatabaseManager*, bool storedLibraryExists)
    {
        (void)storedLibraryExists;
    }
};
