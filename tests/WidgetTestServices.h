#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/EditorServices.h"
#include "widgets/Alert.h"

#include <QWidget>

// What a window's panes are handed in the widget tests: the run's defaults and notification
// centre, a queue of the test's own, the system clock and alerts shown as the application shows
// them (a named QMessageBox over the window), so that a test answers them with clicks.
class WidgetTestServices final : public UserInteraction {
public:
    EditorServices services()
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), *this};
    }

    void showAlert(const Alert& alert, QObject* window, AlertCompletion completion) override
    {
        auto* widget = qobject_cast<QWidget*>(window);
        ::Alert::show(alert, widget ? widget->window() : nullptr, std::move(completion));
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
        answered({});
    }
    void showAbout(const CVNAboutPanel::Contents&) override {}

private:
    nvl::OperationQueue m_queue;
};

// The services of the test run, for panes and tabs made without a window of the application; kept
// to the end of the process (its queue outlives every pane).
inline EditorServices widgetTestServices()
{
    static auto* services = new WidgetTestServices;
    return services->services();
}
