#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace nvl {
class OperationQueue;
}

// The one place where the enclosure editors reach the download sheet: it downloads a web
// enclosure into a file the user chooses and hands that file back.
namespace EnclosureDownload {

// Whether the sheet can be shown (the Download commands are disabled otherwise).
bool isAvailable();
// Shows the sheet over the window for the address, suggesting the file name, downloading on the
// queue; saved gets the file once it is in place. Nothing is handed back after a cancel or a failure.
void show(QWidget* window, nvl::OperationQueue& queue, const QUrl& url, const QString& suggestedName,
          std::function<void(const QUrl&)> saved);

} // namespace EnclosureDownload
