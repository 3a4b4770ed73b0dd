#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

namespace nvl {
class UserDefaults;
} // namespace nvl

// The file dialog in which the person chooses a picture for a feed image or podcast artwork:
// window-modal over the window, the artwork rules under the file list (the dialog owns the
// accessory), only the given picture types, starting in the folder given or else the one it was
// left in last time (kept under the panel's name in `defaults`). The completion gets the chosen file, or an
// empty URL after Cancel.
namespace NVLImageOpenPanel {

inline const QString Identifier = QStringLiteral("NVLImageOpenSavePanel");

QFileDialog* show(nvl::UserDefaults& defaults, QWidget* window, QWidget* accessory, const QStringList& mimeTypes,
                  const QUrl& startFolder, std::function<void(const QUrl& chosen)> completion);

} // namespace NVLImageOpenPanel
