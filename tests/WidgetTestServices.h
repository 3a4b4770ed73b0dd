#pragma once

#include "DecliningUserInteraction.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/EditorServices.h"
#include "widgets/Alert.h"

#include <QWidget>

// What a window's panes are handed in the widget tests: the run's defaults and notification
// centre, a queue of the test's own, the system clock and alerts shown as the application shows
// them (a named QMessageBox over the window), so that a test answers them with clicks; the other
// questions are declined.
class WidgetTestServices final : public DecliningUserInteraction {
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
