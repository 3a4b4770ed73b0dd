#pragma once

#include <QString>
#include <QUrl>

class QMimeData;

// The download sheet's address rules: what the clipboard pre-fills, and which addresses name a
// podcast's page in the Apple Podcasts directory (looked up for the feed's address first).
class NVLFeed;

namespace DownloadFeedAddress {

// The web host of the directory's podcast pages.
inline const QString ApplePodcastsWebHost = QStringLiteral("podcasts.apple.com");

// The clipboard's first URL object; else its text, with "http://" put before a "www." address and
// the feed, pcast and itpc schemes read as http. Only http and https addresses pre-fill (empty
// otherwise): a URL object of another scheme and a text that is no web address leave the field
// as it was. The image address sheet takes the same rule without the feed schemes.
enum class FeedSchemes { ReadAsHTTP, Refused };
QUrl prefilledURL(const QMimeData& mimeData, FeedSchemes feedSchemes = FeedSchemes::ReadAsHTTP);
// The host is exactly the directory's and a path component is "podcast".
bool isApplePodcastsPageURL(const QUrl& url);
// The feed downloaded for an address found in the podcast directory keeps that address as its
// source, whatever its document names.
void keepDirectoryAddress(NVLFeed* feed, const QUrl& url);

} // namespace DownloadFeedAddress
