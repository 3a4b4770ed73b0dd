#pragma once

#include "cloud/NVLCloudDatabaseManagerDelegate.h"

// Until the preferences and alerts come with the user interface, the cloud coordinator's questions
// are answered conservatively and its reports go to the log.
class CloudLogDelegate final : public NVLCloudDatabaseManagerDelegate {
public:
    void cloudDatabaseManagerInvalidCloudAccountStatus(NVLCloudDatabaseManager* manager,
                                                       nvl::cloud::AccountStatus status,
                                                       const std::optional<nvl::Error>& error,
                                                       RetryHandler retryHandler) override;
    void cloudDatabaseManagerDidEncounterError(NVLCloudDatabaseManager* manager, const nvl::Error& error) override;
    void cloudDatabaseManagerDidEncounterErrorWithRetry(NVLCloudDatabaseManager* manager, const nvl::Error& error,
                                                        RetryHandler retryHandler) override;
    void cloudDatabaseManagerInitialSaveDidFail(NVLCloudDatabaseManager* manager, const nvl::Error& error) override;
    void cloudDatabaseManagerDatabaseRemovedRemotely(NVLCloudDatabaseManager* manager) override;
    void cloudDatabaseManagerServerCopyRemains(NVLCloudDatabaseManager* manager, const nvl::Error& error) override;
};
