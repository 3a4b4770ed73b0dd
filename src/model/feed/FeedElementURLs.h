#pragma once

#include <QString>
#include <QUrl>

// URLs of feed elements. Text is read as browsers read it: white space around it and line breaks
// and tabs within it are dropped, and what must be percent-encoded (a blank, a quote, a bracket, a
// lone "%", a letter outside ASCII) is encoded. Text that cannot become a URL at all (a blank in
// the host name) makes no URL, and is logged. A URL is written back in its encoded form.
namespace FeedElementURLs {

QUrl urlWithString(const QString& text);

// A page to open from a downloaded feed (an item's or the channel's link, comments, a source):
// never a javascript:, vbscript: or data: URL, which would run or show what the feed says.
QUrl linkWithString(const QString& text);

// An enclosure's media address from a downloaded feed: never a local file (one enters an enclosure
// only when the user picks it) nor a script URL.
QUrl enclosureURLWithString(const QString& text);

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
