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
// manager, the Trash and the feed document writer. Whoever opens the library store hangs one on
// it; objects find it through their context. A store without one (a bare store in a tool or a test)
// gets counters that do nothing, the user's Trash and a writer that fails with an error.
class NVLLibraryServices final : public nvl::StoreOwnerServices {
public:
    // The freedesktop Trash when trash is null.
    NVLLibraryServices(std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting,
                       std::shared_ptr<NVLPublishingManaging> publishingManager,
                       std::shared_ptr<nvl::Trash> trash = nullptr,
                       std::shared_ptr<const NVLFeedDocumentWriting> documentWriter = nullptr);

    NVLSecureResourceAccessCounting& accessCounting() const { return *m_accessCounting; }
    NVLPublishingManaging& publishingManager() const { return *m_publishingManager; }
    nvl::Trash& trash() const { return *m_trash; }
    const NVLFeedDocumentWriting& documentWriter() const { return *m_documentWriter; }
    std::shared_ptr<NVLSecureResourceAccessCounting> sharedAccessCounting() const { return m_accessCounting; }

    // The services of the store behind the context; the ones that do nothing when there are none.
    static std::shared_ptr<const NVLLibraryServices> forContext(const nvl::ManagedObjectContext* context);
    static std::shared_ptr<const NVLLibraryServices> forObject(const nvl::ManagedObject* object);

private:
    std::shared_ptr<NVLSecureResourceAccessCounting> m_accessCounting;
    std::shared_ptr<NVLPublishingManaging> m_publishingManager;
    std::shared_ptr<nvl::Trash> m_trash;
    std::shared_ptr<const NVLFeedDocumentWriting> m_documentWriter;
};
