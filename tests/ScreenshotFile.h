#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>

// Saves a picture of the window as NAME.png in the screenshot folder for a reviewer; fails on a
// picture of one flat colour. NIVOLO_SCREENSHOT_DIR is given by the test's CMake target.
inline void saveScreenshot(QWidget& window, const QString& name)
{
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    bool flat = true;
    for (int y = 0; y < picture.height() && flat; y += 3) {
        for (int x = 0; x < picture.width() && flat; x += 3) {
            flat = picture.pixel(x, y) == picture.pixel(0, 0);
        }
    }
    QVERIFY2(!flat, qPrintable(name));
    QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(picture.save(folder.filePath(name + QStringLiteral(".png"))));
}
