#pragma once

#include "appcore/UserInteraction.h"

#include <QPointer>

class CVNAboutWindow;

// The application's UserInteraction: alerts through the widgets' Alert, the crash report and the
// about panel in their windows. The login, passphrase and host-key windows come with the
// publishing windows; until then a login is cancelled, no passphrase is given and an unknown host
// key is refused.
class WidgetsUserInteraction final : public UserInteraction {
public:
    WidgetsUserInteraction() = default;
    ~WidgetsUserInteraction() override;

    void showAlert(const Alert& alert, QObject* window, AlertCompletion completion) override;
    std::optional<nvl::HTTPCredential> askForLogin(const QString& message,
                                                   const nvl::HTTPAuthenticationChallenge& challenge) override;
    QString askForKeyPassphrase(const QString& serverName) override;
    bool acceptsUnknownHostKey(const QString& host, const QString& keyType, const QString& fingerprint) override;
    CVNCrashReportController::Answer askToSendCrashReport(const QString& crashLog) override;
    void showAbout(const CVNAboutPanel::Contents& contents) override;

private:
    QPointer<CVNAboutWindow> m_aboutWindow;
};
