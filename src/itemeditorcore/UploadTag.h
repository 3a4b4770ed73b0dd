#pragma once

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

} // namespace UploadTag
