#include "itemeditor/EnclosureDownload.h"

#include "itemeditor/NVLDownloadFileController.h"

namespace EnclosureDownload {

bool isAvailable()
{
    return true;
}

void show(QWidget* window, nvl::OperationQueue& queue, const QUrl& url, const QString& suggestedName,
          std::function<void(const QUrl&)> saved)
{
    // One sheet per download; it deletes itself once it has ended.
    auto* sheet = new NVLDownloadFileController(queue, window);
    sheet->showSheetOnWindow(window, url, suggestedName, [sheet, saved = std::move(saved)](int code) {
        if (code == NVLDownloadFileController::Saved && saved) {
            saved(sheet->downloadedFileURL());
        }
    });
}

} // namespace EnclosureDownload
