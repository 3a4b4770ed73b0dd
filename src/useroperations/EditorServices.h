#pragma once

class UserInteraction;

namespace nvl {
class Clock;
class NotificationCenter;
class OperationQueue;
class UserDefaults;
} // namespace nvl

// What a pane's headless editor is handed by its window: the run's defaults, notification centre,
// a queue for the pane's background work (results come back on the main thread), the clock and
// the questions a person is asked. ApplicationServices makes it; tests make one of their own.
struct EditorServices {
    nvl::UserDefaults& defaults;
    nvl::NotificationCenter& notifications;
    nvl::OperationQueue& queue;
    nvl::Clock& clock;
    UserInteraction& interaction;
};
