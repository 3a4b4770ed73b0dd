#pragma once

#include "../app/ScriptedUserInteraction.h"
#include "../model/LibraryTestFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "itemeditor/NVLItemWindowManager.h"
#include "library/LibraryAccess.h"
#include "model/LibraryLocations.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/NVLTokenField.h"

#include <QAbstractItemModel>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTest>

// The library as item windows see it: its main context, saved on request.
class ItemWindowTestLibrary final : public LibraryAccess {
public:
    nvl::ManagedObjectContext* context = nullptr;
    nvl::ManagedObjectContext* mainContext() const override { return context; }
    NVLLibrary* library() const override { return nullptr; }
    std::unique_ptr<nvl::ManagedObjectContext> newBackgroundContext() const override { return nullptr; }
    nvl::Result<void> saveLibrary() override { return context->save(); }
};

// The completions a token field offers once the text is typed into its line edit.
inline QStringList typedCompletions(NVLTokenField* field, const QString& text)
{
    QTest::keyClicks(field->lineEdit(), text);
    QCoreApplication::processEvents();
    QStringList offered;
    const QAbstractItemModel* model = field->completer()->completionModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        offered.append(model->index(row, 0).data().toString());
    }
    return offered;
}

// What the item-window tests share: a fresh store with one feed per test, a manual clock and a
// scripted answerer of questions.
class ItemWindowTestBase {
protected:
    // From initTestCase.
    void setUpTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
        QVERIFY(m_fixture.setUp());
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLItemWindowManager::defaultPreferences());
    }
    // From init: a new store holding one feed.
    void setUpLibrary()
    {
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
        m_context = LibraryTestFixture::newMainContext(m_store);
        m_library.context = m_context.get();
        m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        QVERIFY(m_context->save());
        m_interaction.alertsShown.clear();
        m_interaction.alertAnswers.clear();
    }
    // From cleanup.
    void tearDownLibrary()
    {
        m_context.reset();
        m_store.reset();
        QDir(LibraryLocations::libraryFolderURL().toLocalFile()).removeRecursively();
    }
    NVLItemWindowController::Services windowServices()
    {
        NVLItemWindowController::Services services;
        services.session.library = &m_library;
        services.session.clock = &m_clock;
        return services;
    }
    // The window and its panes answer through the scripted answerer unless a test shows their
    // alerts as boxes.
    EditorServices editorServices() { return m_editorServices.services(m_clock, *m_paneInteraction); }

    LibraryTestFixture m_fixture;
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    ItemWindowTestLibrary m_library;
    nvl::ManualClock m_clock;
    ScriptedUserInteraction m_interaction;
    UserInteraction* m_paneInteraction = &m_interaction;
    TestEditorServices m_editorServices;
    NVLFeed* m_feed = nullptr;
};
