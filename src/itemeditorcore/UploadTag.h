#pragma once

#include "editorscore/NVLHTMLTag.h"
#include "itemeditorcore/DescriptionConversion.h"
#include "platform/foundation/Error.h"

#include <QString>
#include <QUrl>

// The tag a description gets for a file uploaded into it: an image as an img element, anything
// else as a link whose text is the file's name on the server.
namespace UploadTag {

struct Upload {
    QUrl fileURL;
    QUrl publishedURL;
    QString serverFilename;
};

// The element's text, its attributes escaped; an upload without a published address (a server
// without a web address) gives an error saying so and nothing to insert.
nvl::Result<QString> tagForFileUpload(const Upload& upload);
// Whether the file is an image by its content type.
bool isImageFile(const QUrl& fileURL);
// The tag the description's editor inserts for an upload with a published address, in the feed's
// editing mode: an image's alt text and a link's text, the file's name, are markup in the source
// editors (escaped here) and text in Rich Text (escaped when the description is written).
NVLHTMLTag tagToInsert(const Upload& upload, NVLItemEditingMode mode);

} // namespace UploadTag
