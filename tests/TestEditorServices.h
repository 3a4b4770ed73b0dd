#pragma once

#include "useroperations/EditorServices.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"

// The services a test hands a window or pane that it makes without the whole application: the
// run's defaults and notification centre, a queue of the test's own, the system clock and the
// questions answered by the interaction the test chooses.
class TestEditorServices {
public:
    explicit TestEditorServices(UserInteraction& interaction) : m_interaction(interaction) {}

    EditorServices services()
    {
        return EditorServices{nvl::UserDefaults::standardUserDefaults(), nvl::NotificationCenter::defaultCenter(),
                              m_queue, nvl::Clock::system(), m_interaction};
    }

private:
    nvl::OperationQueue m_queue;
    UserInteraction& m_interaction;
};
