#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QObject>
#include <QString>

#include <memory>

class NVLCloudOperation;
class NVLFetchFeedAssetsOperation;
class NVLPublishOperation;
class NVLWeblogOperation;

namespace nvl {
class Operation;
}

// What an activity row shows of a running job: the jobs have no common progress object, so one
// small adapter per kind answers the row's questions. Its changed() signal may come from any
// thread; the row takes it queued.
class ActivityProgress : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~ActivityProgress() override = default;

    virtual QString title() const = 0;
    // 0 to 1; negative while the amount is not known.
    virtual double fraction() const = 0;
    virtual QString description() const = 0;
    virtual bool isFinished() const = 0;
    virtual void cancel() = 0;

    // Done units of a total; negative while the total is not known (or there is nothing to do).
    static double unitFraction(qint64 completed, qint64 total);

Q_SIGNALS:
    void changed();
};

// The part every operation's row shares: the end and cancel of the operation.
class OperationActivityProgress : public ActivityProgress {
    Q_OBJECT

public:
    bool isFinished() const override;
    void cancel() override;

protected:
    // The end of the operation reaches changed(), queued.
    OperationActivityProgress(std::shared_ptr<nvl::Operation> job, QObject* parent);

private:
    std::shared_ptr<nvl::Operation> m_job;
};

// A publish: the bytes sent of all its jobs, and its own description ("Uploading “name” (x of y)").
class PublishActivityProgress final : public OperationActivityProgress {
    Q_OBJECT

public:
    explicit PublishActivityProgress(std::shared_ptr<NVLPublishOperation> operation, QObject* parent = nullptr);

    const std::shared_ptr<NVLPublishOperation>& operation() const { return m_operation; }
    QString title() const override;
    double fraction() const override;
    QString description() const override;

private:
    std::shared_ptr<NVLPublishOperation> m_operation;
};

// A weblog job (a category refresh, post deletions): its progress description as the title, the
// units done, and its additional description.
class WeblogActivityProgress final : public OperationActivityProgress {
    Q_OBJECT

public:
    explicit WeblogActivityProgress(std::shared_ptr<NVLWeblogOperation> operation, QObject* parent = nullptr);

    QString title() const override;
    double fraction() const override;
    QString description() const override;

private:
    std::shared_ptr<NVLWeblogOperation> m_operation;
};

// A refresh of a feed's web pictures: its progress, whose cancellable flag decides whether cancel
// does anything.
class FeedAssetsActivityProgress final : public OperationActivityProgress {
    Q_OBJECT

public:
    explicit FeedAssetsActivityProgress(std::shared_ptr<NVLFetchFeedAssetsOperation> operation,
                                        QObject* parent = nullptr);

    QString title() const override;
    double fraction() const override;
    QString description() const override;
    void cancel() override;

private:
    std::shared_ptr<NVLFetchFeedAssetsOperation> m_operation;
};

// A cloud job (an upload of changes, a download, the library's first store): its progress's
// description and units, with the cloud service called by our name.
class CloudActivityProgress final : public OperationActivityProgress {
    Q_OBJECT

public:
    explicit CloudActivityProgress(std::shared_ptr<NVLCloudOperation> operation, QObject* parent = nullptr);
    ~CloudActivityProgress() override;

    // Whether the job is one the activity display lists at all.
    static bool isListed(const NVLCloudOperation& operation);

    QString title() const override;
    double fraction() const override;
    QString description() const override;

private:
    std::shared_ptr<NVLCloudOperation> m_operation;
    nvl::ObserverToken m_progressToken;
};
