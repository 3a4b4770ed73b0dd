#pragma once

#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryServices.h"
#include "model/feed/NVLFeed.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

// What tests of the library objects share: a temporary container folder, the feeds' registered
// defaults, the library model, and a fresh store with a main-queue context per test function. The
// stores' objects read the process's defaults, which the tests set as a person's settings.
class LibraryTestFixture final {
public:
    // For initTestCase.
    nvl::Result<void> setUp()
    {
        if (!m_directory.isValid()) {
            return nvl::Unexpected(
                nvl::Error(QStringLiteral("LibraryTestFixture"), 1,
                           QStringLiteral("No temporary folder: %1").arg(m_directory.errorString())));
        }
        qputenv("NIVOLO_CONTAINER_DIR", filePath(QStringLiteral("container")).toUtf8());
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        auto model = NVLLibraryObject::loadLibraryModel();
        if (!model) {
            return nvl::Unexpected(model.error());
        }
        m_model = *model;
        return nvl::ok();
    }

    // A store in a file of its own, so no test function sees another one's objects.
    nvl::Result<std::shared_ptr<nvl::PersistentStore>> newStore()
    {
        auto store =
            nvl::PersistentStore::open(filePath(QStringLiteral("library-%1.sqlite").arg(++m_storeNumber)), m_model);
        if (store) {
            (*store)->setOwnerServices(std::make_shared<NVLLibraryServices>(
                nullptr, nullptr, nullptr, nullptr, &nvl::UserDefaults::standardUserDefaults()));
        }
        return store;
    }

    static std::unique_ptr<nvl::ManagedObjectContext> newMainContext(const std::shared_ptr<nvl::PersistentStore>& store)
    {
        auto context =
            std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStore(store);
        return context;
    }

    QString filePath(const QString& name) const { return m_directory.filePath(name); }
    QString path() const { return m_directory.path(); }

private:
    QTemporaryDir m_directory;
    std::shared_ptr<nvl::ManagedObjectModel> m_model;
    int m_storeNumber = 0;
};

// For test classes that edit objects with undo: each test function gets a fresh store, its
// main-queue context and an undo manager that groups only by hand (a test attaches it to the
// context where it wants undo).
class UndoableStoreFixture {
protected:
    // For init.
    [[nodiscard]] bool openStore(LibraryTestFixture& library)
    {
        auto store = library.newStore();
        if (!store) {
            return false;
        }
        m_store = *store;
        m_undoManager = std::make_unique<nvl::UndoManager>();
        m_undoManager->setGroupsByEvent(false);
        m_context = LibraryTestFixture::newMainContext(m_store);
        return true;
    }

    // For cleanup: the context goes before the undo manager and the store.
    void closeStore()
    {
        m_context.reset();
        m_undoManager.reset();
        m_store.reset();
    }

    // Runs change as one undo group of the undo manager.
    void undoable(const std::function<void()>& change)
    {
        m_undoManager->beginUndoGrouping();
        change();
        m_undoManager->endUndoGrouping();
    }

    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::UndoManager> m_undoManager;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
};
