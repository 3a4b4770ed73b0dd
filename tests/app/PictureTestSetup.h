#pragma once

#include "ApplicationLauncher.h"

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QTemporaryDir>

// What the tests that take pictures for a reviewer share: the run's settings (private folders,
// offscreen, scale 1, UTC) and look (Fusion, DejaVu Sans), and the check that a picture is not
// one flat colour.
namespace PictureTestSetup {

// Before the application exists.
inline void useSettings(const QTemporaryDir& home)
{
    qputenv("HOME", home.path().toUtf8());
    usePrivateFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("TZ", "UTC");
}

// After the application exists.
inline void useLook()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
}

inline bool isFlat(const QImage& picture)
{
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7) {
            if (picture.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

} // namespace PictureTestSetup
