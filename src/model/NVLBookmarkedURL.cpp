#include "model/NVLBookmarkedURL.h"

#include "model/NVLLibraryServices.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "platform/store/ManagedObject.h"

Q_LOGGING_CATEGORY(lcBookmarkedURL, "nivolo.model.bookmarks")

NVLBookmarkedURL::NVLBookmarkedURL(NVLSecureResourceHandling* owner, Messages messages)
    : m_owner(owner), m_messages(messages)
{
}

NVLBookmarkedURL::~NVLBookmarkedURL()
{
    // An object freed with its context never turned into a fault: the manager must not keep it.
    release();
}

QVariant NVLBookmarkedURL::resolve(const QByteArray& data) const
{
    if (data.isEmpty()) {
        return {};
    }
    auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(data);
    if (!resolved) {
        qCWarning(lcBookmarkedURL).noquote()
            << QString::fromLatin1(m_messages.resolve).arg(resolved.error().debugDescription());
        return {};
    }
    // A path bookmark needs no access grant on this system: access always starts.
    hold(*resolved);
    return *resolved;
}

QByteArray NVLBookmarkedURL::bookmarkDataForNewURL(const QUrl& url, QUrl* resolvedURL)
{
    const QUrl previous = heldURL();
    if (!previous.isEmpty() && (url.isEmpty() || previous.path() != url.path())) {
        release();
    }
    *resolvedURL = QUrl();
    if (url.isEmpty()) {
        return {};
    }
    auto data = NVLSecurityScopedBookmark::bookmarkDataWithURL(url);
    if (!data) {
        qCWarning(lcBookmarkedURL).noquote()
            << QString::fromLatin1(m_messages.creation).arg(data.error().debugDescription());
        return {};
    }
    auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(*data);
    if (!resolved) {
        qCWarning(lcBookmarkedURL).noquote() << m_messages.access;
        return *data;
    }
    hold(*resolved);
    *resolvedURL = *resolved;
    return *data;
}

void NVLBookmarkedURL::hold(const QUrl& url) const
{
    // The counter of the owner's library, kept so that the release reaches the same one even
    // after the owner has left its context.
    const std::shared_ptr<NVLSecureResourceAccessCounting> counting =
        NVLLibraryServices::forObject(dynamic_cast<const nvl::ManagedObject*>(m_owner))->sharedAccessCounting();
    QUrl previous;
    std::shared_ptr<NVLSecureResourceAccessCounting> previousCounting;
    {
        QMutexLocker locker(&m_mutex);
        if (m_heldURL == url) {
            return;
        }
        previous = m_heldURL;
        previousCounting = m_counting;
        m_heldURL = url;
        m_counting = counting;
    }
    if (!previous.isEmpty() && previousCounting) {
        previousCounting->ownerNoLongerRequiresAccessToSecureURL(m_owner, previous);
    }
    counting->ownerDidStartAccessingSecureURL(m_owner, url);
}

void NVLBookmarkedURL::release()
{
    QUrl previous;
    std::shared_ptr<NVLSecureResourceAccessCounting> counting;
    {
        QMutexLocker locker(&m_mutex);
        previous = m_heldURL;
        counting = std::move(m_counting);
        m_heldURL = QUrl();
    }
    if (!previous.isEmpty() && counting) {
        counting->ownerNoLongerRequiresAccessToSecureURL(m_owner, previous);
    }
}

QUrl NVLBookmarkedURL::heldURL() const
{
    QMutexLocker locker(&m_mutex);
    return m_heldURL;
}
