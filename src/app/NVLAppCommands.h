#pragma once

#include "app/CVNAboutWindow.h"
#include "app/NVLPublishLogController.h"
#include "appcore/SupportRequest.h"
#include "widgets/CommandTarget.h"

#include <QObject>
#include <QPointer>

#include <functional>

class NVLLibraryController;
namespace nvl {
class UserDefaults;
}

// The application's own commands, the last target of every window's command chain: the publish
// log's window, the about panel and the support commands.
class NVLAppCommands final : public QObject, public CommandTarget {
    Q_OBJECT

public:
    static inline const QString ShowPublishLog = QStringLiteral("showPublishLog");
    static inline const QString ShowActivity = QStringLiteral("showActivity");
    static inline const QString ShowAboutPanel = QStringLiteral("orderFrontStandardAboutPanel");
    // The Help menu's support commands.
    static inline const QString SendSupportRequest = QStringLiteral("sendSupportRequest");
    static inline const QString SaveLogFiles = QStringLiteral("saveLogFiles");
    static inline const QString OpenLogsFolder = QStringLiteral("openLogsFolder");
    static inline const QString ShowWhatIsNew = QStringLiteral("showWhatIsNew");
    // The Window and Help menus' commands, which work whatever window is in front.
    static inline const QString ShowLibraryInFileManager = QStringLiteral("showLibraryInFinder");
    static inline const QString ShowLibraryWindow = QStringLiteral("showLibraryWindow");
    static inline const QString ShowAcknowledgements = QStringLiteral("showAcknowledgements");
    // The library window's New Item, enabled only while its sidebar has a feed selected.
    static inline const QString NewItem = QStringLiteral("newItem");
    static inline const QString ShowPreferences = QStringLiteral("showPreferences");

    // The Window and Help menus every window's menu bar ends with.
    static QList<CommandMenu> applicationMenus();

    // With no log the Publish Log command stays disabled; without an about panel the command shows
    // this object's own about window. The defaults hold what What's New has shown.
    NVLAppCommands(NVLPublishLog* log, nvl::UserDefaults& defaults, CVNAboutPanel* aboutPanel = nullptr,
                   QObject* parent = nullptr);
    ~NVLAppCommands() override;

    NVLPublishLogController* publishLogController() const { return m_publishLogController; }
    // The run's activity window, which Window ▸ Activity shows with `show`; without one the
    // command is disabled.
    void setActivityWindow(QWidget* window, std::function<void()> show)
    {
        m_activityWindow = window;
        m_showActivity = std::move(show);
    }
    // The support request the Help menu's commands use; without one they stay disabled.
    void setSupportRequest(SupportRequest* support) { m_support = support; }
    SupportRequest* supportRequest() const { return m_support; }
    // Zips the logs and lets the person choose where the archive (or, without zip, the folder)
    // goes; an existing file there is replaced once the copy is complete.
    void saveLogFiles();
    void openLogsFolder();
    // The what's-new window of the run.
    void showWhatIsNew();
    // The library window, once the library has loaded.
    void setLibraryController(NVLLibraryController* controller) { m_libraryController = controller; }
    CVNAboutWindow* aboutWindow();
    // Makes the preferences window on the first Preferences command; it is kept for the run.
    // Without a factory the command is disabled.
    void setPreferencesWindowFactory(std::function<QWidget*()> factory)
    {
        m_makePreferencesWindow = std::move(factory);
    }
    QWidget* preferencesWindow() const { return m_preferencesWindow; }

    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

private:
    nvl::UserDefaults& m_defaults;
    QPointer<NVLPublishLogController> m_publishLogController;
    QPointer<CVNAboutWindow> m_aboutWindow;
    CVNAboutPanel m_ownAboutPanel;
    CVNAboutPanel* m_aboutPanel;
    QPointer<SupportRequest> m_support;
    QPointer<QWidget> m_activityWindow;
    std::function<void()> m_showActivity;
    QPointer<NVLLibraryController> m_libraryController;
    std::function<QWidget*()> m_makePreferencesWindow;
    QPointer<QWidget> m_preferencesWindow;
};
