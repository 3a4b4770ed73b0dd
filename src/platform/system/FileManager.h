#pragma once

#include <QString>

// Shows a folder's contents in the desktop's file manager: org.freedesktop.FileManager1's
// ShowFolders on the session bus, else the folder opened with xdg-open. (FileManagerReveal shows
// files selected in their folders.)
namespace nvl::FileManager {

// False when neither could be asked.
bool showFolder(const QString& path);

} // namespace nvl::FileManager
