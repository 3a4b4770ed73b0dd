#include "app/WidgetsUserInteraction.h"

#include "app/CVNAboutWindow.h"
#include "app/CVNCrashReportWindow.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "widgets/Alert.h"

#include <QWidget>

WidgetsUserInteraction::~WidgetsUserInteraction()
{
    delete m_aboutWindow;
    delete m_loginPrompt;
}

void WidgetsUserInteraction::showAlert(const Alert& alert, QObject* window, AlertCompletion completion)
{
    QWidget* widget = qobject_cast<QWidget*>(window);
    ::Alert::show(alert, widget ? widget->window() : nullptr, std::move(completion));
}

std::optional<nvl::HTTPCredential>
WidgetsUserInteraction::askForLogin(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge)
{
    if (!m_loginPrompt) {
        m_loginPrompt = new NVLAuthenticationPrompt;
    }
    if (!m_loginPrompt->showPanelWithMessage(message, challenge)) {
        return std::nullopt;
    }
    return m_loginPrompt->credential();
}

QString WidgetsUserInteraction::askForKeyPassphrase(const QString&)
{
    return {};
}

bool WidgetsUserInteraction::acceptsUnknownHostKey(const QString& host, const QString& keyType,
                                                   const QString& fingerprint)
{
    return NVLHostKeyPrompt::ask(host, keyType, fingerprint);
}

void WidgetsUserInteraction::askToSendCrashReport(const QString& crashLog,
                                                  const CVNCrashReportController::Answered& answered)
{
    CVNCrashReportWindow::present(crashLog, answered);
}

void WidgetsUserInteraction::showAbout(const CVNAboutPanel::Contents& contents)
{
    if (!m_aboutWindow) {
        m_aboutWindow = new CVNAboutWindow;
    }
    m_aboutWindow->setContents(contents);
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}
