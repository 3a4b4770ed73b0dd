/*
 * Keeps a set of owners per URL and stops access to the resource when the last owner of a URL is
 * removed. One mutex guards both the sets and the access object, which can be exchanged while the
 * counter is in use. Owners are plain pointers that are compared but not used or kept alive here.
 */
#include "library/NVLSecureURLAccessCounter.h"

#include <QDir>

NVLSecureURLAccessCounter::NVLSecureURLAccessCounter(std::shared_ptr<SecureResourceAccessing> access)
    : m_access(std::move(access))
{
}

void NVLSecureURLAccessCounter::setSecureResourceAccess(std::shared_ptr<SecureResourceAccessing> access)
{
    QMutexLocker locker(&m_mutex);
    m_access = std::move(access);
}

// Different spellings of a path must share one entry: /a/./b and /a/c/../b both become /a/b. The
// cleaning works on the text alone and does not resolve symbolic links.
QString NVLSecureURLAccessCounter::key(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : url.toString(QUrl::NormalizePathSegments);
}

void NVLSecureURLAccessCounter::ownerDidStartAccessingSecureURL(NVLSecureResourceHandling* owner, const QUrl& url)
{
    if (!owner) {
        return;
    }
    QMutexLocker locker(&m_mutex);
    // A set, so an owner that starts twice counts once and a single release removes it.
    m_owners[key(url)].insert(owner);
}

void NVLSecureURLAccessCounter::ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling* owner,
                                                                       const QUrl& url)
{
    const QString urlKey = key(url);
    std::shared_ptr<SecureResourceAccessing> access;
    {
        QMutexLocker locker(&m_mutex);
        QSet<NVLSecureResourceHandling*>& urlOwners = m_owners[urlKey];
        // Tells the last release from one for a URL that had no owners, which must not stop
        // anything.
        const bool hadOwners = !urlOwners.isEmpty();
        urlOwners.remove(owner);
        if (hadOwners && urlOwners.isEmpty()) {
            access = m_access;
        }
    }
    // Outside the lock: stopping may call back.
    if (access) {
        access->stopAccessingSecurityScopedResource(urlKey);
    }
}

QSet<NVLSecureResourceHandling*> NVLSecureURLAccessCounter::owners(const QUrl& url) const
{
    QMutexLocker locker(&m_mutex);
    // Reads with value(), which adds no entry for an unknown URL.
    return m_owners.value(key(url));
}

QSet<NVLSecureResourceHandling*> NVLSecureURLAccessCounter::allOwners() const
{
    QSet<NVLSecureResourceHandling*> all;
    QMutexLocker locker(&m_mutex);
    for (const auto& set : std::as_const(m_owners)) {
        all.unite(set);
    }
    return all;
}

// Drops the owners without stopping access to their files.
void NVLSecureURLAccessCounter::clear()
{
    QMutexLocker locker(&m_mutex);
    m_owners.clear();
}
