#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// The one place where the enclosure editors reach the download sheet: it downloads a web
// enclosure into a file the user chooses and hands that file back.
namespace EnclosureDownload {

// Whether the sheet can be shown (the Download commands are disabled otherwise).
bool isAvailable();
// Shows the sheet over the window for the address, suggesting the file name; saved gets the file
// once it is in place. Nothing is handed back after a cancel or a failure.
void show(QWidget* window, const QUrl& url, const QString& suggestedName, std::function<void(const QUrl&)> saved);

} // namespace EnclosureDownload
