#pragma once

#include "DecliningUserInteraction.h"
#include "TestEditorServices.h"

// What a bench hands the panes it times: the tests' services (the run's defaults and notification
// centre, a queue of its own, the system clock), kept to the end of the process so that the queue
// outlives every pane. A bench asks nobody anything: every question is declined.
inline EditorServices benchEditorServices()
{
    static auto* interaction = new DecliningUserInteraction;
    static auto* services = new TestEditorServices(*interaction);
    return services->services();
}
