#include "app/NVLAppDelegate.h"
#include "app/WidgetsUserInteraction.h"
#include "appcore/AppTranslations.h"
#include "appcore/ApplicationInstance.h"
#include "appcore/ApplicationServices.h"
#include "appcore/BuildTree.h"
#include "appcore/EntryPoints.h"
#include "corvantine/CVNCrashReportCheck.h"
#include "corvantine/CVNExceptionHandler.h"
#include "interchange/CrashLogRequest.h"
#include "platform/keychain/SecretServiceKeychainBackend.h"
#include "preview/PreviewWebEngine.h"
#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string_view>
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

bool asksFor(int argc, char* argv[], const char* longOption, const char* shortOption)
{
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], longOption) == 0 || std::strcmp(argv[index], shortOption) == 0) {
            return true;
        }
    }
    return false;
}

// The first argument that looks like an option and is neither ours nor one of Qt's own (which Qt
// reads with one dash or two); null when there is none. Files and links never begin with "-".
const char* unknownOption(int argc, char* argv[])
{
    static const std::set<std::string_view> ours = {"-h", "--help", "-v", "--version", "--startup-utility"};
    static const std::set<std::string_view> qtWithValue = {"platform",      "platformpluginpath",
                                                           "platformtheme", "plugin",
                                                           "qmljsdebugger", "qwindowgeometry",
                                                           "qwindowicon",   "qwindowtitle",
                                                           "session",       "display",
                                                           "geometry",      "style",
                                                           "stylesheet",    "title",
                                                           "name",          "visual"};
    static const std::set<std::string_view> qtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        if (argument.size() < 2 || argument.front() != '-' || ours.contains(argument)) {
            continue;
        }
        std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
        if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
            name = name.substr(0, equals);
        }
        if (qtWithValue.contains(name)) {
            index += argument.find('=') == std::string_view::npos ? 1 : 0;
        } else if (!qtFlags.contains(name)) {
            return argv[index];
        }
    }
    return nullptr;
}

constexpr char Usage[] =
    "Usage: nivolo [OPTION]... [FILE|LINK]...\n"
    "Write, keep and publish RSS, podcast and appcast feeds.\n"
    "\n"
    "Each feed file named (RSS, RSS 1.0, Atom, or a .nvlfeed document) is imported into the library.\n"
    "A link nivolo://add?title=TITLE&url=ADDRESS&text=TEXT adds a draft to the selected feed, and a\n"
    "link nivolo://share?owner=…&zone=…&feed=… accepts a feed shared with you.\n"
    "When Nivolo is already running, the files and links are handed to it.\n"
    "\n"
    "  -h, --help           show this help and exit\n"
    "  -v, --version        show the version and exit\n"
    "      --startup-utility\n"
    "                       before opening the library, offer to rebuild it from its snapshot, restore a\n"
    "                       backup, move it to the Trash, stop using the cloud or ask for support\n"
    "\n"
    "Hold Alt while Nivolo starts for the start-up utility (or use --startup-utility).\n"
    "Hold Shift while Nivolo starts to open the library without refreshing or scheduling feeds\n"
    "and without restoring windows.\n"
    "\n"
    "Environment:\n"
    "  NIVOLO_CONTAINER_DIR   the folder that holds the library, settings and logs\n";

} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window system is needed.
    if (asksFor(argc, argv, "--help", "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (asksFor(argc, argv, "--version", "-v")) {
        std::printf("Nivolo %s\n", NIVOLO_VERSION);
        return 0;
    }
    if (const char* option = unknownOption(argc, argv)) {
        std::fprintf(stderr, "nivolo: unknown option %s\nTry 'nivolo --help' for the options.\n", option);
        return 64;
    }
    if (!hasDisplay()) {
        std::fprintf(stderr, "nivolo: no display to show the library window on (DISPLAY and WAYLAND_DISPLAY are "
                             "unset); run it in a desktop session or under xvfb-run\n");
        return 2;
    }
    const bool handlingSignals = installTerminationSignalHandlers();
    if (!handlingSignals) {
        std::perror("Cannot handle termination signals");
    } else {
        // A keyring call the GUI thread waits on (an unlock prompt, a keyring that stopped
        // answering) ends when the signal comes, so that the event loop can quit.
        nvl::SecretServiceKeychainBackend::setInterruptDescriptor(terminationPipe[0]);
    }
    // A fatal signal leaves a crash report in the log folder's DiagnosticReports.
    using nvl::interchange::CrashLogFolders::crashLogFolders;
    using nvl::interchange::CrashLogFolders::logFolder;
    if (!CVNExceptionHandler::installCrashReporting(QStringLiteral("Nivolo"), QStringLiteral(NIVOLO_VERSION),
                                                    crashLogFolders(logFolder()).constLast())) {
        std::fputs("nivolo: cannot install the crash reporting\n", stderr);
    }
    // The preview's web engine shares its GL contexts with the widgets, and takes its private
    // scheme only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    PreviewWebEngine::registerSchemes();
    QApplication application(argc, argv);
    Q_INIT_RESOURCE(NivoloApp);
    AppTranslations::install();
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QApplication::setApplicationVersion(QStringLiteral(NIVOLO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.corvantine.Nivolo"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("com.corvantine.Nivolo"), QIcon(QStringLiteral(":/icons/nivolo.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);
    WindowExtensions::returnFocusAfterDialogs(&application);

    // One instance per user: a later launch hands its arguments over and ends; it never opens the
    // library a second time.
    QStringList arguments = QApplication::arguments().mid(1);
    const QString startupUtilitySwitch = QStringLiteral("--startup-utility");
    const bool startupUtility = arguments.removeAll(startupUtilitySwitch) > 0;
    // The running instance has a working folder of its own: paths are made absolute here.
    arguments = EntryPoints::absoluteArguments(arguments, QDir::currentPath());
    // A launch while the last one still quits waits for it (its library is being saved) rather
    // than handing over arguments that would vanish with it.
    WidgetsUserInteraction interaction;
    ApplicationInstance instance;
    switch (instance.listenOrForward(arguments, std::chrono::seconds(10), std::chrono::seconds(60))) {
    case ApplicationInstance::Launch::Listening:
        break;
    case ApplicationInstance::Launch::Forwarded:
        if (startupUtility) {
            std::fputs("nivolo: the start-up utility runs only before the library opens; quit Nivolo first\n", stderr);
            return 1;
        }
        return 0;
    case ApplicationInstance::Launch::StillClosing: {
        const QString message = QCoreApplication::translate(
            "main", "The Nivolo that was running is still saving its library and closing. Open Nivolo again once "
                    "it has quit.");
        std::fprintf(stderr, "nivolo: %s\n", qUtf8Printable(message));
        // Said in a window too; the run ends once it is answered.
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("stillClosingAlert");
        alert.title = QCoreApplication::translate("main", "Nivolo is still closing");
        alert.message = message;
        application.setQuitOnLastWindowClosed(false);
        interaction.showAlert(alert, nullptr, [](const UserInteraction::AlertAnswer&) { QCoreApplication::exit(1); });
        return application.exec();
    }
    case ApplicationInstance::Launch::NoAnswer:
        std::fprintf(stderr, "nivolo: another Nivolo is running but does not answer\n");
        return 1;
    }

    ApplicationServices services(interaction);
    NVLAppDelegate::Options options;
    options.showStartupUtility = startupUtility;
#ifdef NIVOLO_CRASHLET_BUILD_PATH
    // Run from the build tree, the helper is in its own folder there (an installed nivolo uses the
    // installed one only).
    const QStringList helpers = CVNCrashReportCheck::candidateHelperPaths();
    if (BuildTree::isRunningFromBuildTree() &&
        std::none_of(helpers.begin(), helpers.end(), [](const QString& path) { return QFileInfo::exists(path); })) {
        options.crashReportCheck->helperPath = QStringLiteral(NIVOLO_CRASHLET_BUILD_PATH);
    }
#endif
    NVLAppDelegate delegate(services, options);
    QObject::connect(&instance, &ApplicationInstance::argumentsReceived, &delegate, &NVLAppDelegate::handleArguments);
    QObject::connect(&delegate, &NVLAppDelegate::terminationStarted, &instance,
                     [&instance] { instance.setClosing(true); });
    QObject::connect(&delegate, &NVLAppDelegate::terminationCancelled, &instance,
                     [&instance] { instance.setClosing(false); });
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
