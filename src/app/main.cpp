#include "app/NVLAppDelegate.h"
#include "app/WidgetsUserInteraction.h"
#include "appcore/ApplicationInstance.h"
#include "appcore/ApplicationServices.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

// Written by the signal handler, read on the event loop.
int terminationPipe[2] = {-1, -1};

void terminationSignalHandler(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // Nothing else is safe in a handler; a full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

// SIGTERM (a session logging out) and SIGINT (Ctrl-C) wake the event loop through a pipe instead
// of ending the process where it stands; installed first thing, so that no signal is lost.
bool installTerminationSignalHandlers()
{
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = terminationSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// Runs `handler` on the event loop for every termination signal that arrived.
void handleTerminationSignals(QObject* parent, const std::function<void()>& handler)
{
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [handler] {
        char byte = 0;
        while (::read(terminationPipe[0], &byte, 1) == 1) {
        }
        handler();
    });
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool asksForVersion(int argc, char* argv[])
{
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--version") == 0 || std::strcmp(argv[index], "-v") == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system is needed.
    if (asksForVersion(argc, argv)) {
        std::printf("Nivolo %s\n", NIVOLO_VERSION);
        return 0;
    }
    if (!hasDisplay()) {
        std::fprintf(stderr, "nivolo: no display to show the library window on (DISPLAY and WAYLAND_DISPLAY are "
                             "unset); run it in a desktop session or under xvfb-run\n");
        return 2;
    }
    const bool handlingSignals = installTerminationSignalHandlers();
    if (!handlingSignals) {
        std::perror("Cannot handle termination signals");
    }
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(NivoloApp);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QApplication::setApplicationVersion(QStringLiteral(NIVOLO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.corvantine.Nivolo"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("com.corvantine.Nivolo"), QIcon(QStringLiteral(":/icons/nivolo.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);

    // One instance per user: a later launch hands its arguments over and ends; it never opens the
    // library a second time.
    const QStringList arguments = QApplication::arguments().mid(1);
    ApplicationInstance instance;
    if (!instance.listen()) {
        if (ApplicationInstance::forwardArguments(arguments, std::chrono::seconds(10))) {
            return 0;
        }
        std::fprintf(stderr, "nivolo: another Nivolo is running but does not answer\n");
        return 1;
    }

    WidgetsUserInteraction interaction;
    ApplicationServices services(interaction);
    NVLAppDelegate delegate(services, NVLAppDelegate::Options{});
    QObject::connect(&instance, &ApplicationInstance::argumentsReceived, &delegate, &NVLAppDelegate::handleArguments);
    if (handlingSignals) {
        handleTerminationSignals(&application, [&delegate] { delegate.applicationShouldTerminate(); });
    }
    QMetaObject::invokeMethod(
        &application,
        [&delegate, arguments] {
            delegate.applicationDidFinishLaunching();
            if (!arguments.isEmpty()) {
                delegate.handleArguments(arguments);
            }
        },
        Qt::QueuedConnection);
    return application.exec();
}
