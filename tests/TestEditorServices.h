#pragma once

#include "app/ScriptedUserInteraction.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/EditorServices.h"

// What a test hands the panes it builds: the run's defaults and notification centre (which the
// tests set and watch), a window queue of its own, the system clock and a scripted answerer. It
// must outlive the panes.
class TestEditorServices final {
public:
    EditorServices services()
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), m_interaction};
    }
    // The same with the test's own clock and answerer.
    EditorServices services(nvl::Clock& clock, UserInteraction& interaction)
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, clock, interaction};
    }
    ScriptedUserInteraction& interaction() { return m_interaction; }

private:
    nvl::OperationQueue m_queue;
    ScriptedUserInteraction m_interaction;
};
