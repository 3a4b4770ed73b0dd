/*
 * Runs a blocking cloud job on a thread of its own and ends it once, whether the worker, a cancel
 * before the start or the response watchdog gets there first. main() starts the worker, which
 * calls run() and then setOperationFinished(); whoever first flips m_finished delivers the handler
 * and the end notification, and later callers return. The error, group, handler and timer are
 * shared between threads under m_mutex. Timer changes wait for the main queue and lock m_mutex
 * there, so a caller must not hold it.
 */
#include "cloud/NVLCloudOperation.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCloudOperation, "nivolo.cloud.operation")

using namespace nvl;
using namespace nvl::cloud;

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("NVLCloudOperation", source);
}

// Timers are created, replaced and cancelled on the main thread, where the system clock's timers
// live; a job thread waits for it.
void onMainQueueAndWait(std::function<void()> block)
{
    OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(std::move(block));
}

} // namespace

namespace nvl::cloud {

// The upper bounds are exclusive and count in powers of 1024: 1048575 bytes are still Kilobytes,
// 1048576 are Megabytes, and so are 5000000, being below 10485760.
TransferSize CloudOperationGroup::estimatedTransferSizeForBytes(quint64 bytes)
{
    if (bytes < 1048576ULL) {
        return TransferSize::Kilobytes;
    }
    if (bytes < 10485760ULL) {
        return TransferSize::Megabytes;
    }
    if (bytes < 104857600ULL) {
        return TransferSize::TensOfMegabytes;
    }
    if (bytes < 1073741824ULL) {
        return TransferSize::HundredsOfMegabytes;
    }
    return TransferSize::Gigabytes;
}

} // namespace nvl::cloud

NVLCloudOperation::NVLCloudOperation(CloudDatabases databases, ManagedObjectContext* context, Clock& clock)
    : m_databases(databases), m_context(context), m_clock(clock)
{
    // A job cancelled before it starts never runs main(); it still reports its end.
    setCompletionBlock([this] {
        // A job that ended through setOperationFinished() has set the flag and reported already,
        // so nothing is sent twice.
        if (m_finished.exchange(true)) {
            return;
        }
        // Posts the start, unless the job is excluded from progress, so that the end below does
        // not reach observers without one.
        setOperationExecuting();
        setCloudOperationError(cancelledError());
        CompletionBlock completion;
        {
            std::scoped_lock lock(m_mutex);
            // Taken out under the lock but called outside it: the handler may ask for
            // cloudOperationError(), which locks the same non-recursive mutex.
            completion = std::exchange(m_completionBlock, nullptr);
        }
        if (completion) {
            completion(cloudOperationError());
        }
        postOnMainQueue(DidEndNotification, {{QStringLiteral("error"), QVariant::fromValue(cancelledError())}});
    });
}

NVLCloudOperation::~NVLCloudOperation()
{
    if (m_worker.joinable()) {
        // The worker's lambda holds a shared pointer to the job. When that is the last one, this
        // destructor runs on the worker itself, and a thread cannot join itself.
        if (m_worker.get_id() == std::this_thread::get_id()) {
            m_worker.detach();
        } else {
            m_worker.join();
        }
    }
}

CloudDatabase* NVLCloudOperation::database() const
{
    return databaseScope() == DatabaseScope::Private ? m_databases.privateDatabase : m_databases.sharedDatabase;
}

void NVLCloudOperation::setOwnedContext(std::unique_ptr<ManagedObjectContext> context)
{
    // A context owned before is destroyed here, and pointers handed out by context() die with it.
    m_ownedContext = std::move(context);
    m_context = m_ownedContext.get();
}

CloudOperationGroup NVLCloudOperation::operationGroup() const
{
    std::scoped_lock lock(m_mutex);
    return m_operationGroup;
}

void NVLCloudOperation::setOperationGroup(const CloudOperationGroup& group)
{
    std::scoped_lock lock(m_mutex);
    m_operationGroup = group;
}

std::optional<Error> NVLCloudOperation::cloudOperationError() const
{
    std::scoped_lock lock(m_mutex);
    return m_cloudOperationError;
}

void NVLCloudOperation::setCloudOperationError(const std::optional<Error>& error)
{
    std::scoped_lock lock(m_mutex);
    m_cloudOperationError = error;
}

void NVLCloudOperation::setCloudOperationCompletionBlock(CompletionBlock block)
{
    std::scoped_lock lock(m_mutex);
    m_completionBlock = std::move(block);
}

Error NVLCloudOperation::cancelledError() const
{
    return Error(ErrorDomainName, CancelledError, text("Cloud operation cancelled."));
}

void NVLCloudOperation::main()
{
    setOperationExecuting();
    auto self = std::static_pointer_cast<NVLCloudOperation>(shared_from_this());
    m_worker = std::thread([self] {
        self->run();
        // Covers a run() that just returned, also after a cancel, whose error is then the one
        // reported. After didFailWithError() it does nothing.
        self->setOperationFinished();
    });
}

void NVLCloudOperation::setOperationExecuting()
{
    if (m_executingPosted.exchange(true)) {
        return;
    }
    if (!excludeFromProgress()) {
        postOnMainQueue(WillStartNotification, {});
    }
}

void NVLCloudOperation::setOperationFinished()
{
    if (m_finished.exchange(true)) {
        return;
    }
    cancelResponseTimeoutTimer();
    CompletionBlock completion;
    {
        std::scoped_lock lock(m_mutex);
        completion = std::exchange(m_completionBlock, nullptr);
    }
    const auto error = cloudOperationError();
    if (completion) {
        completion(error);
    }
    QVariantMap info;
    if (error) {
        info.insert(QStringLiteral("error"), QVariant::fromValue(*error));
    }
    postOnMainQueue(DidEndNotification, info);
    finish();
}

void NVLCloudOperation::didFailWithError(const Error& error)
{
    setCloudOperationError(error);
    setOperationFinished();
}

void NVLCloudOperation::cancel()
{
    // A timeout marks the job cancelled as well, so a later cancel() stops here and does not
    // replace error 10002 with 10001.
    if (isCancelled()) {
        return;
    }
    Operation::cancel();
    if (!m_progress.isCancelled()) {
        m_progress.cancel();
    }
    setCloudOperationError(cancelledError());
    if (m_cloudDebug > 0) {
        qCInfo(lcCloudOperation, "%s cancelled.", qPrintable(operationName()));
    }
    auto self = std::static_pointer_cast<NVLCloudOperation>(weak_from_this().lock());
    if (self) {
        OperationQueue::mainQueue()->addOperationWithBlock(
            [self] { self->m_progress.setLocalizedAdditionalDescription(text("Cancelling…")); });
    }
}

void NVLCloudOperation::startResponseTimeoutTimer()
{
    if (isCancelled() || isFinished() || m_finished.load()) {
        return;
    }
    std::weak_ptr<Operation> weak = weak_from_this();
    // The caller waits for this block, so it may use the plain this. The timer's callback runs
    // later and holds a weak pointer, so a pending timer does not keep the job alive.
    onMainQueueAndWait([this, weak] {
        std::scoped_lock lock(m_mutex);
        m_responseTimer.cancel();
        // The first timer gets generation 1; a reset cancels it (2) and schedules another (3).
        // Should the first callback already be under way, responseTimerFired(1) finds 3 and
        // returns.
        const quint64 generation = ++m_timerGeneration;
        m_responseTimer = m_clock.schedule(m_responseTimeout, [weak, generation] {
            if (auto self = std::static_pointer_cast<NVLCloudOperation>(weak.lock())) {
                self->responseTimerFired(generation);
            }
        });
    });
}

void NVLCloudOperation::resetResponseTimeoutTimer()
{
    cancelResponseTimeoutTimer();
    startResponseTimeoutTimer();
}

void NVLCloudOperation::cancelResponseTimeoutTimer()
{
    {
        // The lock ends with this scope, before the wait below; kept any longer, it would block
        // the main queue's block, which needs it too.
        std::scoped_lock lock(m_mutex);
        if (!m_responseTimer.isActive()) {
            return;
        }
    }
    onMainQueueAndWait([this] {
        std::scoped_lock lock(m_mutex);
        m_responseTimer.cancel();
        ++m_timerGeneration;
    });
}

void NVLCloudOperation::responseTimerFired(quint64 generation)
{
    if (isCancelled() || m_finished.load()) {
        return;
    }
    {
        std::scoped_lock lock(m_mutex);
        if (generation != m_timerGeneration) {
            return; // replaced by a reset meanwhile
        }
    }
    qCWarning(lcCloudOperation, "%s timed out waiting for iCloud.", qPrintable(operationName()));
    Error error(ErrorDomainName, TimedOutError,
                text("iCloud is not responding. No changes will be sent or received until iCloud is taken back "
                     "online."));
    error.setUserInfoValue(OperationNameKey, operationName());
    error.setUserInfoValue(RetryCountKey, retryAttemptCount());
    // Only marked cancelled: the blocked call is left to end by itself and no 10001 is set.
    Operation::cancel();
    // Ends the job while the worker may still be blocked. When that call returns at last, the
    // worker's setOperationFinished() finds m_finished set and does nothing.
    didFailWithError(error);
}

void NVLCloudOperation::postOnMainQueue(const QString& name, const QVariantMap& userInfo)
{
    // Keeps the job alive until observers have been told, since they get its address as the
    // sender.
    auto self = weak_from_this().lock();
    const void* object = this;
    OperationQueue::mainQueue()->addOperationWithBlock(
        [self, object, name, userInfo] { NotificationCenter::defaultCenter().post(name, object, userInfo); });
}
