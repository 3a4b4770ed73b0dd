#pragma once

#include "platform/foundation/Error.h"
#include "platform/keychain/KeychainHandles.h"

#include <chrono>
#include <functional>

namespace nvl::SecretServiceCall {

// Starts one asynchronous libsecret call with the cancellable, the callback and its data given.
using Start = std::function<void(GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data)>;

// Runs the call on a main context of its own until it answers, and answers its result (for the
// call's _finish). A keyring that never answers must not hold its caller (often the GUI thread)
// for good: the call ends, cancelled, with an error when the Secret Service's bus name loses its
// owner on `bus` (none: not watched), when the time limit passes, or when the interrupt
// descriptor becomes readable (the program is to quit).
[[nodiscard]] Result<KeychainHandles::GObjectPointer<GAsyncResult>> run(GDBusConnection* bus, const Start& start);

// Long enough for a person to answer an unlock prompt; tests set it short.
std::chrono::milliseconds timeout();
void setTimeout(std::chrono::milliseconds limit);

// A descriptor that becomes readable when the program is to quit (the termination signal's
// pipe); it is polled, never read. -1: none.
void setInterruptDescriptor(int descriptor);
// Whether the interrupt descriptor is readable now.
bool isInterrupted();

} // namespace nvl::SecretServiceCall
