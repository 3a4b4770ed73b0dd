#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/PersistentStore.h"

#include <QUrl>

#include <memory>

class NVLFeed;
class NVLPublishingManaging;
class NVLSecureResourceHandling;

namespace nvl {
class ManagedObject;
class ManagedObjectContext;
class Trash;
class UserDefaults;
} // namespace nvl

// Counts who holds access to which security-scoped file, so that access ends with its last
// holder. Callable from any thread.
class NVLSecureResourceAccessCounting {
public:
    virtual ~NVLSecureResourceAccessCounting() = default;
    virtual void ownerDidStartAccessingSecureURL(NVLSecureResourceHandling* owner, const QUrl& url) = 0;
    virtual void ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling* owner, const QUrl& url) = 0;
};

// Writes a feed's RSS document to a file: the feed XML layer's writer, which sits above the
// entities that need it (a feed dragged out of the application becomes its document).
class NVLFeedDocumentWriting {
public:
    virtual ~NVLFeedDocumentWriting() = default;
    [[nodiscard]] virtual nvl::Result<void> writeFeedDocument(NVLFeed& feed, const QUrl& fileURL) const = 0;
};

// What the library's objects need from above the model: the access counter, the publishing
// manager, the Trash, the feed document writer and the run's defaults. Whoever opens the library
// store hangs one on it; objects find it through their context. A store without one (a bare store
// in a tool or a test) gets counters that do nothing, the user's Trash, a writer that fails with an
// error and defaults of its own that answer the model's registered values alone.
class NVLLibraryServices final : public nvl::StoreOwnerServices {
public:
    // The freedesktop Trash when trash is null; the model's own defaults when defaults is null
    // (defaults must outlive the store).
    NVLLibraryServices(std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting,
                       std::shared_ptr<NVLPublishingManaging> publishingManager,
                       std::shared_ptr<nvl::Trash> trash = nullptr,
                       std::shared_ptr<const NVLFeedDocumentWriting> documentWriter = nullptr,
                       nvl::UserDefaults* defaults = nullptr);

    NVLSecureResourceAccessCounting& accessCounting() const { return *m_accessCounting; }
    NVLPublishingManaging& publishingManager() const { return *m_publishingManager; }
    nvl::Trash& trash() const { return *m_trash; }
    const NVLFeedDocumentWriting& documentWriter() const { return *m_documentWriter; }
    // What the library's objects read their settings from (strict validation and the like).
    nvl::UserDefaults& defaults() const { return *m_defaults; }
    std::shared_ptr<NVLSecureResourceAccessCounting> sharedAccessCounting() const { return m_accessCounting; }

    // The services of the store behind the context; the ones that do nothing when there are none.
    static std::shared_ptr<const NVLLibraryServices> forContext(const nvl::ManagedObjectContext* context);
    static std::shared_ptr<const NVLLibraryServices> forObject(const nvl::ManagedObject* object);
    // The defaults of the services of the object's store.
    static nvl::UserDefaults& defaultsFor(const nvl::ManagedObject* object);

private:
    std::shared_ptr<NVLSecureResourceAccessCounting> m_accessCounting;
    std::shared_ptr<NVLPublishingManaging> m_publishingManager;
    std::shared_ptr<nvl::Trash> m_trash;
    std::shared_ptr<const NVLFeedDocumentWriting> m_documentWriter;
    nvl::UserDefaults* m_defaults;
};
