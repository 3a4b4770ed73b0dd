#pragma once

#include <QObject>
#include <QString>

#include <memory>

class NVLPublishOperation;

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

Q_SIGNALS:
    void changed();
};

// A publish: the bytes sent of all its jobs, and its own description ("Uploading “name” (x of y)").
class PublishActivityProgress final : public ActivityProgress {
    Q_OBJECT

public:
    explicit PublishActivityProgress(std::shared_ptr<NVLPublishOperation> operation, QObject* parent = nullptr);

    const std::shared_ptr<NVLPublishOperation>& operation() const { return m_operation; }
    QString title() const override;
    double fraction() const override;
    QString description() const override;
    bool isFinished() const override;
    void cancel() override;

private:
    std::shared_ptr<NVLPublishOperation> m_operation;
};
