#include "interchange/ImportFile.h"

#include <QUrl>

namespace nvl::interchange::ImportFile {

QUrl acceptedLink(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return {};
    }
    // Addresses that run code where a reader opens them, and ones that name a file of this
    // computer (meaningless to a feed's readers, and telling of its folders).
    const QString scheme = url.scheme().toLower();
    if (scheme == u"javascript" || scheme == u"vbscript" || scheme == u"data" || scheme == u"file") {
        return {};
    }
    return url;
}

} // namespace nvl::interchange::ImportFile
