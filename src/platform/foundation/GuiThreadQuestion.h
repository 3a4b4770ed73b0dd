#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>

namespace nvl {

// Asks a question on the GUI thread and waits for the answer on the calling worker thread, on a
// future of its own: no event loop runs. `ask` opens the question there and calls the answer once,
// later; an answer after the wait ended goes nowhere. Gives `fallback` when called on the GUI
// thread itself (it answers questions, it cannot also wait for them), when the question is dropped
// unanswered, or once `stop` says so while waiting.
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
    QMetaObject::invokeMethod(
        application,
        [ask = std::move(ask), promise]() mutable {
            auto once = std::make_shared<std::once_flag>();
            ask([promise, once](Answer answer) {
                std::call_once(*once, [&] { promise->set_value(std::move(answer)); });
            });
            // The question holds the promise from here on: dropped unanswered, the wait ends.
            promise.reset();
        },
        Qt::QueuedConnection);
    promise.reset();
    while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (stop && stop()) {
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
