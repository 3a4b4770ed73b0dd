/*
 * Wraps each kind of running operation in an object that answers the same questions about title,
 * fraction and description, read from the operation at the time of the call. The shared base class
 * handles the end and the cancel, while each subclass connects its own source of progress. All
 * these notices arrive at changed() through queued calls, so they are delivered in the adapter's
 * thread even if the operation reports from another. The signal carries no data; a listener asks
 * the adapter again for the current values.
 */
#include "appcore/ActivityAdapters.h"

#include "cloud/NVLCloudOperation.h"
#include "feedsettingscore/CloudServiceName.h"
#include "publishing/NVLPublishOperation.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "weblog/NVLWeblogOperation.h"

#include <QCoreApplication>

// The adapter shares ownership of the job, so the job can still be asked for its state after it
// has finished and others have let go of it.
OperationActivityProgress::OperationActivityProgress(std::shared_ptr<nvl::Operation> job, QObject* parent)
    : ActivityProgress(parent), m_job(std::move(job))
{
    // The end is the operation's; each kind connects its own progress signal.
    connect(m_job.get(), &nvl::Operation::finishedChanged, this, &ActivityProgress::changed, Qt::QueuedConnection);
}

bool OperationActivityProgress::isFinished() const
{
    return m_job->isFinished();
}

void OperationActivityProgress::cancel()
{
    m_job->cancel();
}

PublishActivityProgress::PublishActivityProgress(std::shared_ptr<NVLPublishOperation> operation, QObject* parent)
    : OperationActivityProgress(operation, parent), m_operation(std::move(operation))
{
    connect(m_operation.get(), &NVLPublishOperation::progressChanged, this, &ActivityProgress::changed,
            Qt::QueuedConnection);
}

double ActivityProgress::unitFraction(qint64 completed, qint64 total)
{
    // 30 of 120 gives 0.25, and 150 of 120 is held at 1.0. A total of 0 or less gives -1.0, which
    // also avoids a division by zero.
    return total > 0 ? std::clamp(double(completed) / double(total), 0.0, 1.0) : -1.0;
}

QString PublishActivityProgress::title() const
{
    return QCoreApplication::translate("ActivityAdapters", "Publishing “%1”").arg(m_operation->feedName());
}

double PublishActivityProgress::fraction() const
{
    return unitFraction(m_operation->uploadCompletedByteCount(), m_operation->uploadTotalByteCount());
}

QString PublishActivityProgress::description() const
{
    return m_operation->additionalDescription();
}

WeblogActivityProgress::WeblogActivityProgress(std::shared_ptr<NVLWeblogOperation> operation, QObject* parent)
    : OperationActivityProgress(operation, parent), m_operation(std::move(operation))
{
    connect(m_operation.get(), &NVLWeblogOperation::progressChanged, this, &ActivityProgress::changed,
            Qt::QueuedConnection);
}

QString WeblogActivityProgress::title() const
{
    return m_operation->progressDescription();
}

double WeblogActivityProgress::fraction() const
{
    return unitFraction(m_operation->completedUnitCount(), m_operation->totalUnitCount());
}

QString WeblogActivityProgress::description() const
{
    return m_operation->additionalDescription();
}

FeedAssetsActivityProgress::FeedAssetsActivityProgress(std::shared_ptr<NVLFetchFeedAssetsOperation> operation,
                                                       QObject* parent)
    : OperationActivityProgress(operation, parent), m_operation(std::move(operation))
{
    connect(m_operation.get(), &NVLFetchFeedAssetsOperation::progressChanged, this, &ActivityProgress::changed,
            Qt::QueuedConnection);
}

QString FeedAssetsActivityProgress::title() const
{
    return m_operation->progress().localizedDescription;
}

double FeedAssetsActivityProgress::fraction() const
{
    // Both counts are read from one local copy, so the fraction is not put together from two
    // separate calls to progress().
    const NVLProgress progress = m_operation->progress();
    return unitFraction(progress.completedUnitCount, progress.totalUnitCount);
}

QString FeedAssetsActivityProgress::description() const
{
    return m_operation->progress().localizedAdditionalDescription;
}

// A request to cancel is dropped without notice while the operation's progress says it cannot be
// cancelled; the flag is read at each call.
void FeedAssetsActivityProgress::cancel()
{
    if (m_operation->progress().cancellable) {
        OperationActivityProgress::cancel();
    }
}

CloudActivityProgress::CloudActivityProgress(std::shared_ptr<NVLCloudOperation> operation, QObject* parent)
    : OperationActivityProgress(operation, parent), m_operation(std::move(operation))
{
    // The job reports from its own thread; changed() follows on this object's, as for the others.
    m_progressToken = m_operation->progress().addChangeHandler(
        [this] { QMetaObject::invokeMethod(this, &ActivityProgress::changed, Qt::QueuedConnection); });
}

// The handler is gone before the signal's object.
CloudActivityProgress::~CloudActivityProgress()
{
    m_progressToken.remove();
}

bool CloudActivityProgress::isListed(const NVLCloudOperation& operation)
{
    // Both conditions must hold: an operation that asks to be shown but is excluded from progress
    // is not listed.
    return operation.showInActivityView() && !operation.excludeFromProgress();
}

QString CloudActivityProgress::title() const
{
    const QString description = m_operation->progress().localizedDescription();
    // An operation without a description yet gets the service name as its title, so the row is not
    // left blank.
    return withCloudServiceName(description.isEmpty() ? CloudServiceName : description);
}

double CloudActivityProgress::fraction() const
{
    const nvl::cloud::CloudProgress& progress = m_operation->progress();
    return unitFraction(progress.completedUnitCount(), progress.totalUnitCount());
}

QString CloudActivityProgress::description() const
{
    // No fallback here, unlike the title: an empty additional description is passed on as it is.
    return withCloudServiceName(m_operation->progress().localizedAdditionalDescription());
}
