#pragma once

#include "cloud/CoordinatorPartOwner.h"
#include "cloud/NVLCloudOperation.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OperationQueue.h"

#include <QSet>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace nvl::cloud {

// The queues every cloud job runs on: uploads and change fetches one at a time on the operation
// queue, file downloads beside them, direct database steps on the utility queue. Offline, the
// first two are suspended and their jobs cancelled; the retry timer, or the network's return,
// brings them back.
class CloudOperationQueues final {
public:
    // What the queues ask of the coordinator that owns them.
    class Owner : public virtual CoordinatorPartOwner {
    public:
        // Whether going offline and online is worth a line in the log.
        virtual bool logsQueueStateChanges() const = 0;
        // On the main thread: offline stops the processing of local changes, online lets it start.
        virtual void queuesShouldProcessChanges(bool shouldProcess) = 0;
        // After the queues went offline or online.
        virtual void queuesDidChangeState(bool online) = 0;
        // On the main thread, for each job added.
        virtual void queuesDidAddOperation(const std::shared_ptr<NVLCloudOperation>& operation) = 0;
    };

    static constexpr std::chrono::seconds DefaultRetryDelay{10};

    static bool onMainThread();

    CloudOperationQueues(Owner& owner, Clock& clock);
    ~CloudOperationQueues();

    void addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation, quint64 cloudDebug);
    // A step that talks to the database directly (zones, subscriptions), as a job of the utility
    // queue under the watchdog; `done` runs on the main thread with the job's error or the step's.
    using DatabaseStep = std::function<std::optional<Error>(CloudDatabase&)>;
    void runDatabaseStep(const CloudDatabases& databases, const QString& name, DatabaseStep work,
                         std::function<void(const std::optional<Error>&)> done, DatabaseScope scope,
                         std::chrono::milliseconds responseTimeout);
    // The jobs that show as progress and have not ended.
    QList<std::shared_ptr<NVLCloudOperation>> allCloudOperations() const;
    std::shared_ptr<NVLCloudOperation> currentCloudOperation() const;
    std::shared_ptr<NVLCloudOperation> currentDownloadOperation() const;
    // An upload is waiting or running.
    bool uploadPending() const;
    void cancelAllOperationsWithCompletionHandler(std::function<void()> completion);
    // Cancels every job, ends those that never started and waits for the running ones.
    void stopAllOperations();

    void disableCloudOperations();
    void enableCloudOperations();
    bool cloudOperationsAreSuspended() const { return m_operationQueue.isSuspended(); }
    // Whether going offline cancelled this job (asked once per job).
    bool wasCancelledByGoingOffline(const void* operation);

    // Offline for the seconds (the default delay for none), then online again.
    void scheduleRetryTimer(double seconds);
    void cancelRetryTimer();
    bool isRetryTimerPending() const;

    // The network monitor's report: online when satisfied, offline when not.
    void networkPathDidChange(bool satisfied, int unsatisfiedReason);
    bool isNetworkAvailable() const { return m_networkAvailable; }

    OperationQueue& operationQueue() { return m_operationQueue; }
    OperationQueue& downloadsQueue() { return m_downloadsQueue; }
    OperationQueue& utilityQueue() { return m_utilityQueue; }
    const OperationQueue& operationQueue() const { return m_operationQueue; }
    const OperationQueue& downloadsQueue() const { return m_downloadsQueue; }

    // Going offline and online are one step each, never interleaved; the coordinator's own steps
    // on the state these change (the open database, the waiting fetches) take the same lock.
    std::recursive_mutex& stateMutex() const { return m_stateMutex; }

private:
    Owner& m_owner;
    Clock& m_clock;
    OperationQueue m_operationQueue;
    OperationQueue m_downloadsQueue;
    OperationQueue m_utilityQueue;
    mutable std::recursive_mutex m_stateMutex;
    TimerHandle m_retryTimer;
    // The jobs that going offline cancelled.
    QSet<const void*> m_cancelledByGoingOffline;
    std::atomic<bool> m_networkAvailable{true};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nvl::cloud
