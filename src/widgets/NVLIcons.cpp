#include "widgets/NVLIcons.h"

#include <QFile>
#include <QPainter>
#include <QStandardPaths>

// The application's resources live in its static library: registered before the first icon.
static void initResources()
{
    Q_INIT_RESOURCE(NivoloApp);
}

namespace NVLIcons {

namespace {

void useFallbackTheme()
{
    static const bool done = [] {
        initResources();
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
    // The symbolic variants keep the toolbar's icons of one style.
    if (QIcon symbolic = QIcon::fromTheme(themeName + QStringLiteral("-symbolic")); !symbolic.isNull()) {
        return symbolic;
    }
    if (QIcon themed = QIcon::fromTheme(themeName); !themed.isNull()) {
        return themed;
    }
    return QFile::exists(bundled) ? QIcon(bundled) : QIcon();
}

QIcon itemErrorStatus()
{
    useFallbackTheme();
    return QIcon(QStringLiteral(":/icons/item-error-status.svg"));
}

QIcon withErrorBadge(const QIcon& base)
{
    const QIcon badge = itemErrorStatus();
    QIcon badged;
    for (const int size : {16, 22, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        base.paint(&painter, QRect(0, 0, size, size));
        const int badgeSize = size * 5 / 8;
        badge.paint(&painter, QRect(size - badgeSize, size - badgeSize, badgeSize, badgeSize));
        painter.end();
        badged.addPixmap(pixmap);
    }
    return badged;
}

} // namespace NVLIcons
