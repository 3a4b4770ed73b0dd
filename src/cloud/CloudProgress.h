#pragma once

#include "platform/foundation/ObserverToken.h"

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace nvl::cloud {

// How far a cloud job has come, read by the activity display. Thread-safe: the job writes from
// its own thread, the display reads on the main thread; the change handlers run on the writing
// thread and must not wait for another thread.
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
    // The owner's handler (one; setting it replaces it).
    void setChangeHandler(std::function<void()> handler);
    // Another handler beside it (the activity display's); it runs until the token goes. Once the
    // token is removed the handler is not running and never runs again.
    ObserverToken addChangeHandler(std::function<void()> handler);

private:
    void notify();

    mutable std::mutex m_mutex;
    // Held while handlers run, so that removing one waits for a call in progress.
    std::recursive_mutex m_callMutex;
    std::vector<std::pair<quint64, std::function<void()>>> m_handlers;
    quint64 m_nextHandler = 1;
    qint64 m_total = -1;
    qint64 m_completed = 0;
    QString m_description;
    QString m_additionalDescription;
    bool m_cancelled = false;
    std::function<void()> m_changed;
};

} // namespace nvl::cloud
