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
    std::optional<nvl::HTTPCredential> askForLogin(const QString& message,
                                                   const nvl::HTTPAuthenticationChallenge& challenge) override;
    QString askForKeyPassphrase(const QString& serverName) override;
    bool acceptsUnknownHostKey(const QString& host, const QString& keyType, const QString& fingerprint) override;
    void askToSendCrashReport(const QString& crashLog, const CVNCrashReportController::Answered& answered) override;
    void showAbout(const CVNAboutPanel::Contents& contents) override;

private:
    QPointer<CVNAboutWindow> m_aboutWindow;
    QPointer<NVLAuthenticationPrompt> m_loginPrompt;
};
