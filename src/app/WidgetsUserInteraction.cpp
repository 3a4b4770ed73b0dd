/*
 * Carries out requests for user interaction by opening widgets or by answering directly. The login
 * prompt and the about window are created on first use and reused afterwards, while the other
 * requests are passed straight on with their callbacks.
 */
#include "app/WidgetsUserInteraction.h"

#include "app/CVNAboutWindow.h"
#include "app/CVNCrashReportWindow.h"
#include "feedsettings/servers/NVLAuthenticationPrompt.h"
#include "feedsettings/servers/NVLServerPrompts.h"
#include "widgets/Alert.h"

#include <QWidget>

// Both windows are created without a parent, so they are deleted here. A pointer already cleared
// by the window's destruction makes its delete a no-op.
WidgetsUserInteraction::~WidgetsUserInteraction()
{
    delete m_aboutWindow;
    delete m_loginPrompt;
}

void WidgetsUserInteraction::showAlert(const Alert& alert, QObject* window, AlertCompletion completion)
{
    // The alert attaches to the top-level window holding the given widget; a null or non-widget
    // object leaves it without a parent. The global qualifier below is needed because plain Alert
    // names the inherited data type here.
    QWidget* widget = qobject_cast<QWidget*>(window);
    ::Alert::show(alert, widget ? widget->window() : nullptr, std::move(completion));
}

void WidgetsUserInteraction::askForLogin(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                                         LoginAnswer answer)
{
    if (!m_loginPrompt) {
        m_loginPrompt = new NVLAuthenticationPrompt;
    }
    m_loginPrompt->showPanelWithMessage(message, challenge, std::move(answer));
}

void WidgetsUserInteraction::askForKeyPassphrase(const QString&, PassphraseAnswer answer)
{
    // Answers at once with an empty value, so the caller's callback still runs.
    answer({});
}

void WidgetsUserInteraction::askToTrustHostKey(const QString& host, const QString& keyType, const QString& fingerprint,
                                               HostKeyAnswer answer)
{
    NVLHostKeyPrompt::ask(host, keyType, fingerprint, nullptr, std::move(answer));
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
    // The contents are set on each call, so a reused window shows the current ones.
    m_aboutWindow->setContents(contents);
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}
