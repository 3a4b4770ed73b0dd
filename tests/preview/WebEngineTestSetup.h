#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <functional>

#include <unistd.h>

// What a test process that starts the web engine sets before its application exists: the sandbox
// off only when it runs as root (Chromium ends the process otherwise), no GPU, Qt Quick's software
// backend (offscreen has no GL), private cache and runtime folders, the engine's start-up dump
// quiet, and the shared GL contexts the engine asks for.
inline void useWebEngineTestSettings(const QTemporaryDir& folder)
{
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("XDG_CACHE_HOME", folder.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", folder.filePath(QStringLiteral("runtime")).toUtf8());
    QDir(folder.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// Polls the widget's picture every 20 ms until it is not one flat colour and has stayed the same
// for five polls (a picture taken when the page reports its load is still white), for at most
// timeout ms; ready (when given) must hold as well. Answers the last picture, null on time-out.
inline QImage stablePicture(QWidget* widget, const std::function<bool()>& ready = {}, int timeout = 10000)
{
    QImage last;
    int same = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout) {
        QTest::qWait(20);
        if (ready && !ready()) {
            same = 0;
            continue;
        }
        const QImage picture = widget->grab().toImage();
        bool flat = true;
        for (int y = 0; y < picture.height() && flat; y += 5) {
            for (int x = 0; x < picture.width() && flat; x += 5) {
                flat = picture.pixel(x, y) == picture.pixel(0, 0);
            }
        }
        if (!flat && picture == last) {
            if (++same >= 5) {
                return picture;
            }
        } else {
            same = 0;
        }
        last = picture;
    }
    return {};
}
