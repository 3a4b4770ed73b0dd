/*
 * Turns an uploaded file into the HTML that refers to it, either as finished text or as a tag
 * object for the description's editor. Both ways encode the published address fully, so a space in
 * it becomes %20, and both let isImageFile() choose between an image and a link. Only the text
 * form checks that there is an address.
 */
#include "itemeditorcore/UploadTag.h"

#include "platform/xml/XMLElement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

namespace UploadTag {

// The default matching of QMimeDatabase may look into the file as well as at its name, so the
// local file should still be there. The inherits() tests also accept types derived from PNG or
// JPEG whose own name does not begin with "image/".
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
        // completeBaseName() drops just the last suffix: "beach.final.png" gives the alt text
        // "beach.final".
        image.setAttribute(QStringLiteral("alt"), QFileInfo(upload.fileURL.path()).completeBaseName());
        return image.XMLString(nvl::XMLOutputOption::CompactEmptyElements);
    }
    nvl::XMLElement link = nvl::XMLElement::create(QStringLiteral("a"), upload.serverFilename);
    link.setAttribute(QStringLiteral("href"), address);
    return link.XMLString();
}

// Expects an upload that has a published address. Outside Rich Text the link's text is escaped
// here, so "A & B.pdf" becomes "A &amp; B.pdf"; escaping it in Rich Text too would show the entity
// to the reader.
NVLHTMLTag tagToInsert(const Upload& upload, NVLItemEditingMode mode)
{
    const QString address = upload.publishedURL.toString(QUrl::FullyEncoded);
    if (isImageFile(upload.fileURL)) {
        // Attribute values are escaped by whoever writes the tag, in every mode.
        NVLHTMLTag image = NVLHTMLTag::tagWithName(QStringLiteral("img"), true);
        image.setAttributes({{QStringLiteral("src"), address},
                             {QStringLiteral("alt"), QFileInfo(upload.fileURL.path()).completeBaseName()}});
        // The order is set explicitly so that src is written before alt.
        image.setAttributeOrder({QStringLiteral("src"), QStringLiteral("alt")});
        return image;
    }
    NVLHTMLTag link = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
    link.setAttribute(QStringLiteral("href"), address);
    // A name such as "Notes_<draft>.pdf" must stay text.
    link.setValue(mode == NVLItemEditingMode::RichText ? upload.serverFilename : upload.serverFilename.toHtmlEscaped());
    return link;
}

} // namespace UploadTag
