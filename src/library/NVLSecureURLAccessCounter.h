#pragma once

#include "library/LibraryManagerSeams.h"
#include "model/NVLLibraryServices.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>

// The library's count of who holds access to which security-scoped file: access to a file ends
// when its last holder lets go. Owned by the library manager and handed to the library's objects
// through the store. Callable from any thread.
class NVLSecureURLAccessCounter final : public NVLSecureResourceAccessCounting {
public:
    explicit NVLSecureURLAccessCounter(std::shared_ptr<SecureResourceAccessing> access);

    void setSecureResourceAccess(std::shared_ptr<SecureResourceAccessing> access);

    void ownerDidStartAccessingSecureURL(NVLSecureResourceHandling* owner, const QUrl& url) override;
    void ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling* owner, const QUrl& url) override;
    // The owners of a URL's access right now.
    QSet<NVLSecureResourceHandling*> owners(const QUrl& url) const;
    // Everyone holding access to anything.
    QSet<NVLSecureResourceHandling*> allOwners() const;
    // Forgets every owner (the library closed).
    void clear();

private:
    static QString key(const QUrl& url);

    mutable QMutex m_mutex;
    std::shared_ptr<SecureResourceAccessing> m_access;
    QHash<QString, QSet<NVLSecureResourceHandling*>> m_owners;
};
