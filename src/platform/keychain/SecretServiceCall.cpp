/*
 * Turns an asynchronous libsecret call into a blocking one with an upper bound on the wait. run()
 * gives the call a private main context and iterates it until callDone() stores a result or one of
 * the bounds (time limit, lost bus name, interrupt descriptor) sets the end in the shared
 * CallState. After a bound it cancels the call and waits a short grace for the cancelled call to
 * answer. The time limit and the descriptor are process-wide atomics, so they can be set from
 * another thread than the one that calls.
 */
#include "platform/keychain/SecretServiceCall.h"

#include "platform/keychain/KeychainError.h"

#include <QCoreApplication>

#include <glib-unix.h>
#include <poll.h>

#include <atomic>
#include <utility>

namespace nvl::SecretServiceCall {

using namespace KeychainHandles;

namespace {

const char* const SecretsBusName = "org.freedesktop.secrets";
// A cancelled call answers at once, unless what it waits on is gone with the keyring (a prompt
// it dismisses): then it is left behind after this.
constexpr guint CancelGraceMilliseconds = 1000;

std::atomic<qint64> timeoutMilliseconds{std::chrono::milliseconds(std::chrono::minutes(3)).count()};
std::atomic<int> interruptDescriptor{-1};

enum class End { None, TimedOut, Vanished, Interrupted, GraceOver };

// What the call's callback and the bounds' sources write; read on the same thread.
struct CallState {
    GAsyncResult* result = nullptr;
    End end = End::None;
    bool ownerSeen = false;
    ~CallState()
    {
        if (result != nullptr) {
            g_object_unref(result);
        }
    }
};

void callDone(GObject*, GAsyncResult* result, gpointer data)
{
    // GLib drops its own reference after the callback, so the state takes one to keep the result
    // for run().
    static_cast<CallState*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean timedOut(gpointer data)
{
    auto* state = static_cast<CallState*>(data);
    // One callback serves both timers. The first to fire with no end set is the time limit; in the
    // grace period an end is already set, so the same step then means that the grace is over.
    state->end = state->end == End::None ? End::TimedOut : End::GraceOver;
    return G_SOURCE_REMOVE;
}

gboolean interrupted(gint, GIOCondition, gpointer data)
{
    auto* state = static_cast<CallState*>(data);
    // The first bound reached is kept, so the error names what really ended the call.
    if (state->end == End::None) {
        state->end = End::Interrupted;
    }
    // The descriptor is never read and so stays readable. Keeping the source would make it fire
    // again on every iteration and spin through the grace period.
    return G_SOURCE_REMOVE;
}

void ownerAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data)
{
    static_cast<CallState*>(data)->ownerSeen = true;
}

// Only an owner that went away counts: with none at the start, the bus may be starting one.
void ownerVanished(GDBusConnection*, const gchar*, gpointer data)
{
    auto* state = static_cast<CallState*>(data);
    if (state->ownerSeen && state->end == End::None) {
        state->end = End::Vanished;
    }
}

GSource* attach(GSource* source, GMainContext* context)
{
    g_source_attach(source, context);
    return source;
}

void destroy(GSource* source)
{
    if (source != nullptr) {
        // Destroying takes the source out of its context, and the unref drops the reference from
        // its creation. A source that already removed itself can be destroyed again without harm.
        g_source_destroy(source);
        g_source_unref(source);
    }
}

Error endError(End end)
{
    const auto tr = [](const char* text, int count = -1) {
        return QCoreApplication::translate("Keychain", text, nullptr, count);
    };
    switch (end) {
    case End::Vanished:
        return KeychainError::make(KeychainError::InternalComponent, tr("The keyring went away during the call."));
    case End::Interrupted:
        return KeychainError::make(KeychainError::InternalComponent, tr("Nivolo is quitting."));
    case End::TimedOut:
    case End::GraceOver:
    case End::None:
        break;
    }
    // Whole seconds, rounded down: 180000 ms reads "within 180 seconds", 1500 ms "within a
    // second", and 500 ms gives 0 and so "in time".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout()).count();
    return KeychainError::make(KeychainError::InternalComponent,
                               seconds > 1    ? tr("The keyring did not answer within %n seconds.", int(seconds))
                               : seconds == 1 ? tr("The keyring did not answer within a second.")
                                              : tr("The keyring did not answer in time."));
}

} // namespace

std::chrono::milliseconds timeout()
{
    return std::chrono::milliseconds(timeoutMilliseconds.load());
}

void setTimeout(std::chrono::milliseconds limit)
{
    timeoutMilliseconds.store(limit.count());
}

void setInterruptDescriptor(int descriptor)
{
    interruptDescriptor.store(descriptor);
}

bool isInterrupted()
{
    const int descriptor = interruptDescriptor.load();
    if (descriptor < 0) {
        return false;
    }
    pollfd readable{descriptor, POLLIN, 0};
    // A zero timeout makes this a look without waiting, so it can be called in a loop.
    return ::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0;
}

Result<GObjectPointer<GAsyncResult>> run(GDBusConnection* bus, const Start& start)
{
    // Asked before anything is started, so that once the program is to quit no further call
    // reaches the keyring.
    if (isInterrupted()) {
        return Unexpected(endError(End::Interrupted));
    }
    GMainContext* context = g_main_context_new();
    // Must come before start() and the bus watch: GLib delivers their callbacks to the context
    // that is the thread's default when they begin. Only this context is iterated below, so
    // callbacks bound to another one would not arrive through it.
    g_main_context_push_thread_default(context);
    // Left behind with a call that never answers, which may still write into it.
    auto* state = new CallState;
    GObjectPointer<GCancellable> cancellable(g_cancellable_new());
    start(cancellable.get(), callDone, state);

    // At least 1 ms, so a limit of zero or less becomes a very short timer and not a huge unsigned
    // one.
    GSource* timer = g_timeout_source_new(guint(std::max<qint64>(1, timeoutMilliseconds.load())));
    g_source_set_callback(timer, timedOut, state, nullptr);
    attach(timer, context);
    GSource* interrupt = nullptr;
    if (const int descriptor = interruptDescriptor.load(); descriptor >= 0) {
        interrupt = g_unix_fd_source_new(descriptor, G_IO_IN);
        g_source_set_callback(interrupt, G_SOURCE_FUNC(interrupted), state, nullptr);
        attach(interrupt, context);
    }
    const guint watch = bus != nullptr
                            ? g_bus_watch_name_on_connection(bus, SecretsBusName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                             ownerAppeared, ownerVanished, state, nullptr)
                            : 0;
    while (state->result == nullptr && state->end == End::None) {
        // Blocks until a source is ready, so the loop uses no processor time while it waits.
        g_main_context_iteration(context, TRUE);
    }
    // Kept before the grace period, which may overwrite the state's end with GraceOver; the error
    // must tell the first reason.
    const End end = state->end;
    // The limit's timer has to go before the grace starts, because timedOut() would take it for
    // the end of the grace. With 100 ms of the limit left when the keyring vanishes, the grace
    // would last 100 ms and not 1000.
    destroy(std::exchange(timer, nullptr));
    GSource* grace = nullptr;
    if (state->result == nullptr) {
        g_cancellable_cancel(cancellable.get());
        grace = g_timeout_source_new(CancelGraceMilliseconds);
        g_source_set_callback(grace, timedOut, state, nullptr);
        attach(grace, context);
        while (state->result == nullptr && state->end != End::GraceOver) {
            g_main_context_iteration(context, TRUE);
        }
    }
    if (watch != 0) {
        // The watch and the sources hold the state as their data, so they are taken down before
        // the state is deleted.
        g_bus_unwatch_name(watch);
    }
    destroy(timer);
    destroy(interrupt);
    destroy(grace);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (state->result == nullptr) {
        return Unexpected(endError(end));
    }
    // A reference of its own for the caller, since deleting the state releases the one the state
    // holds.
    GObjectPointer<GAsyncResult> result(G_ASYNC_RESULT(g_object_ref(state->result)));
    delete state;
    // An answer that came only after a bound was reached, such as that of the cancelled call, is
    // dropped and the bound reported.
    if (end != End::None) {
        return Unexpected(endError(end));
    }
    return result;
}

} // namespace nvl::SecretServiceCall
