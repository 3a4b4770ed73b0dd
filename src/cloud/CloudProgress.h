#pragma once

#include <QString>

#include <functional>
#include <mutex>

namespace nvl::cloud {

// How far a cloud job has come, read by the activity display. Thread-safe: the job writes from
// its own thread, the display reads on the main thread; `changed` runs on the writing thread.
class CloudProgress final {
public:
    qint64 totalUnitCount() const;
    qint64 completedUnitCount() const;
    // Completed over total; 0 while the total is unknown (-1) or 0.
    double fractionCompleted() const;
    QString localizedDescription() const;
    QString localizedAdditionalDescription() const;
    bool isCancelled() const;

    void setTotalUnitCount(qint64 count);
    void setCompletedUnitCount(qint64 count);
    void setLocalizedDescription(const QString& text);
    void setLocalizedAdditionalDescription(const QString& text);
    void cancel();
    void setChangeHandler(std::function<void()> handler);

private:
    void notify();

    mutable std::mutex m_mutex;
    qint64 m_total = -1;
    qint64 m_completed = 0;
    QString m_description;
    QString m_additionalDescription;
    bool m_cancelled = false;
    std::function<void()> m_changed;
};

} // namespace nvl::cloud
