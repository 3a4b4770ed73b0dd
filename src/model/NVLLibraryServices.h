#pragma once

#include "platform/store/PersistentStore.h"

#include <QUrl>

#include <memory>

class NVLPublishingManaging;
class NVLSecureResourceHandling;

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class Trash;
} // namespace nvl

// Counts who holds access to which security-scoped file, so that access ends with its last
// holder. Callable from any thread.
class NVLSecureResourceAccessCounting {
public:
    virtual ~NVLSecureResourceAccessCounting() = default;
    virtual void ownerDidStartAccessingSecureURL(NVLSecureResourceHandling* owner, const QUrl& url) = 0;
    virtual void ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling* owner, const QUrl& url) = 0;
};

// What the library's objects need from above the model: the access counter, the publishing
// manager and the Trash. Whoever opens the library store hangs one on it; objects find it through
// their context. A store without one (a bare store in a tool or a test) gets counters that do
// nothing and the user's Trash.
class NVLLibraryServices final : public nvl::StoreOwnerServices {
public:
    // The freedesktop Trash when trash is null.
    NVLLibraryServices(std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting,
                       std::shared_ptr<NVLPublishingManaging> publishingManager,
                       std::shared_ptr<nvl::Trash> trash = nullptr);

    NVLSecureResourceAccessCounting& accessCounting() const { return *m_accessCounting; }
    NVLPublishingManaging& publishingManager() const { return *m_publishingManager; }
    nvl::Trash& trash() const { return *m_trash; }
    std::shared_ptr<NVLSecureResourceAccessCounting> sharedAccessCounting() const { return m_accessCounting; }

    // The services of the store behind the context; the ones that do nothing when there are none.
    static std::shared_ptr<const NVLLibraryServices> forContext(const nvl::ManagedObjectContext* context);
    static std::shared_ptr<const NVLLibraryServices> forObject(const nvl::ManagedObject* object);

private:
    std::shared_ptr<NVLSecureResourceAccessCounting> m_accessCounting;
    std::shared_ptr<NVLPublishingManaging> m_publishingManager;
    std::shared_ptr<nvl::Trash> m_trash;
};
