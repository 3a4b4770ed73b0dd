#pragma once

#include "cloud/CloudProgress.h"
#include "platform/cloudkit/CloudDatabase.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Operation.h"
#include "platform/store/ManagedObjectContext.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace nvl::cloud {

// The databases a job may talk to: the user's own and the one of shares accepted from others.
struct CloudDatabases {
    CloudDatabase* privateDatabase = nullptr;
    CloudDatabase* sharedDatabase = nullptr;
};

// The size class of a job's expected transfer, which lets the database schedule it.
enum class TransferSize { Kilobytes = 1, Megabytes = 2, TensOfMegabytes = 3, HundredsOfMegabytes = 4, Gigabytes = 5 };

// What a job tells the database about itself as a whole.
struct CloudOperationGroup {
    QString name;
    qint64 quantity = 0;
    TransferSize expectedSendSize = TransferSize::Kilobytes;

    static TransferSize estimatedTransferSizeForBytes(quint64 bytes);
};

} // namespace nvl::cloud

// The base of every cloud job. The layer below is synchronous, so a job runs its steps on a thread
// of its own: the queue's thread only starts it, and the job can end (cancelled, or timed out by
// the response watchdog) while a database call still blocks. Each call runs under the watchdog;
// the job finishes through setOperationFinished() or didFailWithError(), exactly once, and the
// completion handler and the end notification follow.
class NVLCloudOperation : public nvl::Operation {
    Q_OBJECT

public:
    static inline const QString ErrorDomainName = QStringLiteral("NVLCloudOperationErrorDomain");
    static constexpr int CancelledError = 10001;
    static constexpr int TimedOutError = 10002;
    static constexpr int RetriesExhaustedError = 10003;
    static constexpr int MaximumRetryAttemptCount = 3;
    static inline const QString RetryCountKey = QStringLiteral("NVLCloudRetryCount");
    static inline const QString OperationNameKey = QStringLiteral("Operation Name");
    static inline const QString WillStartNotification = QStringLiteral("NVLCloudOperationWillStartNotification");
    static inline const QString DidEndNotification = QStringLiteral("NVLCloudOperationDidEndNotification");
    static constexpr std::chrono::milliseconds DefaultResponseTimeout{90000};

    using CompletionBlock = std::function<void(const std::optional<nvl::Error>& error)>;

    // The context is the job's own (a background context of the library); the clock runs the
    // watchdog.
    NVLCloudOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                      nvl::Clock& clock = nvl::Clock::system());
    ~NVLCloudOperation() override;

    bool isAsynchronous() const override { return true; }

    nvl::cloud::DatabaseScope databaseScope() const { return m_databaseScope.load(); }
    void setDatabaseScope(nvl::cloud::DatabaseScope scope) { m_databaseScope = scope; }
    // The database of the current scope, looked up on every call.
    nvl::cloud::CloudDatabase* database() const;
    const nvl::cloud::CloudDatabases& databases() const { return m_databases; }
    nvl::ManagedObjectContext* context() const { return m_context; }
    // Makes the job the owner of its context.
    void setOwnedContext(std::unique_ptr<nvl::ManagedObjectContext> context);

    nvl::cloud::CloudOperationGroup operationGroup() const;
    void setOperationGroup(const nvl::cloud::CloudOperationGroup& group);

    std::optional<nvl::Error> cloudOperationError() const;
    int retryAttemptCount() const { return m_retryAttemptCount; }
    void setRetryAttemptCount(int count) { m_retryAttemptCount = count; }
    // The coordinator's logging level ("NVLCloudDebug" of its defaults), set as it queues the job.
    quint64 cloudDebug() const { return m_cloudDebug; }
    void setCloudDebug(quint64 level) { m_cloudDebug = level; }
    // Runs once, on the thread that finishes the job.
    void setCloudOperationCompletionBlock(CompletionBlock block);
    nvl::cloud::CloudProgress& progress() { return m_progress; }

    std::chrono::milliseconds responseTimeout() const { return m_responseTimeout; }
    void setResponseTimeout(std::chrono::milliseconds timeout) { m_responseTimeout = timeout; }

    virtual bool allowRetries() const { return true; }
    virtual bool modifiesLocalRecords() const { return false; }
    virtual bool downloadsFiles() const { return false; }
    virtual bool excludeFromProgress() const { return false; }
    virtual bool showInActivityView() const { return true; }
    bool showInSidebar() const { return !excludeFromProgress(); }
    virtual QString operationName() const { return QStringLiteral("NVLCloudOperation"); }

    // Cancels the running step's job; the job notices at its next step and finishes with 10001.
    void cancel() override;

    void startResponseTimeoutTimer();
    void resetResponseTimeoutTimer();
    void cancelResponseTimeoutTimer();

protected:
    // The job's steps, on its own thread. It ends by calling setOperationFinished() or
    // didFailWithError(); returning without doing so finishes the job without error.
    virtual void run() = 0;

    // One database call under the watchdog.
    template <class Call>
    auto performDatabaseCall(Call&& call)
    {
        startResponseTimeoutTimer();
        auto result = call();
        cancelResponseTimeoutTimer();
        return result;
    }

    virtual void didFailWithError(const nvl::Error& error);
    void setOperationFinished();
    void setCloudOperationError(const std::optional<nvl::Error>& error);
    nvl::Error cancelledError() const;

private:
    void main() final;
    void setOperationExecuting();
    void responseTimerFired(quint64 generation);
    void postOnMainQueue(const QString& name, const QVariantMap& userInfo);

    nvl::cloud::CloudDatabases m_databases;
    nvl::ManagedObjectContext* m_context;
    std::unique_ptr<nvl::ManagedObjectContext> m_ownedContext;
    nvl::Clock& m_clock;
    std::atomic<nvl::cloud::DatabaseScope> m_databaseScope{nvl::cloud::DatabaseScope::Private};
    std::atomic<int> m_retryAttemptCount{0};
    quint64 m_cloudDebug = 0;
    std::chrono::milliseconds m_responseTimeout = DefaultResponseTimeout;
    nvl::cloud::CloudProgress m_progress;

    mutable std::mutex m_mutex; // error, group, completion block, timer
    std::optional<nvl::Error> m_cloudOperationError;
    nvl::cloud::CloudOperationGroup m_operationGroup;
    CompletionBlock m_completionBlock;
    nvl::TimerHandle m_responseTimer;
    quint64 m_timerGeneration = 0;

    std::atomic<bool> m_executingPosted{false};
    std::atomic<bool> m_finished{false};
    std::thread m_worker;
};
