#include "corvantine/CVNExceptionHandler.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace {

[[noreturn]] void reportUncaughtException()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Uncaught exception (%s): %s\n", typeid(exception).name(), exception.what());
        } catch (...) {
            std::fprintf(stderr, "Uncaught exception of an unknown type\n");
        }
    } else {
        std::fprintf(stderr, "Terminated without an exception\n");
    }
    std::fflush(stderr);
    std::abort();
}

} // namespace

CVNExceptionHandler::CVNExceptionHandler()
{
    std::set_terminate(reportUncaughtException);
}

CVNExceptionHandler& CVNExceptionHandler::sharedHandler()
{
    static CVNExceptionHandler handler;
    return handler;
}
