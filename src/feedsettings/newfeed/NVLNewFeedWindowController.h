#pragma once

#include "appcore/NVLFirstRunSheet.h"

#include "platform/store/ManagedObjectID.h"
#include "useroperations/EditorServices.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class NVLAuthenticationPanel;
class NVLChooseNewFeedKindViewController;
class NVLCloudDatabaseManager;
class NVLFeed;
class NVLFirstRunNewFeedController;
class NVLLibrary;
class NVLNewFeedEditorViewController;
class NVLNewPodcastFeedViewController;
class NVLNewSparkleFeedViewController;
class NVLNewStandardFeedViewController;
class QParallelAnimationGroup;

namespace nvl {
class ManagedObjectContext;
}

// The new-feed sheet: a chooser of feed kinds, then the chosen kind's editor. The feed is made in
// a scratch context, a main-queue child of the library's main context, and reaches the library
// only when the editor saves it (code 1; read createdFeed). The sheet never puts the feed in a
// folder: the window does. In first-run mode the chooser also offers to import or download a feed,
// import an older library or quit (codes 1001 to 1004), and the sheet ends with 1005 when a save
// of the library leaves its root folder with a child while the sheet shows.
class NVLNewFeedWindowController final : public QDialog {
    Q_OBJECT

public:
    NVLNewFeedWindowController(NVLLibrary* library, EditorServices services, QWidget* parent);
    ~NVLNewFeedWindowController() override;

    // Whose library download the first-run chooser shows; none shows none.
    void setCloudCoordinator(NVLCloudDatabaseManager* coordinator) { m_cloud = coordinator; }
    // Answers the login challenges of the editors' image fetches; not owned.
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_authenticationPanel = panel; }
    // Opens the sheet window-modally on its parent; completion gets the code once it has ended.
    void showSheetOnWindow(bool firstRun, std::function<void(int code)> completion);

    nvl::ManagedObjectContext* managedObjectContext() const { return m_context.get(); }
    // The feed being made, in the scratch context; null until a kind is chosen.
    NVLFeed* feed() const { return m_feed; }
    // The made feed in the library's main context; null when it is not there (before code 1).
    NVLFeed* createdFeed() const;
    bool isFirstRun() const { return m_firstRun; }
    QWidget* currentViewController() const { return m_current; }
    NVLChooseNewFeedKindViewController* chooser() const;
    NVLNewFeedEditorViewController* editor() const;

    // Makes the feed for the kind in the scratch context and shows the kind's editor.
    void chooseNewFeedKind(const QString& kind);
    // Swaps in the view: the first without animation, later ones cross-fading while the window
    // keeps its top edge and horizontal centre.
    void setCurrentViewController(QWidget* view);

    void done(int code) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void libraryDidSave();
    void endSheet(int code);
    // Back from an editor to the kinds, the feed it was making dropped.
    void returnToChooser();
    void swapDidEnd(QWidget* old, QWidget* view);

    NVLLibrary* m_library;
    EditorServices m_services;
    NVLCloudDatabaseManager* m_cloud = nullptr;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    NVLFeed* m_feed = nullptr;
    nvl::ManagedObjectID m_feedID;
    NVLChooseNewFeedKindViewController* m_chooseKindController = nullptr;
    NVLFirstRunNewFeedController* m_firstRunController = nullptr;
    NVLNewStandardFeedViewController* m_standardFeedController = nullptr;
    NVLNewSparkleFeedViewController* m_sparkleController = nullptr;
    NVLNewPodcastFeedViewController* m_podcastFeedController = nullptr;
    NVLAuthenticationPanel* m_authenticationPanel = nullptr;
    QPointer<QWidget> m_current;
    QPointer<QParallelAnimationGroup> m_swap;
    QList<QMetaObject::Connection> m_libraryWatch;
    bool m_firstRun = false;
};

// The first-run sheet of the library window: a new-feed sheet in first-run mode, made afresh for
// each showing so that a half-made feed of an earlier one never comes back.
class NVLNewFeedFirstRunSheet final : public NVLFirstRunSheet {
public:
    NVLNewFeedFirstRunSheet(NVLLibrary* library, EditorServices services, NVLCloudDatabaseManager* cloud = nullptr)
        : m_library(library), m_services(services), m_cloud(cloud)
    {
    }
    void setAuthenticationPanel(NVLAuthenticationPanel* panel) { m_authenticationPanel = panel; }

    void showFirstRunSheet(QWidget* window, Completion completion) override;
    // The sheet showing now; null between showings.
    NVLNewFeedWindowController* sheet() const { return m_sheet; }

private:
    NVLLibrary* m_library;
    EditorServices m_services;
    NVLCloudDatabaseManager* m_cloud;
    NVLAuthenticationPanel* m_authenticationPanel = nullptr;
    QPointer<NVLNewFeedWindowController> m_sheet;
};
