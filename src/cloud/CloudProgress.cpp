/*
 * Keeps a job's counts, texts and cancel flag behind one mutex and tells the handlers after each
 * write. A setter changes its field, releases that mutex and then calls notify(), which runs the
 * handlers on the writing thread. Cancelling only sets a flag and notifies, so the job itself has
 * to look at isCancelled() and stop.
 */
#include "cloud/CloudProgress.h"

namespace nvl::cloud {

qint64 CloudProgress::totalUnitCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_total;
}

qint64 CloudProgress::completedUnitCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_completed;
}

double CloudProgress::fractionCompleted() const
{
    std::scoped_lock lock(m_mutex);
    return m_total > 0 ? double(m_completed) / double(m_total) : 0.0;
}

QString CloudProgress::localizedDescription() const
{
    std::scoped_lock lock(m_mutex);
    return m_description;
}

QString CloudProgress::localizedAdditionalDescription() const
{
    std::scoped_lock lock(m_mutex);
    return m_additionalDescription;
}

bool CloudProgress::isCancelled() const
{
    std::scoped_lock lock(m_mutex);
    return m_cancelled;
}

void CloudProgress::setTotalUnitCount(qint64 count)
{
    {
        std::scoped_lock lock(m_mutex);
        m_total = count;
    }
    notify();
}

void CloudProgress::setCompletedUnitCount(qint64 count)
{
    {
        std::scoped_lock lock(m_mutex);
        m_completed = count;
    }
    notify();
}

void CloudProgress::setLocalizedDescription(const QString& text)
{
    {
        std::scoped_lock lock(m_mutex);
        m_description = text;
    }
    notify();
}

void CloudProgress::setLocalizedAdditionalDescription(const QString& text)
{
    {
        std::scoped_lock lock(m_mutex);
        m_additionalDescription = text;
    }
    notify();
}

void CloudProgress::cancel()
{
    {
        std::scoped_lock lock(m_mutex);
        m_cancelled = true;
    }
    notify();
}

void CloudProgress::setChangeHandler(std::function<void()> handler)
{
    std::scoped_lock lock(m_mutex);
    m_changed = std::move(handler);
}

ObserverToken CloudProgress::addChangeHandler(std::function<void()> handler)
{
    quint64 identifier = 0;
    {
        std::scoped_lock lock(m_mutex);
        identifier = m_nextHandler++;
        m_handlers.emplace_back(identifier, std::move(handler));
    }
    // Takes the two mutexes in the same order as notify(), so that they cannot deadlock. The
    // removal captures `this`, so it must run before the progress object is destroyed.
    return ObserverToken([this, identifier] {
        std::scoped_lock calls(m_callMutex);
        std::scoped_lock lock(m_mutex);
        std::erase_if(m_handlers, [identifier](const auto& entry) { return entry.first == identifier; });
    });
}

void CloudProgress::notify()
{
    std::scoped_lock calls(m_callMutex);
    std::function<void()> handler;
    std::vector<std::function<void()>> others;
    {
        std::scoped_lock lock(m_mutex);
        // Copied so that the handlers run without the data mutex, which is not recursive: a
        // handler that reads fractionCompleted() would otherwise lock itself up.
        handler = m_changed;
        for (const auto& entry : m_handlers) {
            others.push_back(entry.second);
        }
    }
    if (handler) {
        handler();
    }
    for (const auto& other : others) {
        other();
    }
}

} // namespace nvl::cloud
