#pragma once

#include <QIcon>
#include <QString>

// Icons by freedesktop icon-theme name, with the symbolic variant and then our own picture under
// resources/icons/ as fallbacks, so that a desktop without a full theme still shows every icon.
namespace NVLIcons {

QIcon icon(const QString& themeName);
// The badge the view-mode buttons carry when the feed or its items have errors.
QIcon itemErrorStatus();
// The icon with the error badge on its lower right corner.
QIcon withErrorBadge(const QIcon& base);

} // namespace NVLIcons
