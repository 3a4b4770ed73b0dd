/*
 * Runs the commands that belong to the application rather than to one window: about, preferences,
 * activity, library, help and log commands. The constructor makes the object CommandRouting's
 * application target; validateCommand() then tells whether a command can run now, and
 * performCommand() tests the state it needs again before acting. Windows and helpers handed in by
 * setters are held in QPointers, so a command turns off once its object is destroyed. The publish
 * log, about and preferences windows are owned here and go in the destructor.
 */
#include "app/NVLAppCommands.h"

#include <QWidget>

#include "app/CVNAboutWindow.h"
#include "app/NVLLibraryController.h"
#include "app/NVLPublishLogController.h"
#include "app/NVLWhatsNewController.h"
#include "appcore/HelpBook.h"
#include "corvantine/CVNAboutPanel.h"
#include "library/NVLLibraryManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/FileManager.h"
#include "platform/system/FileManagerReveal.h"
#include "widgets/Alert.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

NVLAppCommands::NVLAppCommands(NVLPublishLog* log, nvl::UserDefaults& defaults, CVNAboutPanel* aboutPanel,
                               QObject* parent)
    : QObject(parent), m_defaults(defaults), m_ownAboutPanel([this](const CVNAboutPanel::Contents& contents) {
          // The window is made on the first use of this object's own panel. raise() and
          // activateWindow() bring forward a window that is already open behind others.
          CVNAboutWindow* window = aboutWindow();
          window->setContents(contents);
          window->show();
          window->raise();
          window->activateWindow();
      }),
      m_aboutPanel(aboutPanel ? aboutPanel : &m_ownAboutPanel)
{
    if (log) {
        m_publishLogController = new NVLPublishLogController(log, m_defaults);
    }
    CommandRouting::setApplicationTarget(this);
}

NVLAppCommands::~NVLAppCommands()
{
    // Another instance may have become the target since; clearing it then would cut that one off
    // from the routing.
    if (CommandRouting::applicationTarget() == this) {
        CommandRouting::setApplicationTarget(nullptr);
    }
    // This object owns all three. A QPointer whose window is already gone is null, and deleting
    // null does nothing.
    delete m_publishLogController;
    delete m_aboutWindow;
    delete m_preferencesWindow;
}

CVNAboutWindow* NVLAppCommands::aboutWindow()
{
    // The pointer turns null if the window is destroyed, and the next call then makes a new one.
    if (!m_aboutWindow) {
        m_aboutWindow = new CVNAboutWindow;
    }
    return m_aboutWindow;
}

// No value means that the command is not one of this object's; false means that it is, but cannot
// run now. NewItem with no feed selected gives false, an unknown identifier gives nullopt.
std::optional<bool> NVLAppCommands::validateCommand(const CommandID& command) const
{
    if (command.identifier == ShowPublishLog) {
        return !m_publishLogController.isNull();
    }
    if (command.identifier == ShowActivity) {
        return !m_activityWindow.isNull();
    }
    if (command.identifier == ShowPreferences) {
        return bool(m_makePreferencesWindow);
    }
    if (command.identifier == ShowAboutPanel || command.identifier == ShowWhatIsNew ||
        command.identifier == ShowLibraryInFileManager || command.identifier == ShowAcknowledgements) {
        return true;
    }
    if (command.identifier == ShowLibraryWindow) {
        return !m_libraryController.isNull();
    }
    if (command.identifier == NewItem) {
        return m_libraryController && m_libraryController->selectedFeed() != nullptr;
    }
    if (command.identifier == SendSupportRequest || command.identifier == SaveLogFiles ||
        command.identifier == OpenLogsFolder) {
        return !m_support.isNull();
    }
    return std::nullopt;
}

// A command whose condition fails falls through the whole chain and does nothing. SaveLogFiles and
// OpenLogsFolder have no condition here because their methods, which can also be called directly,
// test for the support request themselves.
void NVLAppCommands::performCommand(const CommandID& command)
{
    if (command.identifier == ShowPublishLog && m_publishLogController) {
        m_publishLogController->showWindow();
    } else if (command.identifier == ShowActivity && m_activityWindow) {
        m_showActivity();
    } else if (command.identifier == ShowAboutPanel) {
        m_aboutPanel->showWindow();
    } else if (command.identifier == SendSupportRequest && m_support) {
        m_support->sendSupportRequest(nullptr);
    } else if (command.identifier == SaveLogFiles) {
        saveLogFiles();
    } else if (command.identifier == OpenLogsFolder) {
        openLogsFolder();
    } else if (command.identifier == ShowWhatIsNew) {
        showWhatIsNew();
    } else if (command.identifier == ShowLibraryInFileManager) {
        nvl::FileManager::showFolder(NVLLibraryManager::libraryFolderURL().toLocalFile());
    } else if (command.identifier == ShowLibraryWindow && m_libraryController) {
        m_libraryController->showWindow();
        m_libraryController->raise();
        m_libraryController->activateWindow();
    } else if (command.identifier == ShowAcknowledgements) {
        if (!HelpBook::openAnchor(QStringLiteral("acknowledgements"))) {
            qWarning("The help page \"acknowledgements\" is not installed");
        }
    } else if (command.identifier == NewItem && m_libraryController && m_libraryController->selectedFeed()) {
        m_libraryController->performCommand(command);
    } else if (command.identifier == ShowPreferences && m_makePreferencesWindow) {
        // The factory runs again only if the window it made has been destroyed; otherwise the same
        // window comes back with its state.
        if (!m_preferencesWindow) {
            m_preferencesWindow = m_makePreferencesWindow();
        }
        m_preferencesWindow->show();
        m_preferencesWindow->raise();
        m_preferencesWindow->activateWindow();
    }
}

void NVLAppCommands::showWhatIsNew()
{
    WhatsNewGate gate(QCoreApplication::applicationVersion(), m_defaults);
    NVLWhatsNewController::sharedController(gate).showWindow(gate);
}

void NVLAppCommands::saveLogFiles()
{
    if (!m_support) {
        return;
    }
    const QString folder = m_support->logFolder();
    qInfo("Saving %s", qUtf8Printable(folder));
    // The archive comes through a callback and may be missing; the folder itself is then the
    // source. With /x/Logs.zip the dialog suggests the name Logs.zip, with only the folder /x/Logs
    // it suggests Logs.
    m_support->zipLogFiles([this, folder](const std::optional<QString>& zip) {
        const QString source = zip.value_or(folder);
        auto* dialog = new QFileDialog(nullptr, tr("Save Logs"));
        // The dialog has no parent and outlives this callback, so it deletes itself on closing.
        // For the same reason the handler below keeps its own copy of source.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setObjectName(QStringLiteral("saveLogFilesPanel"));
        dialog->selectFile(QFileInfo(source).fileName());
        connect(dialog, &QFileDialog::fileSelected, this, [source](const QString& destination) {
            if (const nvl::Result<void> copied = SupportRequest::copyLogFiles(source, destination); !copied) {
                UserInteraction::Alert alert;
                alert.name = QStringLiteral("saveLogFilesFailedAlert");
                alert.message = tr("The logs could not be saved.");
                alert.informativeText = copied.error().localizedDescription();
                Alert::show(alert, nullptr, {});
                return;
            }
            // The copy, selected in its folder.
            static const nvl::FileManagerReveal reveal([](const QUrl& folder) { QDesktopServices::openUrl(folder); });
            reveal.reveal({QUrl::fromLocalFile(destination)});
        });
        dialog->open();
    });
}

void NVLAppCommands::openLogsFolder()
{
    if (!m_support) {
        return;
    }
    qInfo("Opening %s", qUtf8Printable(m_support->logFolder()));
    nvl::FileManager::showFolder(m_support->logFolder());
}

QList<CommandMenu> NVLAppCommands::applicationMenus()
{
    // The defaults keep plain entries short. An entry that needs a later argument must spell out
    // the ones before it: Get Support passes an empty shortcut and NoRole just to reach
    // separatorBefore.
    const auto entry = [](const QString& identifier, const QString& title, const QKeySequence& shortcut = {},
                          QAction::MenuRole role = QAction::NoRole, bool separatorBefore = false) {
        return CommandMenu::Entry{identifier, title, shortcut, role, separatorBefore};
    };
    return {
        {QStringLiteral("windowMenu"),
         tr("&Window"),
         {entry(ShowActivity, tr("&Activity")),
          entry(ShowPreferences, tr("&Preferences…"), QKeySequence(Qt::CTRL | Qt::Key_Comma)),
          entry(ShowLibraryWindow, tr("&Library")),
          entry(ShowLibraryInFileManager, tr("Show Library in File &Manager"))}},
        {QStringLiteral("helpMenu"),
         tr("&Help"),
         {entry(ShowAboutPanel, tr("&About Nivolo"), {}, QAction::AboutRole),
          entry(ShowAcknowledgements, tr("A&cknowledgements")), entry(ShowWhatIsNew, tr("&What's New in Nivolo")),
          entry(SendSupportRequest, tr("&Get Support…"), {}, QAction::NoRole, true),
          entry(SaveLogFiles, tr("&Save Logs…")), entry(OpenLogsFolder, tr("&Open Logs Folder"))}},
    };
}
