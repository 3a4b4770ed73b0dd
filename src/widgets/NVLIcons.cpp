#include "widgets/NVLIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>
#include <QSvgRenderer>

// The application's resources live in its static library: registered before the first icon.
static void initResources()
{
    Q_INIT_RESOURCE(NivoloApp);
}

namespace NVLIcons {

namespace {

void initialize()
{
    static const bool done = [] {
        initResources();
        // Platform plugins without a desktop theme (offscreen, a bare X server) search only the
        // resources; the freedesktop icon folders are the data folders' "icons". No theme is forced:
        // without the desktop's own, our pictures are drawn in the palette's colours.
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
            if (const QString icons = folder + QStringLiteral("/icons"); !paths.contains(icons)) {
                paths.append(icons);
            }
        }
        QIcon::setThemeSearchPaths(paths);
        return true;
    }();
    Q_UNUSED(done);
}

bool hasDesktopTheme()
{
    const QString theme = QIcon::themeName();
    return !theme.isEmpty() && theme != QLatin1String("hicolor");
}

// Our picture, drawn in the palette's text colour (and its disabled one), at the toolbar's and the
// menus' sizes: one-colour pictures stay legible on light and dark palettes alike.
QIcon recoloured(const QString& path, const QPalette& palette)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray source = file.readAll();
    QIcon icon;
    const std::pair<QIcon::Mode, QColor> modes[] = {
        {QIcon::Normal, palette.color(QPalette::Active, QPalette::WindowText)},
        {QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::WindowText)},
        {QIcon::Selected, palette.color(QPalette::Active, QPalette::HighlightedText)},
    };
    for (const auto& [mode, color] : modes) {
        QByteArray data = source;
        data.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(data);
        if (!renderer.isValid()) {
            return {};
        }
        for (const int size : {16, 22, 24, 32, 48}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            renderer.render(&painter, QRectF(0, 0, size, size));
            painter.end();
            icon.addPixmap(pixmap, mode);
        }
    }
    return icon;
}

} // namespace

QIcon icon(const QString& themeName)
{
    initialize();
    // The desktop's theme first: it is drawn for the desktop's palette.
    if (hasDesktopTheme()) {
        if (QIcon themed = QIcon::fromTheme(themeName); !themed.isNull()) {
            return themed;
        }
    }
    const QString bundled = QStringLiteral(":/icons/%1.svg").arg(themeName);
    if (QFile::exists(bundled)) {
        return recoloured(bundled, QGuiApplication::palette());
    }
    return QIcon::fromTheme(themeName);
}

QIcon itemErrorStatus()
{
    initialize();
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
