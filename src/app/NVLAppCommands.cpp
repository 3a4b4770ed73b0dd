#include "app/NVLAppCommands.h"

#include "app/CVNAboutWindow.h"
#include "app/NVLPublishLogController.h"
#include "corvantine/CVNAboutPanel.h"

NVLAppCommands::NVLAppCommands(NVLPublishLog* log, CVNAboutPanel* aboutPanel, QObject* parent)
    : QObject(parent), m_ownAboutPanel([this](const CVNAboutPanel::Contents& contents) {
          CVNAboutWindow* window = aboutWindow();
          window->setContents(contents);
          window->show();
          window->raise();
          window->activateWindow();
      }),
      m_aboutPanel(aboutPanel ? aboutPanel : &m_ownAboutPanel)
{
    if (log) {
        m_publishLogController = new NVLPublishLogController(log);
    }
    CommandRouting::setApplicationTarget(this);
}

NVLAppCommands::~NVLAppCommands()
{
    if (CommandRouting::applicationTarget() == this) {
        CommandRouting::setApplicationTarget(nullptr);
    }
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
        m_aboutPanel->showWindow();
    }
}
