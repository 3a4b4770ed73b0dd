#pragma once

#include <QString>

#include <functional>

class NVLServer;
class QWidget;

// Choosing a server path inside a File Export server's site folder: the folder panel opens at the
// path's folder over the window and refuses anything outside the site folder; a missing site folder
// is said in an alert instead. The completion gets the chosen folder as a server path.
void chooseServerPathInSiteFolder(NVLServer* server, QWidget* window, const QString& serverPath,
                                  std::function<void(const QString& path)> completion);
