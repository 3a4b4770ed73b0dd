/*
 * Hands ready operations to a thread pool, or for the main queue to the application's event loop,
 * up to a concurrency limit. Adding, changing the limit or suspension, readiness notices and
 * finishes all lead to scheduleOperationsLocked(), which picks from m_operations and records the
 * choice in m_dispatched. runDispatched() then starts the operation, and operationDidFinish()
 * removes it and schedules again. One mutex guards this state, so operations must not be started
 * or cancelled while it is held.
 */
#include "platform/foundation/OperationQueue.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/FoundationLogging.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <utility>

namespace nvl {

namespace {

thread_local OperationQueue* t_currentQueue = nullptr;

// Restores the previous queue instead of null because runs nest: an operation that waits on the
// GUI thread can have main-queue work run inside its own.
class CurrentQueueScope final {
public:
    explicit CurrentQueueScope(OperationQueue* queue) : m_previous(std::exchange(t_currentQueue, queue)) {}
    ~CurrentQueueScope() { t_currentQueue = m_previous; }
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    OperationQueue* m_previous;
};

bool isMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Operations mostly wait on the network or the disk, so allow more of them than there are cores.
int defaultConcurrency()
{
    // Twice the core count, kept within 4 to 64: 1 core gives 4, 8 cores give 16, 40 cores give
    // 64.
    return std::clamp(2 * QThread::idealThreadCount(), 4, 64);
}

} // namespace

OperationQueue::OperationQueue(QObject* parent) : QObject(parent), m_threadPool(std::make_unique<QThreadPool>())
{
    m_threadPool->setMaxThreadCount(effectiveConcurrency());
}

// Creates no thread pool, so m_threadPool stays null here and code that uses it must first rule
// out the main queue.
OperationQueue::OperationQueue(MainQueueTag) : m_isMainQueue(true)
{
    m_name = QStringLiteral("NSOperationQueue Main Queue");
    m_maxConcurrentOperationCount = 1;
}

OperationQueue::~OperationQueue()
{
    if (m_isMainQueue)
        return;
    // The order matters: cancelling makes pending operations ready whatever their dependencies,
    // and lifting the suspension lets them be handed out and finish unrun. Waiting on a suspended
    // queue that still held pending operations would not end.
    cancelAllOperations();
    setSuspended(false);
    waitUntilAllOperationsAreFinished();
    // Workers may still be on their way out of Operation::start().
    m_threadPool->waitForDone();
}

OperationQueue* OperationQueue::mainQueue()
{
    // Never destroyed: operations may still reach it while the process exits.
    static OperationQueue* const queue = new OperationQueue(MainQueueTag{});
    return queue;
}

OperationQueue* OperationQueue::currentQueue()
{
    if (t_currentQueue)
        return t_currentQueue;
    return isMainThread() ? mainQueue() : nullptr;
}

QString OperationQueue::name() const
{
    std::lock_guard lock(m_mutex);
    return m_name;
}

void OperationQueue::setName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_name = name;
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrentOperationCount;
}

void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    if (m_isMainQueue)
        return;
    std::lock_guard lock(m_mutex);
    // Any count below 1 is stored as the default, so 0 and -5 both read back as -1. A raised limit
    // takes effect at once through the scheduling below.
    m_maxConcurrentOperationCount = count < 1 ? DefaultMaxConcurrentOperationCount : count;
    m_threadPool->setMaxThreadCount(effectiveConcurrency());
    scheduleOperationsLocked();
}

int OperationQueue::effectiveConcurrency() const
{
    if (m_isMainQueue)
        return 1;
    return m_maxConcurrentOperationCount > 0 ? m_maxConcurrentOperationCount : defaultConcurrency();
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspended;
}

void OperationQueue::setSuspended(bool suspended)
{
    std::lock_guard lock(m_mutex);
    m_suspended = suspended;
    scheduleOperationsLocked();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        return;
    // Listing and scheduling happen inside attachToQueue(), with the operation's queue mutex held
    // before this queue's mutex. A refused operation never enters m_operations.
    const bool attached = operation->attachToQueue(this, [&] {
        std::lock_guard lock(m_mutex);
        m_operations.append(operation);
        scheduleOperationsLocked();
    });
    if (!attached)
        qCWarning(foundationLog) << "OperationQueue::addOperation: the operation is in a queue already or has started";
}

void OperationQueue::addOperationWithBlock(std::function<void()> block)
{
    addOperation(BlockOperation::create(std::move(block)));
}

void OperationQueue::addOperations(const QList<std::shared_ptr<Operation>>& operations, bool waitUntilFinished)
{
    if (waitUntilFinished && m_isMainQueue && isMainThread()) {
        for (const auto& operation : operations)
            runOnMainThreadAndWait(operation);
        return;
    }
    for (const auto& operation : operations)
        addOperation(operation);
    if (waitUntilFinished) {
        for (const auto& operation : operations) {
            if (operation)
                operation->waitUntilFinished();
        }
    }
}

void OperationQueue::addOperationAndWaitUntilFinished(const std::shared_ptr<Operation>& operation)
{
    addOperations({operation}, true);
}

void OperationQueue::addOperationWithBlockAndWaitUntilFinished(std::function<void()> block)
{
    // The main queue cannot run anything while its own thread waits for it.
    if (m_isMainQueue && isMainThread()) {
        if (block)
            block();
        return;
    }
    addOperationAndWaitUntilFinished(BlockOperation::create(std::move(block)));
}

void OperationQueue::runOnMainThreadAndWait(const std::shared_ptr<Operation>& operation)
{
    if (!operation)
        return;
    bool runInline = false;
    {
        std::lock_guard lock(operation->m_queueMutex);
        // Inline running is for a ready, unstarted operation that has no queue. It bypasses
        // m_operations and the limit, and as no queue is attached, finishing it does not reach
        // operationDidFinish().
        runInline = !operation->m_queue && operation->isPending() && operation->isReady();
    }
    if (runInline) {
        CurrentQueueScope scope(this);
        operation->start();
    } else if (operation->isPending()) {
        addOperation(operation);
    }
    if (!operation->isFinished()) {
        // Asynchronous, or waiting for dependencies: let the event loop carry it to the end.
        QEventLoop loop;
        // The queued quit is delivered inside exec() even if the signal comes before the loop
        // starts, and the check below catches a finish that preceded the connection. Without both,
        // the loop could wait forever.
        connect(operation.get(), &Operation::finishedChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        if (!operation->isFinished())
            loop.exec();
    }
    // isFinished() turns true before the completion block runs, so this still has to wait for the
    // block.
    operation->waitUntilFinished();
}

QList<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_mutex);
    return m_operations;
}

int OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_operations.size());
}

void OperationQueue::cancelAllOperations()
{
    // Works on a copy taken under the lock, because cancel() calls back into scheduleOperations(),
    // which locks m_mutex again.
    const QList<std::shared_ptr<Operation>> current = operations();
    for (const auto& operation : current)
        operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    if (m_isMainQueue && isMainThread()) {
        qCWarning(foundationLog) << "OperationQueue: the main queue cannot be waited for on the GUI thread";
        return;
    }
    std::unique_lock lock(m_mutex);
    waitServicingMainQueue(lock, m_emptyCondition, [this] { return m_operations.isEmpty(); });
}

void OperationQueue::waitServicingMainQueue(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                                            const std::function<bool()>& done)
{
    if (!isMainThread()) {
        condition.wait(lock, done);
        return;
    }
    using namespace std::chrono_literals;
    // Wakes at least every 10 ms to run main-queue work. The caller's lock is released meanwhile,
    // since that work may finish operations and need the same mutex.
    while (!condition.wait_for(lock, 10ms, done)) {
        lock.unlock();
        mainQueue()->runDispatchedMainThreadWork();
        lock.lock();
    }
}

void OperationQueue::runDispatchedMainThreadWork()
{
    QObject* context = nullptr;
    {
        std::lock_guard lock(m_mutex);
        context = m_mainContext;
    }
    // Delivers only queued calls posted to this one object, so user input and other objects'
    // events stay queued during the wait.
    if (context)
        QCoreApplication::sendPostedEvents(context, QEvent::MetaCall);
}

void OperationQueue::scheduleOperations()
{
    std::lock_guard lock(m_mutex);
    scheduleOperationsLocked();
}

void OperationQueue::scheduleOperationsLocked()
{
    if (m_suspended)
        return;
    const int limit = effectiveConcurrency();
    // Walks in order of adding and skips what is not ready rather than stopping there. With limit
    // 2, A running, B waiting for A and C ready, B is passed over and C takes the second place.
    for (const auto& operation : std::as_const(m_operations)) {
        if (m_dispatched.size() >= limit)
            break;
        if (m_dispatched.contains(operation.get()) || !operation->isPending() || !operation->isReady())
            continue;
        if (m_isMainQueue && !m_mainContext) {
            QCoreApplication* application = QCoreApplication::instance();
            if (!application) {
                qCWarning(foundationLog) << "OperationQueue: the main queue needs a QCoreApplication";
                return;
            }
            // Created on first need, as the queue can exist before the application object.
            // Scheduling may happen on any thread, hence the move to the application's thread.
            m_mainContext = new QObject;
            m_mainContext->moveToThread(application->thread());
        }
        // Recorded before the handover, so the place counts as taken even while no thread has
        // started the operation. The raw pointer stays valid because m_operations holds a
        // reference until the finish.
        m_dispatched.insert(operation.get());
        dispatch(operation);
    }
}

void OperationQueue::dispatch(const std::shared_ptr<Operation>& operation)
{
    // Queued even when already on the GUI thread: m_mutex is held here, and a direct run would
    // lock it again on finishing.
    if (m_isMainQueue)
        QMetaObject::invokeMethod(
            m_mainContext, [this, operation] { runDispatched(operation); }, Qt::QueuedConnection);
    else
        m_threadPool->start([this, operation] { runDispatched(operation); });
}

void OperationQueue::runDispatched(const std::shared_ptr<Operation>& operation)
{
    {
        CurrentQueueScope scope(this);
        operation->start();
    }
    // Still pending: start() refused, because a dependency was added after the operation was
    // handed out. It comes back when that dependency finishes. A finished operation may have
    // let this queue go already, so only a pending one touches it.
    if (operation->isPending()) {
        // Gives the place back, so the operation can be handed out again and others can use the
        // room meanwhile.
        std::lock_guard lock(m_mutex);
        m_dispatched.remove(operation.get());
        scheduleOperationsLocked();
    }
}

void OperationQueue::operationDidFinish(Operation* operation)
{
    std::lock_guard lock(m_mutex);
    // The place is freed before scheduling, so with a limit of 1 the next ready operation is
    // handed out right here.
    m_dispatched.remove(operation);
    m_operations.removeIf([operation](const std::shared_ptr<Operation>& held) { return held.get() == operation; });
    scheduleOperationsLocked();
    // Notified with the mutex held, so a destructor waiting for the empty queue cannot go on and
    // destroy the condition during the call.
    if (m_operations.isEmpty())
        m_emptyCondition.notify_all();
}

} // namespace nvl
