#include "itemeditorcore/EnclosureEditing.h"

#include "platform/net/URLError.h"

#include <QFileInfo>

namespace EnclosureEditing {

bool isCancellation(const nvl::Error& error)
{
    return error.is(nvl::ErrorDomain::Cocoa, nvl::CocoaError::UserCancelled) ||
           error.is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled);
}

std::optional<QString> titleAfterProbe(const QString& title, const QUrl& uploadFileURL, const QString& trackName)
{
    if (trackName.isEmpty() || !uploadFileURL.isLocalFile()) {
        return std::nullopt;
    }
    if (title != QFileInfo(uploadFileURL.toLocalFile()).completeBaseName()) {
        return std::nullopt;
    }
    return trackName;
}

qint64 durationFromAttributes(const QVariantMap& attributes)
{
    return qint64(attributes.value(QStringLiteral("duration")).toDouble());
}

QString startFolder(const QString& rememberedFolder)
{
    if (rememberedFolder.isEmpty() || !QFileInfo(rememberedFolder).isDir()) {
        return {};
    }
    return rememberedFolder;
}

bool canCopyOrDownload(const QUrl& enclosureURL)
{
    return !enclosureURL.isEmpty();
}

} // namespace EnclosureEditing
