// The queues every cloud job runs on, offline (both job queues suspended) and online, and the
// retry timer that ends a wait the server or a lost connection asked for.

#include "cloud/CloudOperationQueues.h"

#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"

#include <QCoreApplication>
#include <QThread>

namespace nvl::cloud {

namespace {

// Turns the network monitor's number into words for the log line in networkPathDidChange(). A
// number outside 0 to 4 is not an error: 3 gives "Network access disabled", 7 gives "Unknown".
QString networkReasonText(int reason)
{
    switch (reason) {
    case 0:
        return QStringLiteral("No reason available");
    case 1:
        return QStringLiteral("Cellular connection denied");
    case 2:
        return QStringLiteral("Wi-fi disabled");
    case 3:
        return QStringLiteral("Network access disabled");
    case 4:
        return QStringLiteral("Required VPN inactive");
    default:
        return QStringLiteral("Unknown");
    }
}

// One direct request to the database (zones, subscriptions), under the watchdog like any job.
class DatabaseStepOperation final : public NVLCloudOperation {
public:
    DatabaseStepOperation(CloudDatabases databases, QString name, CloudOperationQueues::DatabaseStep work, Clock& clock)
        : NVLCloudOperation(databases, nullptr, clock), m_name(std::move(name)), m_work(std::move(work))
    {
    }

    // These steps run on the utility queue, which allCloudOperations() does not walk, so they stay
    // out of the library's progress there as well.
    bool excludeFromProgress() const override { return true; }
    bool showInActivityView() const override { return false; }
    QString operationName() const override { return m_name; }

protected:
    // The job's result is the step's result: an error the step returns, or one from the guarded
    // call around it, becomes the job's error. With no database open the step is not called at all
    // and the job fails as not authenticated.
    void run() override
    {
        auto* database = this->database();
        if (!database) {
            didFailWithError(cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No cloud database is open.")));
            return;
        }
        if (auto failed = performDatabaseCall([&] { return m_work(*database); })) {
            didFailWithError(*failed);
        }
    }

private:
    QString m_name;
    CloudOperationQueues::DatabaseStep m_work;
};

} // namespace

// Also false when there is no application object, in which case callers hand their work to
// onMain() instead of calling the owner directly.
bool CloudOperationQueues::onMainThread()
{
    auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

CloudOperationQueues::CloudOperationQueues(Owner& owner, Clock& clock) : m_owner(owner), m_clock(clock)
{
    m_operationQueue.setName(QStringLiteral("NVLCloudDatabaseManager operationQueue"));
    // The limit of one makes uploads and change fetches take turns; the other two queues get no
    // limit here.
    m_operationQueue.setMaxConcurrentOperationCount(1);
    m_downloadsQueue.setName(QStringLiteral("NVLCloudDatabaseManager downloadsQueue"));
    m_utilityQueue.setName(QStringLiteral("NVLCloudDatabaseManager utilityQueue"));
}

CloudOperationQueues::~CloudOperationQueues()
{
    *m_alive = false;
    // The timer's callback captures `this`, so a pending retry must not outlive the object.
    m_retryTimer.cancel();
}

// ---- adding and listing

void CloudOperationQueues::runDatabaseStep(const CloudDatabases& databases, const QString& name, DatabaseStep work,
                                           std::function<void(const std::optional<Error>&)> done, DatabaseScope scope,
                                           std::chrono::milliseconds responseTimeout)
{
    auto operation = std::make_shared<DatabaseStepOperation>(databases, name, std::move(work), m_clock);
    operation->setDatabaseScope(scope);
    operation->setResponseTimeout(responseTimeout);
    operation->setCloudOperationCompletionBlock([this, done = std::move(done)](const std::optional<Error>& error) {
        m_owner.onMain([done, error] { done(error); });
    });
    // Added last, because the queue may start the job at once and by then its scope, timeout and
    // completion must be in place. Going offline does not suspend this queue, so direct steps
    // still run while the job queues wait.
    m_utilityQueue.addOperation(operation);
}

// Sorts jobs by whether they download files. While the queues are suspended the job waits in its
// queue until enableCloudOperations(); a null job is ignored.
void CloudOperationQueues::addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation, quint64 cloudDebug)
{
    if (!operation) {
        return;
    }
    operation->setCloudDebug(cloudDebug);
    // The lambda shares ownership, so the job is still there when the main thread gets to it,
    // though it may be running or finished by then.
    m_owner.onMain([this, operation] { m_owner.queuesDidAddOperation(operation); });
    (operation->downloadsFiles() ? m_downloadsQueue : m_operationQueue).addOperation(operation);
}

// Lists downloads before the operation queue's jobs, and waiting jobs along with running ones. The
// order matters to currentCloudOperation(), which takes the first that executes.
QList<std::shared_ptr<NVLCloudOperation>> CloudOperationQueues::allCloudOperations() const
{
    QList<std::shared_ptr<NVLCloudOperation>> operations;
    for (const auto* queue : {&m_downloadsQueue, &m_operationQueue}) {
        for (const auto& operation : queue->operations()) {
            auto cloud = std::dynamic_pointer_cast<NVLCloudOperation>(operation);
            if (cloud && !cloud->isFinished() && !cloud->excludeFromProgress()) {
                operations.append(cloud);
            }
        }
    }
    return operations;
}

// With a download and an upload both running, the download is the answer, as it comes first in the
// list. Null when jobs are only waiting.
std::shared_ptr<NVLCloudOperation> CloudOperationQueues::currentCloudOperation() const
{
    for (const auto& operation : allCloudOperations()) {
        if (operation->isExecuting()) {
            return operation;
        }
    }
    return nullptr;
}

// Looks at the downloads queue alone, so it is null while nothing but an upload runs.
std::shared_ptr<NVLCloudOperation> CloudOperationQueues::currentDownloadOperation() const
{
    for (const auto& operation : m_downloadsQueue.operations()) {
        auto cloud = std::dynamic_pointer_cast<NVLCloudOperation>(operation);
        if (cloud && cloud->isExecuting() && !cloud->excludeFromProgress()) {
            return cloud;
        }
    }
    return nullptr;
}

// Uploads are told apart by their type, as change fetches share the same queue and must not count.
bool CloudOperationQueues::uploadPending() const
{
    const auto operations = m_operationQueue.operations();
    return std::any_of(operations.cbegin(), operations.cend(), [](const auto& operation) {
        return dynamic_cast<NVLModifyCloudRecordsOperation*>(operation.get()) != nullptr;
    });
}

// The work is itself a job of the utility queue, so the caller does not block while running jobs
// wind down. The completion goes to the main thread once both job queues have been dealt with.
void CloudOperationQueues::cancelAllOperationsWithCompletionHandler(std::function<void()> completion)
{
    m_utilityQueue.addOperationWithBlock([this, completion = std::move(completion)] {
        for (auto* queue : {&m_operationQueue, &m_downloadsQueue}) {
            // Jobs that never started are dropped now: a suspended queue would hold them until it
            // resumes, and waiting for them offline would never end. Running ones are waited for.
            QList<std::shared_ptr<Operation>> running;
            for (const auto& operation : queue->operations()) {
                // Cancelled before anything else, so that the start() below ends the job instead
                // of doing its work.
                operation->cancel();
                if (operation->isExecuting()) {
                    running.append(operation);
                } else if (!operation->isFinished()) {
                    operation->start(); // a cancelled job finishes at once and leaves its queue
                }
            }
            // Waiting begins only after every job of this queue has been cancelled, so the running
            // ones wind down side by side rather than one after another.
            for (const auto& operation : std::as_const(running)) {
                operation->waitUntilFinished();
            }
        }
        if (completion) {
            m_owner.onMain(completion);
        }
    });
}

// Blocks the calling thread until all three queues have run dry. Each queue is resumed after its
// jobs are cancelled: a suspended queue would not start its waiting jobs, and the wait below would
// not end. Cancelled first, those jobs end as soon as they start.
void CloudOperationQueues::stopAllOperations()
{
    for (auto* queue : {&m_operationQueue, &m_downloadsQueue, &m_utilityQueue}) {
        queue->cancelAllOperations();
        queue->setSuspended(false);
    }
    // A second loop, because a utility job may itself be waiting for jobs of the other two queues;
    // all of them have to be cancelled and resumed before the first wait.
    for (auto* queue : {&m_operationQueue, &m_downloadsQueue, &m_utilityQueue}) {
        queue->waitUntilAllOperationsAreFinished();
    }
}

// ---- offline and online

void CloudOperationQueues::disableCloudOperations()
{
    std::scoped_lock lock(m_stateMutex);
    // Both job queues are suspended and resumed together under the lock, so the state of one
    // stands for both, and a repeated call changes nothing and notifies nobody.
    if (m_operationQueue.isSuspended()) {
        return;
    }
    if (m_owner.logsQueueStateChanges()) {
        m_owner.log(1, QStringLiteral("Disabling cloud operations."));
    }
    // Marked before the cancel below, since a cancelled job can end at once and its end may ask
    // wasCancelledByGoingOffline(). Only full library stores are marked, and only those not
    // already cancelled for another reason.
    for (const auto* queue : {&m_operationQueue, &m_downloadsQueue}) {
        for (const auto& operation : queue->operations()) {
            if (!operation->isCancelled() && dynamic_cast<NVLStoreFullLibraryOperation*>(operation.get())) {
                m_cancelledByGoingOffline.insert(operation.get());
            }
        }
    }
    m_operationQueue.cancelAllOperations();
    m_downloadsQueue.cancelAllOperations();
    m_operationQueue.setSuspended(true);
    m_downloadsQueue.setSuspended(true);
    // Processing stops at once: a change set handed back now waits for the queues.
    onMainThread() ? m_owner.queuesShouldProcessChanges(false)
                   : m_owner.onMain([this] { m_owner.queuesShouldProcessChanges(false); });
    // Reported while the lock is held; the mutex is recursive, so the owner can call back into the
    // queues on this thread.
    m_owner.queuesDidChangeState(false);
}

void CloudOperationQueues::enableCloudOperations()
{
    std::scoped_lock lock(m_stateMutex);
    // Cancelled even when the queues already run, so that a retry left over from an earlier wait
    // does not fire later.
    m_retryTimer.cancel();
    if (!m_operationQueue.isSuspended()) {
        return;
    }
    // Resumed before the owner is told to process changes, so that the jobs this brings find
    // running queues.
    m_operationQueue.setSuspended(false);
    m_downloadsQueue.setSuspended(false);
    if (m_owner.logsQueueStateChanges()) {
        m_owner.log(1, QStringLiteral("Enabling cloud operations."));
    }
    onMainThread() ? m_owner.queuesShouldProcessChanges(true)
                   : m_owner.onMain([this] { m_owner.queuesShouldProcessChanges(true); });
    m_owner.queuesDidChangeState(true);
}

// The pointer serves as a key and is not followed. Answering uses up the mark, so a second
// question about the same job gives false.
bool CloudOperationQueues::wasCancelledByGoingOffline(const void* operation)
{
    std::scoped_lock lock(m_stateMutex);
    return m_cancelledByGoingOffline.remove(operation);
}

// ---- retries and the network

void CloudOperationQueues::scheduleRetryTimer(double seconds)
{
    std::scoped_lock lock(m_stateMutex);
    // A retry already pending stands: a later request neither shortens nor extends the wait.
    if (m_retryTimer.isActive()) {
        return;
    }
    // Fractions of a second count: 1.5 becomes 1500 ms. Zero and negative values take the default
    // of 10 seconds.
    const auto delay =
        seconds > 0 ? std::chrono::milliseconds(qint64(seconds * 1000)) : std::chrono::milliseconds(DefaultRetryDelay);
    // A weak pointer, empty once this object is gone, in which case the callback does nothing.
    auto alive = std::weak_ptr<bool>(m_alive);
    m_retryTimer = m_clock.schedule(delay, [this, alive] {
        if (alive.lock()) {
            enableCloudOperations();
        }
    });
}

void CloudOperationQueues::cancelRetryTimer()
{
    std::scoped_lock lock(m_stateMutex);
    m_retryTimer.cancel();
}

bool CloudOperationQueues::isRetryTimerPending() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_retryTimer.isActive();
}

void CloudOperationQueues::networkPathDidChange(bool satisfied, int unsatisfiedReason)
{
    // The exchange yields the previous state, so the log gets one line per change even if the
    // monitor reports the same state again.
    const bool wasAvailable = m_networkAvailable.exchange(satisfied);
    if (satisfied) {
        if (!wasAvailable) {
            m_owner.log(0, QStringLiteral("Network path is satisfied"));
        }
        // Called for repeated reports too: one that arrives during a retry wait ends the wait at
        // once.
        enableCloudOperations();
        return;
    }
    if (wasAvailable) {
        m_owner.log(0, QStringLiteral("Network path not satisfied: %1").arg(networkReasonText(unsatisfiedReason)));
    }
    disableCloudOperations();
}

} // namespace nvl::cloud
