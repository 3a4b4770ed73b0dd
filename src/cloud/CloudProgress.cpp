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

void CloudProgress::notify()
{
    std::function<void()> handler;
    {
        std::scoped_lock lock(m_mutex);
        handler = m_changed;
    }
    if (handler) {
        handler();
    }
}

} // namespace nvl::cloud
