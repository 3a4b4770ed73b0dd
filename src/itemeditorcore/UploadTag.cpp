#include "itemeditorcore/UploadTag.h"

#include "platform/xml/XMLElement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace UploadTag {

bool isImageFile(const QUrl& fileURL)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileURL.toLocalFile());
    return type.name().startsWith(QLatin1StringView("image/")) || type.inherits(QStringLiteral("image/png")) ||
           type.inherits(QStringLiteral("image/jpeg"));
}

nvl::Result<QString> tagForFileUpload(const Upload& upload)
{
    const QString address = upload.publishedURL.toString(QUrl::FullyEncoded);
    if (upload.publishedURL.isEmpty() || address.isEmpty()) {
        return nvl::Unexpected(nvl::Error(
            QStringLiteral("com.corvantine.Nivolo.ErrorDomain"), 0,
            QCoreApplication::translate("UploadTag",
                                        "The file was uploaded, but its server has no web address, so there is no "
                                        "address to link to. Set the server's web address in the feed's publishing "
                                        "settings.")));
    }
    if (isImageFile(upload.fileURL)) {
        nvl::XMLElement image = nvl::XMLElement::create(QStringLiteral("img"));
        image.setAttribute(QStringLiteral("src"), address);
        image.setAttribute(QStringLiteral("alt"), QFileInfo(upload.fileURL.path()).completeBaseName());
        return image.XMLString(nvl::XMLOutputOption::CompactEmptyElements);
    }
    nvl::XMLElement link = nvl::XMLElement::create(QStringLiteral("a"), upload.serverFilename);
    link.setAttribute(QStringLiteral("href"), address);
    return link.XMLString();
}

} // namespace UploadTag
