/*
 * Opens the SQLite stores named by a list of descriptions and keeps them for the contexts that
 * read and save through them. The constructor only prepares a default description; nothing is
 * opened until the load call, which passes the descriptions to loadStore() in order. A store that
 * opens joins the mutex-guarded list, and the first one also gets the main-queue context. Lookups
 * and background contexts take the same mutex, because they may run on other threads.
 */
#include "library/NVLLibraryPersistentContainer.h"

#include "model/LibraryLocations.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectModel.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>

using namespace nvl;

NVLLibraryPersistentContainer::NVLLibraryPersistentContainer(
    const QString& name, std::shared_ptr<const ManagedObjectModel> managedObjectModel, UserDefaults& userDefaults,
    QObject* parent)
    : QObject(parent), m_name(name), m_model(std::move(managedObjectModel)), m_userDefaults(userDefaults)
{
    StoreDescription description;
    description.url =
        QUrl::fromLocalFile(defaultDirectoryURL().toLocalFile() + u'/' + name + QStringLiteral(".sqlite"));
    description.options.historyTracking = true;
    description.remoteChangeNotificationsEnabled = true;
    m_descriptions.append(description);
}

NVLLibraryPersistentContainer::~NVLLibraryPersistentContainer()
{
    // The contexts go before the stores they read from.
    m_viewContext.reset();
}

QUrl NVLLibraryPersistentContainer::defaultDirectoryURL()
{
    return LibraryLocations::libraryFileURL();
}

QList<std::shared_ptr<PersistentStore>> NVLLibraryPersistentContainer::persistentStores() const
{
    QMutexLocker locker(&m_mutex);
    return m_stores;
}

// Compares path strings exactly, so another spelling of the same file, such as one through a
// symbolic link, finds nothing.
std::shared_ptr<PersistentStore> NVLLibraryPersistentContainer::persistentStoreForURL(const QUrl& url) const
{
    const QString path = url.toLocalFile();
    QMutexLocker locker(&m_mutex);
    for (const auto& store : m_stores) {
        if (store->path() == path) {
            return store;
        }
    }
    return nullptr;
}

void NVLLibraryPersistentContainer::loadPersistentStoresWithCompletionHandler(const LoadCompletion& completion)
{
    if (m_userDefaults.boolForKey(NVLLibraryPersistentContainerForceRebuildOnLoadKey)) {
        // Removed before the error is reported, so the request works once: a second load on this
        // container goes on to open the stores.
        m_userDefaults.remove(NVLLibraryPersistentContainerForceRebuildOnLoadKey);
        const StoreDescription description = m_descriptions.value(0);
        // Reported later, from the event loop, as the platform's container does.
        QMetaObject::invokeMethod(
            this,
            [completion, description] {
                completion(description, Unexpected(Error(NVLLibraryPersistentContainerErrorDomain,
                                                         NVLLibraryPersistentContainerError::RebuildRequested)));
            },
            Qt::QueuedConnection);
        return;
    }
    // A failed description does not end the loop; later ones are still tried and reported.
    for (const StoreDescription& description : std::as_const(m_descriptions)) {
        completion(description, loadStore(description));
    }
}

Result<void> NVLLibraryPersistentContainer::loadStore(const StoreDescription& description)
{
    if (!description.url.isLocalFile()) {
        return Unexpected(
            Error(ErrorDomain::Cocoa, CocoaError::FileReadUnknown, tr("The library store must be a local file.")));
    }
    auto opened = PersistentStore::open(description.url.toLocalFile(), m_model, description.options);
    if (!opened) {
        return Unexpected(opened.error());
    }
    std::shared_ptr<PersistentStore> store = *opened;
    if (description.remoteChangeNotificationsEnabled) {
        // A direct connection relays the signal on the saving thread without waiting for this
        // object's event loop, so receivers must do their own thread hop.
        connect(store.get(), &PersistentStore::remoteChange, this,
                &NVLLibraryPersistentContainer::persistentStoreRemoteChange, Qt::DirectConnection);
    }
    {
        QMutexLocker locker(&m_mutex);
        m_stores.append(store);
    }
    // If the first description fails and the second opens, the second's store gets the view
    // context and is also first in m_stores, so main and background contexts share one store.
    if (!m_viewContext) {
        m_viewContext = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m_viewContext->setPersistentStore(store);
    }
    return ok();
}

std::unique_ptr<ManagedObjectContext> NVLLibraryPersistentContainer::newBackgroundContext() const
{
    std::shared_ptr<PersistentStore> store;
    {
        QMutexLocker locker(&m_mutex);
        if (m_stores.isEmpty()) {
            return nullptr;
        }
        // The shared pointer copied under the lock keeps the store alive while the context is made
        // after unlocking.
        store = m_stores.first();
    }
    return ManagedObjectContext::newBackgroundContext(std::move(store));
}
