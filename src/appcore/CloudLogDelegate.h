#pragma once

#include "cloud/NVLCloudDatabaseManagerDelegate.h"

#include <functional>
#include <memory>

// The cloud coordinator's delegate of the services alone (no windows, as in scripts' and tests'
// runs): its questions are answered conservatively and its reports go to the log; the jobs it
// queues go on to the observer, when one is registered. The application replaces it with its
// alerts while its windows are up.
class CloudLogDelegate final : public NVLCloudDatabaseManagerDelegate {
public:
    using OperationObserver = std::function<void(const std::shared_ptr<NVLCloudOperation>& operation)>;
    // None stops passing them on.
    void setOperationObserver(OperationObserver observer) { m_operationObserver = std::move(observer); }

    void cloudDatabaseManagerDidAddOperation(NVLCloudDatabaseManager* manager,
                                             const std::shared_ptr<NVLCloudOperation>& operation) override;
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

private:
    OperationObserver m_operationObserver;
};
