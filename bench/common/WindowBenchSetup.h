#pragma once

#include "itemeditor/NVLItemWindowManager.h"
#include "library/NVLLibraryManager.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

// What the window benchmarks share: a quiet, offscreen (unless a display is set) application over a
// temporary container, a library made once and loaded again, and the waiting and medians.
namespace WindowBenchSetup {

// Before the QApplication: only fatal and critical messages print (the figures are the output),
// the platform is offscreen without a display, and the container and settings live in the folder.
inline void prepareEnvironment(const QTemporaryDir& directory)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg || type == QtCriticalMsg) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        }
    });
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", directory.filePath(QStringLiteral("config")).toUtf8());
}

// After it: the names the defaults and the container go by.
inline void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    QApplication::setQuitOnLastWindowClosed(false);
}

inline void waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// Until the event loop has nothing left to do.
inline void idle()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    waitFor([&] { return ran; });
    QCoreApplication::processEvents();
}

inline double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return double(values.at(values.size() / 2));
}

// A new library filled by populate and saved and closed; false (with a message) when that fails.
inline bool createLibrary(const std::function<bool(NVLLibraryManager&)>& populate)
{
    NVLLibraryManager populating;
    std::optional<nvl::Result<NVLLibrary*>> made;
    populating.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) { made = result; });
    waitFor([&] { return made.has_value(); });
    std::optional<bool> closed;
    if (*made && populate(populating)) {
        populating.saveAndCloseLibraryWithCompletionHandler(
            [&](const nvl::Result<void>& result) { closed = bool(result); });
        waitFor([&] { return closed.has_value(); });
    }
    if (!closed || !*closed) {
        std::fprintf(stderr, "Cannot create the library\n");
        return false;
    }
    return true;
}

// Loads the library into manager; false (with a message) when that fails.
inline bool loadLibrary(NVLLibraryManager& manager)
{
    std::optional<nvl::Result<NVLLibrary*>> loaded;
    manager.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) { loaded = result; });
    waitFor([&] { return loaded.has_value(); });
    if (!*loaded) {
        std::fprintf(stderr, "Cannot load the library\n");
        return false;
    }
    return true;
}

// Closes every item window without its questions: the figures are about what the windows do.
inline void closeAll(NVLItemWindowManager& windows)
{
    const QList<NVLItemWindowController*> open = windows.windowControllers();
    for (NVLItemWindowController* controller : open) {
        controller->closeWithoutAsking();
    }
    waitFor([&] { return windows.numberOfWindows() == 0; });
    QCoreApplication::processEvents();
}

} // namespace WindowBenchSetup
