#pragma once

#include <QString>
#include <QUrl>

// Enclosure URLs routed through download-measurement services. PodTrac's form puts the media URL,
// without its scheme, into a path on its own host; the generic form simply puts the user's
// redirect URL in front. The library keeps the plain media URL; the prefixes are added when a feed
// is written and removed when one is read. Every function answers a new URL, the receiver itself
// when there is nothing to do, or an empty URL when the result is no valid URL.
namespace URLExtensions {

// The host put in front of media URLs, and a second host of the same service that is only
// recognised and removed.
inline const QString PodTracRedirectHost = QStringLiteral("dts.podtrac.com");
inline const QString PodTracSecondHost = QStringLiteral("www.podtrac.com");

// The extension of the last path component ("mp3" for /show/ep1.mp3), empty when it has none.
QString pathExtension(const QString& path);
QString pathExtension(const QUrl& url);

// Whether the host is exactly one of the two PodTrac hosts.
bool isPodTracURL(const QUrl& url);
QUrl URLWithPodTracRedirect(const QUrl& url);
QUrl URLWithoutPodTracRedirect(const QUrl& url);

// Already prefixed (compared case-insensitively) answers url. Without includeScheme the media URL
// follows the prefix without its "scheme://".
QUrl URLWithRedirectURL(const QUrl& url, const QUrl& redirectURL, bool includeScheme);
// Not prefixed (compared case-sensitively) answers url. A remainder without a scheme of its own
// takes the redirect URL's scheme.
QUrl URLWithoutRedirectURL(const QUrl& url, const QUrl& redirectURL);

} // namespace URLExtensions
