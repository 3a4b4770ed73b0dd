#pragma once

#include "feedsettings/servers/NVLServerBrowserViewController.h"

#include <QDialog>

#include <functional>

class NVLServer;

// The remote folder browser sheet: a window-modal dialog over the caller's window holding the
// browser's view. Made once by its owner and reused; each showing sets the browse up again.
class NVLServerBrowserController final : public QDialog, public NVLServerBrowserViewControllerDelegate {
    Q_OBJECT

public:
    using Completion = std::function<void(int result)>;

    explicit NVLServerBrowserController(QWidget* parent = nullptr);

    NVLServerBrowserViewController* browserViewController() const { return m_view; }
    bool canChooseFolders() const { return m_view->state().canChooseFolders; }
    void setCanChooseFolders(bool can) { m_view->state().canChooseFolders = can; }
    bool canChooseFiles() const { return m_view->state().canChooseFiles; }
    void setCanChooseFiles(bool can) { m_view->state().canChooseFiles = can; }
    bool canCreateFolders() const { return m_view->state().canCreateFolders; }
    void setCanCreateFolders(bool can) { m_view->state().canCreateFolders = can; }
    bool canBrowseBelowServerPath() const { return m_view->state().canBrowseBelowServerPath; }
    void setCanBrowseBelowServerPath(bool can) { m_view->state().canBrowseBelowServerPath = can; }
    QString selectedPath() const { return m_view->selectedPath(); }

    // Sets the browse up (prompts first) and opens the sheet over the window; the completion gets 1
    // when a path was chosen, 0 on cancel or error (at once when the set-up failed: a cancelled
    // prompt shows nothing, any other failure an alert).
    void showBrowserSheetForServer(NVLServer* server, const QString& initialPath, QWidget* window,
                                   Completion completion);

    void serverBrowserViewControllerDidEncounterError(NVLServerBrowserViewController*,
                                                      const nvl::Error& error) override;
    void serverBrowserViewControllerDidCancel(NVLServerBrowserViewController*) override;
    void serverBrowserViewControllerDidChoosePath(NVLServerBrowserViewController*) override;

public Q_SLOTS:
    void reject() override;

private:
    // Once the secrets are there: connects, and opens the sheet or says why it cannot.
    void connectAndOpen(NVLServer* server, const QString& initialPath, QWidget* window, Completion completion);
    void end(int result);

    NVLServerBrowserViewController* m_view;
    Completion m_completion;
};
