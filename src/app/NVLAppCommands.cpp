#include "app/NVLAppCommands.h"

#include "app/CVNAboutWindow.h"
#include "app/CVNCrashReportWindow.h"
#include "app/NVLPublishLogController.h"
#include "corvantine/CVNAboutPanel.h"
#include "corvantine/CVNCrashReportController.h"

NVLAppCommands::NVLAppCommands(NVLPublishLog* log, QObject* parent) : QObject(parent)
{
    if (log) {
        m_publishLogController = new NVLPublishLogController(log);
    }
    CVNAboutPanel::sharedAboutPanel().setPresenter([this](const CVNAboutPanel::Contents& contents) {
        CVNAboutWindow* window = aboutWindow();
        window->setContents(contents);
        window->show();
        window->raise();
        window->activateWindow();
    });
    CVNCrashReportController::setPresenter(&CVNCrashReportWindow::present);
    CommandRouting::setApplicationTarget(this);
}

NVLAppCommands::~NVLAppCommands()
{
    if (CommandRouting::applicationTarget() == this) {
        CommandRouting::setApplicationTarget(nullptr);
    }
    CVNAboutPanel::sharedAboutPanel().setPresenter(nullptr);
    CVNCrashReportController::setPresenter(nullptr);
    delete m_publishLogController;
    delete m_aboutWindow;
}

CVNAboutWindow* NVLAppCommands::aboutWindow()
{
    if (!m_aboutWindow) {
        m_aboutWindow = new CVNAboutWindow;
    }
    return m_aboutWindow;
}

std::optional<bool> NVLAppCommands::validateCommand(const CommandID& command) const
{
    if (command.identifier == ShowPublishLog) {
        return !m_publishLogController.isNull();
    }
    if (command.identifier == ShowAboutPanel) {
        return true;
    }
    return std::nullopt;
}

void NVLAppCommands::performCommand(const CommandID& command)
{
    if (command.identifier == ShowPublishLog && m_publishLogController) {
        m_publishLogController->showWindow();
    } else if (command.identifier == ShowAboutPanel) {
        CVNAboutPanel::sharedAboutPanel().showWindow();
    }
}
