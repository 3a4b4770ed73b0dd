/*
 * Keeps the activity window's state as two lists and two flags, and works out its answers from
 * them on demand. A job enters through addRow and leaves through removeRow, which can put an error
 * in its place until dismissError takes that away.
 */
#include "appcore/ActivityBookkeeping.h"

#include <QCoreApplication>

#include <algorithm>

void ActivityBookkeeping::addRow(const void* job)
{
    // A job added twice keeps its first place and a single row.
    if (!m_rows.contains(job)) {
        m_rows.append(job);
    }
}

void ActivityBookkeeping::removeRow(const void* job, const std::optional<QString>& feedNameOfFailedPublish,
                                    const QString& message)
{
    // An unknown job, or a second end of the same one, adds no error.
    if (!m_rows.removeOne(job)) {
        return;
    }
    if (feedNameOfFailedPublish) {
        // Identifiers count up from 1 and are not reused, so dismissing one error cannot hit a
        // later one.
        m_errors.append(
            {m_nextError++,
             QCoreApplication::translate("ActivityBookkeeping", "Cannot publish “%1”").arg(*feedNameOfFailedPublish),
             message});
    }
}

void ActivityBookkeeping::dismissError(quint64 identifier)
{
    m_errors.removeIf([identifier](const ErrorRow& row) { return row.identifier == identifier; });
}

void ActivityBookkeeping::setBanner(Banner banner, bool shown)
{
    (banner == Banner::PublishingSuspended ? m_publishingSuspended : m_cloudOffline) = shown;
}

bool ActivityBookkeeping::isBannerShown(Banner banner) const
{
    return banner == Banner::PublishingSuspended ? m_publishingSuspended : m_cloudOffline;
}

qsizetype ActivityBookkeeping::entryCount() const
{
    // A shown banner counts as 1: one banner, two errors and three jobs give 6.
    return qsizetype(m_publishingSuspended) + qsizetype(m_cloudOffline) + m_errors.size() + m_rows.size();
}

bool ActivityBookkeeping::showsPlaceholder() const
{
    return entryCount() == 0;
}

int ActivityBookkeeping::windowHeight(int contentHeight, int placeholderHeight, bool placeholder, int screenHeight)
{
    return std::min(placeholder ? placeholderHeight : contentHeight, screenHeight);
}
