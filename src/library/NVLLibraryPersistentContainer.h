#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace nvl {
class ManagedObjectModel;
class UserDefaults;
} // namespace nvl

inline const QString NVLLibraryPersistentContainerErrorDomain =
    QStringLiteral("NVLLibraryPersistentContainerErrorDomain");
// Written YES by the start-up utility window; the next load then rebuilds from the snapshot.
inline const QString NVLLibraryPersistentContainerForceRebuildOnLoadKey =
    QStringLiteral("NVLLibraryPersistentContainerForceRebuildOnLoadKey");

namespace NVLLibraryPersistentContainerError {
constexpr int RebuildRequested = 10001;
} // namespace NVLLibraryPersistentContainerError

// The library's store with its main (view) context; hands out background contexts.
class NVLLibraryPersistentContainer final : public QObject {
    Q_OBJECT

public:
    // Where and how one store is opened.
    struct StoreDescription {
        QUrl url;
        nvl::PersistentStore::Options options;
        // The store posts a remote-change notification after every save of any context.
        bool remoteChangeNotificationsEnabled = true;
    };

    using LoadCompletion = std::function<void(const StoreDescription& description, const nvl::Result<void>& result)>;

    NVLLibraryPersistentContainer(const QString& name,
                                  std::shared_ptr<const nvl::ManagedObjectModel> managedObjectModel,
                                  nvl::UserDefaults& userDefaults, QObject* parent = nullptr);
    ~NVLLibraryPersistentContainer() override;

    // The library package folder, where the default store lives.
    static QUrl defaultDirectoryURL();

    const QString& name() const { return m_name; }
    const std::shared_ptr<const nvl::ManagedObjectModel>& managedObjectModel() const { return m_model; }

    // One description for "<name>.sqlite" in defaultDirectoryURL(), with history tracking and
    // remote-change notifications on; may be changed before the stores are loaded.
    QList<StoreDescription>& persistentStoreDescriptions() { return m_descriptions; }

    // Calls completion once per description. Normally at once; when the forced-rebuild default is
    // set, it removes the key, opens nothing and reports RebuildRequested from the event loop.
    void loadPersistentStoresWithCompletionHandler(const LoadCompletion& completion);

    QList<std::shared_ptr<nvl::PersistentStore>> persistentStores() const;
    std::shared_ptr<nvl::PersistentStore> persistentStoreForURL(const QUrl& url) const;

    // The main-queue context over the first store; created with the first loaded store.
    nvl::ManagedObjectContext* viewContext() const { return m_viewContext.get(); }
    // A private-queue context on the first store, or null before a store is loaded.
    std::unique_ptr<nvl::ManagedObjectContext> newBackgroundContext() const;

Q_SIGNALS:
    // A save of any context reached a store; emitted on the saving thread.
    void persistentStoreRemoteChange();

private:
    [[nodiscard]] nvl::Result<void> loadStore(const StoreDescription& description);

    QString m_name;
    std::shared_ptr<const nvl::ManagedObjectModel> m_model;
    nvl::UserDefaults& m_userDefaults;
    QList<StoreDescription> m_descriptions;
    QList<std::shared_ptr<nvl::PersistentStore>> m_stores;
    std::unique_ptr<nvl::ManagedObjectContext> m_viewContext;
    // Guards m_stores: background contexts are made on any thread.
    mutable QMutex m_mutex;
};
