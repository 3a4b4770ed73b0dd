/*
 * Runs a weblog job as an asynchronous operation that lasts until a callback ends it. main loads
 * the weblog by ID in the job's own context, makes the connection, sets the job as its delegate
 * and calls startRequests; from then on the connection's callbacks drive the job. Failure,
 * cancellation and a missing weblog all go through finishAndReportError, which takes effect once.
 * The mutex guards the texts, counts and error, which other threads may read while the job runs.
 */
#include "weblog/NVLWeblogOperation.h"

#include "library/LibraryAccess.h"
#include "model/weblog/NVLWeblog.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

NVLWeblogOperation::NVLWeblogOperation(NVLWeblog* weblog, Environment environment, const QString& description,
                                       qint64 totalUnitCount)
    : m_weblogID(weblog->objectID()), m_environment(std::move(environment)), m_description(description),
      m_total(totalUnitCount)
{
    m_privateContext = m_environment.libraryManager->newBackgroundContext();
    m_additionalDescription = QCoreApplication::translate("Localizable", "Preparing…");
}

NVLWeblogOperation::~NVLWeblogOperation()
{
    if (m_connection) {
        // An exchange still under way (the delete job does not wait for its categories) works in
        // this job's context.
        m_connection->setDelegate(nullptr);
        m_connection->cancel();
        // The job's context is a member and is destroyed after this body, so the exchange has to
        // be over before the destructor goes on.
        m_connection->waitUntilIdle();
    }
}

std::optional<nvl::Error> NVLWeblogOperation::operationError() const
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}

QString NVLWeblogOperation::progressDescription() const
{
    QMutexLocker locker(&m_mutex);
    return m_description;
}

QString NVLWeblogOperation::additionalDescription() const
{
    QMutexLocker locker(&m_mutex);
    return m_additionalDescription;
}

qint64 NVLWeblogOperation::completedUnitCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_completed;
}

qint64 NVLWeblogOperation::totalUnitCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_total;
}

void NVLWeblogOperation::setAdditionalDescription(const QString& text)
{
    {
        QMutexLocker locker(&m_mutex);
        m_additionalDescription = text;
    }
    // Emitted after the lock is released: a directly connected slot calls the getters, which lock
    // the same non-recursive mutex and would otherwise deadlock.
    Q_EMIT progressChanged();
}

void NVLWeblogOperation::setProgress(qint64 completed, qint64 total)
{
    {
        QMutexLocker locker(&m_mutex);
        m_completed = completed;
        m_total = total;
    }
    Q_EMIT progressChanged();
}

void NVLWeblogOperation::main()
{
    // A job cancelled before it began must still finish, or the queue would go on waiting for it.
    if (isCancelled()) {
        finishAndReportError(std::nullopt);
        return;
    }
    // The callbacks come back as blocks of the queue this job runs on.
    nvl::OperationQueue* queue = nvl::OperationQueue::currentQueue();
    m_privateContext->performAndWait([&] {
        auto object = m_privateContext->existingObjectWithID(m_weblogID);
        auto* weblog = object ? dynamic_cast<NVLWeblog*>(*object) : nullptr;
        // The weblog may have been deleted since the job was made. The connection then stays null,
        // and the job ends below without an error.
        if (!weblog) {
            return;
        }
        NVLWeblogConnection::Environment environment;
        environment.log = m_environment.log;
        environment.sessionConfiguration = m_environment.sessionConfiguration;
        m_connection = NVLWeblogConnection::connectionForWeblog(weblog, environment);
    });
    if (!m_connection) {
        finishAndReportError(std::nullopt);
        return;
    }
    // Delegate and queue are set before the first request, so that even a quick answer finds both.
    m_connection->setDelegate(this);
    m_connection->setDelegateQueue(queue);
    setAdditionalDescription(QCoreApplication::translate("Localizable", "Connecting…"));
    startRequests();
}

void NVLWeblogOperation::cancel()
{
    // The cancelled state is set first, so the error that the connection's own cancel brings is
    // dropped in finishAndReportError.
    nvl::Operation::cancel();
    if (m_connection) {
        m_connection->cancel();
    }
}

// False means the job has already ended, so the caller must not start anything more.
bool NVLWeblogOperation::started(const nvl::Result<void>& result)
{
    if (!result) {
        finishAndReportError(result.error());
    }
    return result.has_value();
}

void NVLWeblogOperation::weblogConnectionDidEncounterError(NVLWeblogConnection*, const nvl::Error& error)
{
    finishAndReportError(error);
}

void NVLWeblogOperation::finishAndReportError(const std::optional<nvl::Error>& error)
{
    // The first caller wins. If an error arrives after the job has ended, it changes neither the
    // stored result nor the finished state.
    if (m_ended.exchange(true)) {
        return;
    }
    if (m_connection) {
        m_connection->setDelegate(nullptr);
    }
    {
        QMutexLocker locker(&m_mutex);
        // Stored before finish, so whoever reacts to the end of the job can already read the
        // error.
        m_error = isCancelled() ? std::nullopt : error;
    }
    finish();
}
