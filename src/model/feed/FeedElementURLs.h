#pragma once

#include <QString>
#include <QUrl>

// URLs of feed elements are taken as written: text that is no valid URL as it stands (blanks, line
// breaks) makes no URL rather than a repaired one, and a URL is written back in its encoded form.
namespace FeedElementURLs {

inline QUrl urlWithString(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// Whether a source address taken from a document may be kept: only http and https with a host, so
// that a later reload never reads a local file or anything else because a document said so.
inline bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) && !url.host().isEmpty();
}

inline QString absoluteString(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

} // namespace FeedElementURLs
