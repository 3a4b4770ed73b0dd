#include "app/NVLIcons.h"

#include <QFile>
#include <QStandardPaths>

namespace NVLIcons {

namespace {

void useFallbackTheme()
{
    static const bool done = [] {
        // Outside a desktop session Qt knows no theme; Adwaita is the one Debian installs with GTK.
        // Platform plugins without a desktop theme (offscreen, a bare X server) search only the
        // resources; the freedesktop icon folders are the data folders' "icons".
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            if (const QString icons = folder + QStringLiteral("/icons"); !paths.contains(icons)) {
                paths.append(icons);
            }
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

QIcon icon(const QString& themeName)
{
    useFallbackTheme();
    const QString bundled = QStringLiteral(":/icons/%1.svg").arg(themeName);
    if (QIcon themed = QIcon::fromTheme(themeName); !themed.isNull()) {
        return themed;
    }
    if (QIcon symbolic = QIcon::fromTheme(themeName + QStringLiteral("-symbolic")); !symbolic.isNull()) {
        return symbolic;
    }
    return QFile::exists(bundled) ? QIcon(bundled) : QIcon();
}

QIcon itemErrorStatus()
{
    return QIcon(QStringLiteral(":/icons/item-error-status.svg"));
}

} // namespace NVLIcons
