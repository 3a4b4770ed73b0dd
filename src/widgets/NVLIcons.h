#pragma once

#include <QIcon>
#include <QString>

// Icons by freedesktop icon-theme name from the desktop's theme, with our own picture under
// resources/icons/ as the fallback, drawn in the application palette's text colour, so that a
// desktop without a theme, light or dark, still shows every icon.
namespace NVLIcons {

QIcon icon(const QString& themeName);
// The badge the view-mode buttons carry when the feed or its items have errors.
QIcon itemErrorStatus();
// The icon with the error badge on its lower right corner.
QIcon withErrorBadge(const QIcon& base);

} // namespace NVLIcons
