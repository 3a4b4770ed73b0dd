#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// What the image sheet reads from the bytes of a picture on the web: its pixel size, as soon as
// the first bytes tell it, and the errors when they never do.
namespace ImageDimensions {

inline const QString ErrorDomain = QStringLiteral("NVLHTMLImageWindowErrorDomain");
constexpr int HTTPStatusError = 10001;
constexpr int ImageDataError = 10002;
// Past this many bytes without a size the picture is given up.
constexpr qint64 MaximumImageSize = 16 * 1024 * 1024;

// The size once the bytes received so far name it; none while they do not (yet).
std::optional<QSize> sizeFromPartialData(const QByteArray& data);
// The size from all bytes of the answer: error 10002 "The data could not be read." for no bytes,
// "The data is not a valid image." for bytes that are no picture.
nvl::Result<QSize> sizeFromData(const QByteArray& data);
// Error 10001 for an answer of 400 and above with the status's reason phrase; none below.
std::optional<nvl::Error> errorForStatus(int status, const QString& reasonPhrase);

} // namespace ImageDimensions
