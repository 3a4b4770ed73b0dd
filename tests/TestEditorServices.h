#pragma once

#include "app/ScriptedUserInteraction.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/EditorServices.h"

// What a test hands the windows and panes it builds without the whole application: the run's
// defaults and notification centre (which the tests set and watch), a window queue of its own, the
// system clock and the questions answered by a scripted answerer of its own or the one the test
// chooses. It must outlive the panes.
class TestEditorServices final {
public:
    TestEditorServices() : m_interaction(&m_scripted) {}
    explicit TestEditorServices(UserInteraction& interaction) : m_interaction(&interaction) {}

    EditorServices services()
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), *m_interaction};
    }
    // The same with the test's own clock and answerer.
    EditorServices services(nvl::Clock& clock, UserInteraction& interaction)
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, clock, interaction};
    }
    ScriptedUserInteraction& interaction() { return m_scripted; }

private:
    nvl::OperationQueue m_queue;
    ScriptedUserInteraction m_scripted;
    UserInteraction* m_interaction;
};
