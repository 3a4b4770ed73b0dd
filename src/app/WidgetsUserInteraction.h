#pragma once

#include "useroperations/UserInteraction.h"

#include <QPointer>

class CVNAboutWindow;
class NVLAuthenticationPrompt;

// The application's UserInteraction: alerts through the widgets' Alert, the crash report and the
// about panel in their windows, the login prompt (one for the run) and the host-key question. No
// passphrase is given here: the publish sheet and the browser ask for it before they connect.
class WidgetsUserInteraction final : public UserInteraction {
public:
    WidgetsUserInteraction() = default;
    ~WidgetsUserInteraction() override;

    void showAlert(const Alert& alert, QObject* window, AlertCompletion completion) override;
    void askForLogin(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                     LoginAnswer answer) override;
    void askForKeyPassphrase(const QString& serverName, PassphraseAnswer answer) override;
    void askToTrustHostKey(const QString& host, const QString& keyType, const QString& fingerprint,
                           HostKeyAnswer answer) override;
    void askToSendCrashReport(const QString& crashLog, const CVNCrashReportController::Answered& answered) override;
    void showAbout(const CVNAboutPanel::Contents& contents) override;

private:
    QPointer<CVNAboutWindow> m_aboutWindow;
    QPointer<NVLAuthenticationPrompt> m_loginPrompt;
};
