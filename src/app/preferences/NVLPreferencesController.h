#pragma once

#include "app/preferences/NVLGeneralPreferencesController.h"
#include "useroperations/EditorServices.h"

#include <QMainWindow>
#include <QPointer>

class NVLEditorPreferencesController;
class NVLPodcastPreferencesController;
class NVLPreferencesViewController;
class NVLPublishingPreferencesController;
class QAction;
class QActionGroup;
class QStackedWidget;
class QToolBar;

// The preferences window: one of four panes at a time, chosen from a toolbar of four checkable
// actions (General, Editor, Podcasts, Publishing). Made once per run by the application's
// commands; every run starts on General and the pane shown last stays selected while the run
// lasts. Escape closes it; its toolbar cannot be hidden.
class NVLPreferencesController final : public QMainWindow {
    Q_OBJECT

public:
    // What the panes work on: the library, the cloud coordinator, the activity window.
    using Services = NVLGeneralPreferencesController::Services;

    // editors: what the Editor pane is handed.
    NVLPreferencesController(Services services, const EditorServices& editors, QWidget* parent = nullptr);
    ~NVLPreferencesController() override;

    // Created on first access, then kept.
    NVLGeneralPreferencesController* generalController();
    NVLEditorPreferencesController* editorController();
    NVLPodcastPreferencesController* podcastsController();
    NVLPublishingPreferencesController* publishingController();
    NVLPreferencesViewController* currentViewController() const { return m_current; }

    // Shows the pane unless the current one refuses to be left (its commitEditing), in which case
    // its toolbar action is checked again.
    void setCurrentViewController(NVLPreferencesViewController* pane);
    void showGeneralPrefs();
    void showEditorPrefs();
    void showPodcastPrefs();
    void showPublishingPrefs();

    QToolBar* toolbar() const { return m_toolbar; }
    // The toolbar action of a pane's identifier.
    QAction* toolbarAction(const QString& identifier) const;
    // Shows, raises and activates the window.
    void showWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    NVLPreferencesViewController* adopt(NVLPreferencesViewController* pane);
    // The window's height follows the shown pane.
    void fitToPane();

    Services m_services;
    EditorServices m_editorServices;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_toolbarActions = nullptr;
    QStackedWidget* m_panes = nullptr;
    QPointer<NVLGeneralPreferencesController> m_general;
    QPointer<NVLEditorPreferencesController> m_editor;
    QPointer<NVLPodcastPreferencesController> m_podcasts;
    QPointer<NVLPublishingPreferencesController> m_publishing;
    NVLPreferencesViewController* m_current = nullptr;
};
