// Installs the crash reporting as the application does and dies the way its argument says:
// null (a write through a null pointer), abort, exception (an uncaught std::runtime_error),
// recursion (a runaway recursion), worker-recursion (the same on a thread of its own), kill (a
// SIGSEGV sent with kill(), as `kill -SEGV` does), fatal (a fatal Qt message).

#include "corvantine/CVNExceptionHandler.h"
#include "interchange/CrashLogRequest.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <unistd.h>

volatile int* nowhere = nullptr;

// Not instrumented: the sanitizers' null check would end the process before the fault does.
// Exported (the program is linked with its symbols), so that the report names it.
__attribute__((no_sanitize("address", "undefined"), noinline)) void writeThroughNull()
{
    *nowhere = 1;
}

namespace {

volatile bool deeper = true;

// Never ends while `deeper` holds, which the compiler cannot know.
int recurse(int depth)
{
    volatile char padding[256];
    padding[0] = char(depth);
    return deeper ? recurse(depth + 1) + padding[0] : depth;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace nvl::interchange::CrashLogFolders;
    if (argc != 2 ||
        !CVNExceptionHandler::installCrashReporting(QStringLiteral("Nivolo"), QStringLiteral(NIVOLO_VERSION),
                                                    crashLogFolders(logFolder()).constLast())) {
        return 2;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "null") == 0) {
        writeThroughNull();
    } else if (std::strcmp(mode, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(mode, "exception") == 0) {
        throw std::runtime_error("boom");
    } else if (std::strcmp(mode, "recursion") == 0) {
        return recurse(0);
    } else if (std::strcmp(mode, "worker-recursion") == 0) {
        std::thread worker([] { recurse(0); });
        worker.join();
    } else if (std::strcmp(mode, "kill") == 0) {
        ::kill(::getpid(), SIGSEGV);
    } else if (std::strcmp(mode, "fatal") == 0) {
        qFatal("the model is gone");
    }
    return 3;
}
