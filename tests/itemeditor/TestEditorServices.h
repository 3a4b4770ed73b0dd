#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/EditorServices.h"
#include "widgets/Alert.h"

#include <QWidget>

// What the tests hand a pane's editor: the run's defaults and notification centre, a queue of the
// test's own, and the clock and questions the test gives.
struct TestEditorServices {
    nvl::OperationQueue queue;

    EditorServices services(nvl::Clock& clock, UserInteraction& interaction)
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              queue, clock, interaction};
    }
};

// Questions as the application asks them: a window-modal alert over the asking widget's window.
class WidgetAlertInteraction final : public UserInteraction {
public:
    void showAlert(const Alert& alert, QObject* window, AlertCompletion completion) override
    {
        auto* widget = qobject_cast<QWidget*>(window);
        ::Alert::show(alert, widget ? widget->window() : nullptr, std::move(completion));
    }
    std::optional<nvl::HTTPCredential> askForLogin(const QString&, const nvl::HTTPAuthenticationChallenge&) override
    {
        return std::nullopt;
    }
    QString askForKeyPassphrase(const QString&) override { return {}; }
    bool acceptsUnknownHostKey(const QString&, const QString&, const QString&) override { return false; }
    void askToSendCrashReport(const QString&, const CVNCrashReportController::Answered& answered) override
    {
        answered({});
    }
    void showAbout(const CVNAboutPanel::Contents&) override {}
};
