/*
 * Sorts the URLs of a drag into usable local files and picks the colours of the drop highlight.
 * Both drag readers accept a null pointer and look only at the URL list.
 */
#include "itemeditorcore/EnclosureDrops.h"

#include "platform/foundation/FileUtilities.h"

#include <QMimeData>

namespace EnclosureDrops {

QList<QUrl> fileURLs(const QMimeData* data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

std::optional<QUrl> singleFileURL(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // The count covers all URLs, so a file dragged together with a web address is refused too.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first();
}

bool canUploadEnclosureFile(const QUrl& fileURL)
{
    return bool(nvl::FileUtilities::regularFileForURL(fileURL));
}

Highlight highlight(const QColor& focusColour, bool darkAppearance)
{
    Highlight result;
    result.border = focusColour;
    result.fill = darkAppearance ? QColor(255, 255, 255) : QColor(0, 0, 0);
    result.fill.setAlphaF(0.15f);
    return result;
}

bool isDarkAppearance(const QColor& windowColour)
{
    // This is HSL lightness: a grey of 127 (about 0.498) is dark, 128 (about 0.502) is light.
    return windowColour.lightnessF() < 0.5;
}

} // namespace EnclosureDrops
