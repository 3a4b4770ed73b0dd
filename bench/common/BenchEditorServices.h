#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/EditorServices.h"
#include "useroperations/UserInteraction.h"

// What a bench hands the panes it times: the run's defaults and notification centre, a queue of
// its own and the system clock. A bench asks nobody anything: every question is declined.
class BenchEditorServices final : public UserInteraction {
public:
    EditorServices services()
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), *this};
    }

    void showAlert(const Alert&, QObject*, AlertCompletion completion) override { completion({}); }
    void askForLogin(const QString&, const nvl::HTTPAuthenticationChallenge&, LoginAnswer answer) override
    {
        answer(std::nullopt);
    }
    void askForKeyPassphrase(const QString&, PassphraseAnswer answer) override { answer({}); }
    void askToTrustHostKey(const QString&, const QString&, const QString&, HostKeyAnswer answer) override
    {
        answer(false);
    }
    void askToSendCrashReport(const QString&, const CVNCrashReportController::Answered&) override {}
    void showAbout(const CVNAboutPanel::Contents&) override {}

private:
    nvl::OperationQueue m_queue;
};

// The services of the bench run, kept to the end of the process (its queue outlives every pane).
inline EditorServices benchEditorServices()
{
    static auto* services = new BenchEditorServices;
    return services->services();
}
