#include "corvantine/CVNExceptionHandler.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t MaximumPath = 4096;
constexpr size_t MaximumText = 4096;
constexpr int MaximumFrames = 128;

// Everything the signal handler reads, prepared at installation.
struct CrashReporting {
    // Read by every thread as it starts.
    std::atomic<bool> installed{false};
    // "<folder>/<application>-"
    char pathPrefix[MaximumPath] = {};
    // The JSON line up to the timestamp's value: {"app_name":…,"build_version":…,"timestamp":"
    char headerPrefix[MaximumText] = {};
    pid_t mainThread = 0;
    // The text of an uncaught exception or a fatal Qt message, copied before the abort.
    char lastWords[MaximumText] = {};
    std::atomic<bool> lastWordsSet{false};
    std::atomic<bool> handling{false};
    QtMessageHandler previousMessageHandler = nullptr;
};

CrashReporting& reporting()
{
    static CrashReporting shared;
    return shared;
}

void keepLastWords(const char* prefix, const char* text)
{
    CrashReporting& state = reporting();
    if (state.lastWordsSet.exchange(true)) {
        return;
    }
    std::snprintf(state.lastWords, sizeof state.lastWords, "%s%s", prefix, text ? text : "");
}

[[noreturn]] void reportUncaughtException()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Uncaught exception (%s): %s\n", typeid(exception).name(), exception.what());
            char text[MaximumText];
            std::snprintf(text, sizeof text, "(%s): %s", typeid(exception).name(), exception.what());
            keepLastWords("Uncaught exception ", text);
        } catch (...) {
            std::fprintf(stderr, "Uncaught exception of an unknown type\n");
            keepLastWords("Uncaught exception of an unknown type", nullptr);
        }
    } else {
        std::fprintf(stderr, "Terminated without an exception\n");
        keepLastWords("Terminated without an exception", nullptr);
    }
    std::fflush(stderr);
    std::abort();
}

void recordFatalMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        keepLastWords("Fatal message: ", message.toUtf8().constData());
    }
    if (QtMessageHandler previous = reporting().previousMessageHandler) {
        previous(type, context, message);
    }
}

// ---- the handler: async-signal-safe calls only

void writeText(int descriptor, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(descriptor, text, left);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        left -= size_t(written);
    }
}

// Appends the number, zero-padded to `width` digits, at `out`; answers the end.
char* putNumber(char* out, unsigned long long value, int width, int base = 10)
{
    char digits[32];
    int count = 0;
    do {
        const int digit = int(value % unsigned(base));
        digits[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= unsigned(base);
    } while (value > 0 && count < int(sizeof digits));
    while (count < width) {
        digits[count++] = '0';
    }
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out = '\0';
    return out;
}

char* putText(char* out, const char* text)
{
    while (*text) {
        *out++ = *text++;
    }
    *out = '\0';
    return out;
}

struct CivilTime {
    long long year;
    unsigned month, day, hour, minute, second;
};

// The UTC calendar time of a count of seconds since 1970, by integer arithmetic alone.
CivilTime civilTime(long long seconds)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const long long year = (long long)yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, unsigned(rest / 3600), unsigned(rest % 3600 / 60), unsigned(rest % 60)};
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Opens the report exclusively: "<prefix><stamp>.ips", else "<prefix><stamp>-1.ips" and on.
int openReport(const char* stamp)
{
    const CrashReporting& state = reporting();
    for (int attempt = 0; attempt < 10; ++attempt) {
        char path[MaximumPath + 64];
        char* end = putText(path, state.pathPrefix);
        end = putText(end, stamp);
        if (attempt > 0) {
            end = putText(end, "-");
            end = putNumber(end, unsigned(attempt), 1);
        }
        putText(end, ".ips");
        const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor >= 0 || errno != EEXIST) {
            return descriptor;
        }
    }
    return -1;
}

// Whether the kernel raised the signal for a fault of this thread's, so that si_addr is the
// faulting address; a signal sent by kill(), tgkill() or sigqueue() has a code of zero or below and
// carries the sender's pid instead.
bool isFault(int signalNumber, const siginfo_t* info)
{
    return info && info->si_code > 0 &&
           (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGILL || signalNumber == SIGFPE);
}

// The instruction the signal interrupted, from the signal context; null where unknown.
void* interruptedInstruction(const void* context)
{
    if (!context) {
        return nullptr;
    }
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return reinterpret_cast<void*>(machine->gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(machine->pc);
#elif defined(__i386__)
    return reinterpret_cast<void*>(machine->gregs[REG_EIP]);
#else
    (void)machine;
    return nullptr;
#endif
}

void writeReport(int signalNumber, const siginfo_t* info, const void* context)
{
    const CrashReporting& state = reporting();
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime time = civilTime(now.tv_sec);

    char stamp[64];
    char* end = putNumber(stamp, (unsigned long long)time.year, 4);
    end = putText(end, "-");
    end = putNumber(end, time.month, 2);
    end = putText(end, "-");
    end = putNumber(end, time.day, 2);
    end = putText(end, "-");
    end = putNumber(end, time.hour, 2);
    end = putNumber(end, time.minute, 2);
    putNumber(end, time.second, 2);

    const int descriptor = openReport(stamp);
    if (descriptor < 0) {
        return;
    }
    char line[512];
    // 2026-12-19 18:10:00 +0000
    end = putNumber(line, (unsigned long long)time.year, 4);
    end = putText(end, "-");
    end = putNumber(end, time.month, 2);
    end = putText(end, "-");
    end = putNumber(end, time.day, 2);
    end = putText(end, " ");
    end = putNumber(end, time.hour, 2);
    end = putText(end, ":");
    end = putNumber(end, time.minute, 2);
    end = putText(end, ":");
    end = putNumber(end, time.second, 2);
    putText(end, " +0000\"}\n");
    writeText(descriptor, state.headerPrefix);
    writeText(descriptor, line);

    end = putText(line, "\nSignal: ");
    end = putText(end, signalName(signalNumber));
    end = putText(end, " (");
    end = putNumber(end, unsigned(signalNumber), 1);
    end = putText(end, ")\n");
    // Only a fault has an address; a signal that was sent names its sender instead.
    if (isFault(signalNumber, info)) {
        end = putText(end, "Fault address: 0x");
        end = putNumber(end, (unsigned long long)(uintptr_t)info->si_addr, 1, 16);
        end = putText(end, "\n");
    } else if (info && info->si_code <= 0) {
        end = putText(end, "Sent by process: ");
        end = putNumber(end, (unsigned long long)info->si_pid, 1);
        end = putText(end, "\n");
    }
    end = putText(end, "Thread: ");
    const pid_t thread = pid_t(::syscall(SYS_gettid));
    end = putNumber(end, (unsigned long long)thread, 1);
    putText(end, thread == state.mainThread ? " (main thread)\n" : "\n");
    writeText(descriptor, line);
    if (reporting().lastWordsSet.load()) {
        writeText(descriptor, "\n");
        writeText(descriptor, state.lastWords);
        writeText(descriptor, "\n");
    }
    writeText(descriptor, "\nBacktrace:\n");
    // The unwinder walks through the handler's own frames and the signal frame: the report
    // begins at the interrupted instruction, the faulting frame (put first where the unwinder did
    // not reach it).
    void* frames[MaximumFrames + 1];
    int count = ::backtrace(frames + 1, MaximumFrames);
    void** first = frames + 1;
    if (void* interrupted = interruptedInstruction(context)) {
        int index = 0;
        while (index < count && first[index] != interrupted) {
            ++index;
        }
        if (index < count) {
            first += index;
            count -= index;
        } else {
            frames[0] = interrupted;
            first = frames;
            ++count;
        }
    }
    ::backtrace_symbols_fd(first, count, descriptor);
    ::close(descriptor);
}

void fatalSignalHandler(int signalNumber, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // A fault inside the handler (or in a second thread at once) goes to the default action.
    if (!reporting().handling.exchange(true)) {
        writeReport(signalNumber, info, context);
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    errno = savedErrno;
    // Blocked until the handler returns; then the process dies of it as it would have.
    ::raise(signalNumber);
}

// The handler runs on a stack of its own: a runaway recursion has used up the thread's. Each
// thread needs its own (the kernel keeps one per thread), so every thread of the process is given
// one as it starts; see pthread_create below.
constexpr size_t AlternateStackSize = 64 * 1024;

struct AlternateStack {
    void* memory = nullptr;

    ~AlternateStack()
    {
        if (!memory) {
            return;
        }
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, stackSize());
    }
    static size_t stackSize() { return std::max<size_t>(SIGSTKSZ, AlternateStackSize); }
};

// Gives the calling thread an alternate signal stack, freed when the thread ends.
bool installAlternateStack()
{
    thread_local AlternateStack stack;
    if (stack.memory) {
        return true;
    }
    void* memory =
        ::mmap(nullptr, AlternateStack::stackSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    stack_t alternate = {};
    alternate.ss_sp = memory;
    alternate.ss_size = AlternateStack::stackSize();
    if (::sigaltstack(&alternate, nullptr) != 0) {
        ::munmap(memory, AlternateStack::stackSize());
        return false;
    }
    stack.memory = memory;
    return true;
}

struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* startThreadWithAlternateStack(void* start)
{
    const ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    installAlternateStack();
    return what.routine(what.argument);
}

QByteArray headerPrefix(const QString& applicationName, const QString& buildVersion)
{
    // The same keys in the same order as a JSON object, without its end: the time is added last.
    const QByteArray name =
        QJsonDocument(QJsonObject{{QStringLiteral("v"), applicationName}}).toJson(QJsonDocument::Compact);
    const QByteArray version =
        QJsonDocument(QJsonObject{{QStringLiteral("v"), buildVersion}}).toJson(QJsonDocument::Compact);
    // {"v":"…"} → "…"
    const auto value = [](const QByteArray& object) { return object.mid(5, object.size() - 6); };
    return "{\"app_name\":" + value(name) + ",\"build_version\":" + value(version) + ",\"timestamp\":\"";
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

bool CVNExceptionHandler::installCrashReporting(const QString& applicationName, const QString& buildVersion,
                                                const QString& reportFolder)
{
    sharedHandler();
    CrashReporting& state = reporting();
    if (state.installed) {
        return true;
    }
    if (!QDir().mkpath(reportFolder) ||
        !QFile::setPermissions(reportFolder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        return false;
    }
    const QByteArray prefix = QFile::encodeName(QDir(reportFolder).absolutePath() + u'/' + applicationName + u'-');
    const QByteArray header = headerPrefix(applicationName, buildVersion);
    if (size_t(prefix.size()) >= MaximumPath - 64 || size_t(header.size()) >= MaximumText) {
        return false;
    }
    std::memcpy(state.pathPrefix, prefix.constData(), size_t(prefix.size()) + 1);
    std::memcpy(state.headerPrefix, header.constData(), size_t(header.size()) + 1);
    state.mainThread = pid_t(::syscall(SYS_gettid));

    // The unwinder is loaded now, so that no library is loaded during a crash.
    void* frames[4];
    (void)::backtrace(frames, 4);

    // This thread's own alternate stack; later threads get theirs as they start.
    if (!installAlternateStack()) {
        return false;
    }
    struct sigaction action = {};
    action.sa_sigaction = fatalSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (const int signalNumber : FatalSignals) {
        if (::sigaction(signalNumber, &action, nullptr) != 0) {
            return false;
        }
    }
    state.previousMessageHandler = qInstallMessageHandler(recordFatalMessages);
    state.installed = true;
    return true;
}

// Every thread of the process starts through here, Qt's and the libraries' too (the program's
// definition comes before the C library's): once crash reporting is installed, a new thread is
// given its alternate signal stack before it runs, so that a stack overflow on a worker thread
// still leaves a report.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (!create) {
        return EAGAIN;
    }
    if (!reporting().installed) {
        return create(thread, attributes, routine, argument);
    }
    auto* start = new ThreadStart{routine, argument};
    const int created = create(thread, attributes, startThreadWithAlternateStack, start);
    if (created != 0) {
        delete start;
    }
    return created;
}
