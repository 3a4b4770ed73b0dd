#pragma once

#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace nvl {

// Asks a question on the GUI thread and waits for the answer on the calling worker thread, on a
// future of its own: no event loop runs. The question goes through the main queue, so a GUI thread
// that waits for the worker servicing that queue still asks it. `ask` opens the question there and
// calls the answer once, later; the first answer counts, and one after the wait ended goes nowhere.
// Gives `fallback` when called on the GUI thread itself (it answers questions, it cannot also wait
// for them), when the question is dropped unanswered, or once `stop` says so while waiting; a
// question the GUI thread comes to only after the wait ended is not asked at all (whoever would
// answer it may be gone).
template <class Answer>
Answer askOnGuiThread(std::function<void(std::function<void(Answer)>)> ask, Answer fallback,
                      const std::function<bool()>& stop = {})
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !ask || QThread::currentThread() == application->thread()) {
        return fallback;
    }
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answered = promise->get_future();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    OperationQueue::mainQueue()->addOperationWithBlock([ask = std::move(ask), promise, abandoned]() mutable {
        if (abandoned->load()) {
            return;
        }
        auto once = std::make_shared<std::once_flag>();
        ask([promise, once](Answer answer) { std::call_once(*once, [&] { promise->set_value(std::move(answer)); }); });
        // The question holds the promise from here on: dropped unanswered, the wait ends.
        promise.reset();
    });
    promise.reset();
    while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stop && stop()) {
            abandoned->store(true);
            return fallback;
        }
    }
    try {
        return answered.get();
    } catch (const std::future_error&) {
        return fallback;
    }
}

} // namespace nvl
