// Opens the library window as the application does (its services, without the start-up network
// refreshes) on a library of 20 feeds with 5,000 items each, and compares the time from before the
// library load to the window's first expose with the load alone by the same services, on the same
// library in the same run.
//
//   window_bench [feeds] [items per feed]
//
// Prints "ratio window-open VALUE" (window open / load, the medians of three of each) and both
// times. Runs offscreen unless a display is set.

#include "app/NVLAppDelegate.h"
#include "app/NVLLibraryController.h"
#include "app/WidgetsUserInteraction.h"
#include "appcore/ApplicationServices.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "platform/store/ManagedObjectContext.h"

#include "../common/LibraryPopulation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace nvl;

namespace {

constexpr int Repetitions = 3;

void waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

bool closeLibrary(NVLLibraryManager& manager)
{
    std::optional<bool> closed;
    manager.saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = bool(result); });
    waitFor([&] { return closed.has_value(); });
    return *closed;
}

// The services of a run as the application makes them, leaving the machine's events alone.
ApplicationServices::Options benchServices()
{
    ApplicationServices::Options options;
    options.watchSystem = false;
    // The snapshot written on each close takes minutes for this library; no figure depends on it.
    options.libraryBackups = false;
    return options;
}

// The load alone, by the library manager of the application's services (which check the feeds'
// publishing state as they load), without the window.
std::optional<qint64> measureLoad()
{
    WidgetsUserInteraction interaction;
    ApplicationServices services(interaction, benchServices());
    NVLLibraryManager& manager = services.libraryManager();
    QElapsedTimer timer;
    timer.start();
    std::optional<Result<NVLLibrary*>> loaded;
    manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { loaded = result; });
    waitFor([&] { return loaded.has_value(); });
    const qint64 elapsed = timer.nsecsElapsed();
    if (!*loaded) {
        std::fprintf(stderr, "Cannot load the library: %s\n", qUtf8Printable(loaded->error().debugDescription()));
        return std::nullopt;
    }
    return closeLibrary(manager) ? std::optional<qint64>(elapsed) : std::nullopt;
}

// Notes the first expose of the library window.
class ExposeWatcher final : public QObject {
public:
    explicit ExposeWatcher(NVLAppDelegate& delegate, QElapsedTimer& timer) : m_delegate(delegate), m_timer(timer) {}
    std::optional<qint64> exposedAt;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !exposedAt) {
            NVLLibraryController* window = m_delegate.libraryController();
            auto* exposed = qobject_cast<QWindow*>(watched);
            if (window && exposed && exposed == window->windowHandle() && exposed->isExposed()) {
                exposedAt = m_timer.nsecsElapsed();
            }
        }
        return false;
    }

private:
    NVLAppDelegate& m_delegate;
    QElapsedTimer& m_timer;
};

// Launch as the application does, up to the window's first expose; then quit.
std::optional<qint64> measureWindowOpen()
{
    WidgetsUserInteraction interaction;
    ApplicationServices services(interaction, benchServices());
    std::optional<int> exitStatus;
    NVLAppDelegate::Options options;
    options.setUpLogging = false;
    options.startUpRefreshes = false;
    options.exit = [&exitStatus](int status) { exitStatus = status; };
    QElapsedTimer timer;
    timer.start();
    NVLAppDelegate delegate(services, options);
    ExposeWatcher watcher(delegate, timer);
    qApp->installEventFilter(&watcher);
    delegate.applicationDidFinishLaunching();
    waitFor([&] { return watcher.exposedAt.has_value() || exitStatus.has_value(); });
    qApp->removeEventFilter(&watcher);
    if (!watcher.exposedAt) {
        std::fprintf(stderr, "The library window never showed\n");
        return std::nullopt;
    }
    delegate.applicationShouldTerminate();
    waitFor([&] { return exitStatus.has_value(); });
    return *exitStatus == 0 ? watcher.exposedAt : std::nullopt;
}

double medianMilliseconds(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    // The figures are the output: the model's complaints about the generated feeds are not.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg || type == QtCriticalMsg) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        }
    });
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir directory;
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", directory.filePath(QStringLiteral("config")).toUtf8());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QApplication::setQuitOnLastWindowClosed(false);
    const int feeds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int itemsPerFeed = argc > 2 ? QByteArray(argv[2]).toInt() : 5000;
    {
        NVLLibraryManager manager;
        std::optional<Result<NVLLibrary*>> loaded;
        manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { loaded = result; });
        waitFor([&] { return loaded.has_value(); });
        if (!*loaded || !populateLibrary(manager, feeds, itemsPerFeed) || !closeLibrary(manager)) {
            std::fprintf(stderr, "Cannot create the library\n");
            return 1;
        }
    }
    std::printf("library: %d feeds x %d items\n", feeds, itemsPerFeed);
    QList<qint64> loads;
    QList<qint64> windows;
    for (int run = 0; run < Repetitions; ++run) {
        const std::optional<qint64> load = measureLoad();
        const std::optional<qint64> window = measureWindowOpen();
        if (!load || !window) {
            return 1;
        }
        loads.append(*load);
        windows.append(*window);
        std::printf("run %d: load %.1f ms, window open %.1f ms\n", run + 1, *load / 1e6, *window / 1e6);
        std::fflush(stdout);
    }
    const double load = medianMilliseconds(loads);
    const double window = medianMilliseconds(windows);
    std::printf("load %.1f ms, window open %.1f ms\n", load, window);
    std::printf("ratio window-open %.2f\n", window / load);
    return 0;
}
