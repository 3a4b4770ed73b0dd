#pragma once

#include <QString>

#include <functional>

class NVLServer;
class QWidget;

namespace nvl::feedsettings {

// Chooses a folder inside a File Export server's site folder in a folder panel over the window,
// starting at the current server path, and answers the folder relative to the site folder (empty
// for the site folder itself). The panel refuses folders outside it; a missing site folder gives
// the alert "Cannot browse the server path because the site folder does not exist." and no panel.
void chooseFolderInSiteFolder(QWidget* window, NVLServer* server, const QString& currentPath,
                              std::function<void(const QString& serverPath)> chosen);

} // namespace nvl::feedsettings
