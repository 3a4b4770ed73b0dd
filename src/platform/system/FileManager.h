#pragma once

#include <QString>

// Shows a folder in the desktop's file manager: org.freedesktop.FileManager1's ShowFolders on the
// session bus, else the folder opened with xdg-open.
namespace nvl::FileManager {

// False when neither could be asked.
bool showFolder(const QString& path);

} // namespace nvl::FileManager
