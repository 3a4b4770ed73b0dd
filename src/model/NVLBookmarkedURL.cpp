/*
 * Keeps a bookmark's stored data, the URL resolved from it and the access count for that URL in
 * step. Resolving or setting a URL ends in hold(), which registers the owner with its library's
 * counter; release() takes that registration back. The held URL and its counter are shared state
 * guarded by a mutex, and the counter is called after the mutex is unlocked.
 */
#include "model/NVLBookmarkedURL.h"

#include "model/NVLLibraryServices.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "platform/store/ManagedObject.h"

Q_LOGGING_CATEGORY(lcBookmarkedURL, "nivolo.model.bookmarks")

NVLBookmarkedURL::NVLBookmarkedURL(NVLSecureResourceHandling* owner, const Property& property)
    : m_owner(owner), m_property(property)
{
}

NVLBookmarkedURL::~NVLBookmarkedURL()
{
    // An object freed with its context never turned into a fault: the manager must not keep it.
    release();
}

// The owner is known by its resource interface alone, so this casts across to its other base. An
// owner that is not a managed object would give a null pointer here.
nvl::ManagedObject& NVLBookmarkedURL::ownerObject() const
{
    return *dynamic_cast<nvl::ManagedObject*>(m_owner);
}

QVariant NVLBookmarkedURL::resolve() const
{
    const QByteArray data = m_property.data(ownerObject());
    if (data.isEmpty()) {
        return {};
    }
    auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(data);
    if (!resolved) {
        qCWarning(lcBookmarkedURL).noquote()
            << QString::fromLatin1(m_property.messages.resolve).arg(resolved.error().debugDescription());
        return {};
    }
    // A path bookmark needs no access grant on this system: access always starts.
    hold(*resolved);
    return *resolved;
}

void NVLBookmarkedURL::setURL(const QUrl& url)
{
    const QUrl previous = heldURL();
    // Access is given up early just when the path changes or the URL is cleared; setting /a again
    // over /a keeps the present hold.
    if (!previous.isEmpty() && (url.isEmpty() || previous.path() != url.path())) {
        release();
    }
    QByteArray data;
    QUrl resolvedURL;
    if (!url.isEmpty()) {
        if (auto made = NVLSecurityScopedBookmark::bookmarkDataWithURL(url); !made) {
            qCWarning(lcBookmarkedURL).noquote()
                << QString::fromLatin1(m_property.messages.creation).arg(made.error().debugDescription());
        } else {
            // The data is kept even if resolving it fails next: the URL is then stored as null,
            // but a later resolve() can try the same data again.
            data = *made;
            if (auto resolved = NVLSecurityScopedBookmark::URLByResolvingBookmarkData(data); !resolved) {
                qCWarning(lcBookmarkedURL).noquote() << m_property.messages.access;
            } else {
                hold(*resolved);
                resolvedURL = *resolved;
            }
        }
    }
    nvl::ManagedObject& owner = ownerObject();
    m_property.setData(owner, data);
    m_property.setURL(owner, resolvedURL.isEmpty() ? QVariant() : QVariant(resolvedURL));
}

void NVLBookmarkedURL::stopAccessing()
{
    release();
    nvl::ManagedObject& owner = ownerObject();
    // Access has ended by now in any case; the cached URL is cleared just on an object that is
    // loaded, in a context and not deleted.
    if (!owner.isFault() && owner.managedObjectContext() != nullptr && !owner.isDeleted()) {
        m_property.setURL(owner, QVariant());
    }
}

void NVLBookmarkedURL::hold(const QUrl& url) const
{
    // The counter of the owner's library, kept so that the release reaches the same one even
    // after the owner has left its context.
    const std::shared_ptr<NVLSecureResourceAccessCounting> counting =
        NVLLibraryServices::forObject(&ownerObject())->sharedAccessCounting();
    QUrl previous;
    std::shared_ptr<NVLSecureResourceAccessCounting> previousCounting;
    {
        QMutexLocker locker(&m_mutex);
        // Holding the same URL again must not count twice, since release() gives back one access.
        if (m_heldURL == url) {
            return;
        }
        // The former URL is paired with the counter it was registered with, which may differ from
        // the owner's present one.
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
        // Taking the URL and counter out under the lock makes a second release, such as the
        // destructor's after stopAccessing(), do nothing.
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
