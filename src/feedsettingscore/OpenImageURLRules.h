#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;

// What the image address sheet and the artwork rules text decide, without a display.
namespace OpenImageURLRules {

// The sheet's error domain; an answer of status 400 or above is code 10001.
inline const QString ErrorDomain = QStringLiteral("NVLOpenImageURLErrorDomain");
constexpr int HTTPStatusError = 10001;

// The address the sheet opens with when the caller gave none: the clipboard's first URL object,
// else its text with "http://" before a "www." address; only an address that begins with
// "http://" or "https://" (as written) is taken.
QUrl prefilledURL(const QMimeData& mimeData);
// OK fetches only an http or https address, the scheme compared without regard to case.
bool isFetchableURL(const QUrl& url);

// The rule texts of the accessory: the podcast artwork's, and the feed image's with the Apple
// Podcasts note after one space when the feed uses that extension.
QString podcastImageInfo();
QString feedImageInfo(bool usingApplePodcasts);

} // namespace OpenImageURLRules
