#pragma once

#include "useroperations/UserInteraction.h"

// Declines whatever it is asked, at once: an alert gets the empty answer, a login and a key
// passphrase none, an unknown host key is refused and a crash report not sent. Those that answer
// alerts their own way (shown, scripted, recorded) override showAlert.
class DecliningUserInteraction : public UserInteraction {
public:
    void showAlert(const Alert&, QObject*, AlertCompletion completion) override
    {
        if (completion) {
            completion({});
        }
    }
    void askForLogin(const QString&, const nvl::HTTPAuthenticationChallenge&, LoginAnswer answer) override
    {
        answer(std::nullopt);
    }
    void askForKeyPassphrase(const QString&, PassphraseAnswer answer) override { answer({}); }
    void askToTrustHostKey(const QString&, const QString&, const QString&, HostKeyAnswer answer) override
    {
        answer(false);
    }
    void askToSendCrashReport(const QString&, const CVNCrashReportController::Answered& answered) override
    {
        if (answered) {
            answered({});
        }
    }
    void showAbout(const CVNAboutPanel::Contents&) override {}
};
