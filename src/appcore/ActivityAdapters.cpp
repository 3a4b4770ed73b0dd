#include "appcore/ActivityAdapters.h"

#include "publishing/NVLPublishOperation.h"

#include <QCoreApplication>

PublishActivityProgress::PublishActivityProgress(std::shared_ptr<NVLPublishOperation> operation, QObject* parent)
    : ActivityProgress(parent), m_operation(std::move(operation))
{
    connect(m_operation.get(), &NVLPublishOperation::progressChanged, this, &ActivityProgress::changed,
            Qt::QueuedConnection);
}

QString PublishActivityProgress::title() const
{
    return QCoreApplication::translate("ActivityAdapters", "Publishing “%1”").arg(m_operation->feedName());
}

double PublishActivityProgress::fraction() const
{
    const qint64 total = m_operation->uploadTotalByteCount();
    return total > 0 ? std::clamp(double(m_operation->uploadCompletedByteCount()) / double(total), 0.0, 1.0) : -1.0;
}

QString PublishActivityProgress::description() const
{
    return m_operation->additionalDescription();
}

bool PublishActivityProgress::isFinished() const
{
    return m_operation->isFinished();
}

void PublishActivityProgress::cancel()
{
    m_operation->cancel();
}
