#include "itemeditor/EnclosureDownload.h"

namespace EnclosureDownload {

// The download sheet is not in the item editor yet: the command stays disabled until it is.
bool isAvailable()
{
    return false;
}

void show(QWidget* window, const QUrl& url, const QString& suggestedName, std::function<void(const QUrl&)> saved)
{
    Q_UNUSED(window);
    Q_UNUSED(url);
    Q_UNUSED(suggestedName);
    Q_UNUSED(saved);
}

} // namespace EnclosureDownload
