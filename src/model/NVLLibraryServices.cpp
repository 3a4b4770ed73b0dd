/*
 * Finds the services that belong to an object's store and supplies substitutes where there are
 * none. A lookup goes from object to context to store to the store's owner services, and a gap at
 * any step ends at one shared fallback instance. The constructor fills each null argument, so
 * callers can use what they get without testing for null.
 */
#include "model/NVLLibraryServices.h"

#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLPublishingManaging.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/FreedesktopTrash.h"

#include <QCoreApplication>

namespace {

// Both calls are ignored, so code that reports access needs no branch for a store without a
// counter.
class NoAccessCounting final : public NVLSecureResourceAccessCounting {
public:
    void ownerDidStartAccessingSecureURL(NVLSecureResourceHandling*, const QUrl&) override {}
    void ownerNoLongerRequiresAccessToSecureURL(NVLSecureResourceHandling*, const QUrl&) override {}
};

class NoPublishingManager final : public NVLPublishingManaging {
public:
    void updateItemStatusForFeedIfNecessary(NVLFeed*) override {}
    void updateScheduleForFeed(NVLFeed*) override {}
};

class NoDocumentWriter final : public NVLFeedDocumentWriting {
public:
    nvl::Result<void> writeFeedDocument(NVLFeed&, const QUrl& fileURL) const override
    {
        // The error is the caller's sign that no file was written; its message gives the file name
        // without the folder.
        return nvl::Unexpected(nvl::Error(
            nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileWriteUnknown,
            QCoreApplication::translate("Localizable", "The feed document \"%1\" cannot be written outside a library.")
                .arg(fileURL.fileName())));
    }
};

// Nothing of the person's settings reaches a store without services: its objects read the
// model's registered defaults alone, kept in memory.
nvl::UserDefaults* modelDefaults()
{
    // Built once, on first use, and not deleted, so references handed out through defaults() hold
    // until the process ends.
    static nvl::UserDefaults* const defaults = [] {
        auto* made = new nvl::UserDefaults(QString());
        made->registerDefaults(NVLFeed::defaultPreferences());
        return made;
    }();
    return defaults;
}

std::shared_ptr<const NVLLibraryServices> noServices()
{
    // The two nulls make the constructor choose its own substitutes, and one instance serves every
    // caller.
    static const auto services = std::make_shared<const NVLLibraryServices>(nullptr, nullptr);
    return services;
}

} // namespace

// Each pointer is tested before it is moved from. The defaults are a plain pointer that this
// object does not own or delete.
NVLLibraryServices::NVLLibraryServices(std::shared_ptr<NVLSecureResourceAccessCounting> accessCounting,
                                       std::shared_ptr<NVLPublishingManaging> publishingManager,
                                       std::shared_ptr<nvl::Trash> trash,
                                       std::shared_ptr<const NVLFeedDocumentWriting> documentWriter,
                                       nvl::UserDefaults* defaults)
    : m_accessCounting(accessCounting ? std::move(accessCounting) : std::make_shared<NoAccessCounting>()),
      m_publishingManager(publishingManager ? std::move(publishingManager) : std::make_shared<NoPublishingManager>()),
      m_trash(trash ? std::move(trash) : std::make_shared<nvl::FreedesktopTrash>()),
      m_documentWriter(documentWriter ? std::move(documentWriter) : std::make_shared<NoDocumentWriter>()),
      m_defaults(defaults ? defaults : modelDefaults())
{
}

std::shared_ptr<const NVLLibraryServices> NVLLibraryServices::forContext(const nvl::ManagedObjectContext* context)
{
    if (context) {
        if (const std::shared_ptr<nvl::PersistentStore> store = context->persistentStore()) {
            // The cast gives null both for a store without owner services and for services of
            // another type; either way the fallback below answers.
            if (auto services = std::dynamic_pointer_cast<const NVLLibraryServices>(store->ownerServices())) {
                return services;
            }
        }
    }
    return noServices();
}

std::shared_ptr<const NVLLibraryServices> NVLLibraryServices::forObject(const nvl::ManagedObject* object)
{
    return forContext(object ? object->managedObjectContext() : nullptr);
}

nvl::UserDefaults& NVLLibraryServices::defaultsFor(const nvl::ManagedObject* object)
{
    // The services pointer is released on return, but the reference stays good because the
    // services do not own the defaults.
    return forObject(object)->defaults();
}
