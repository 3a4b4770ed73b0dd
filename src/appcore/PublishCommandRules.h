#pragma once

#include <QString>
#include <QUrl>

// What the library window's Publish, Subscribe and Submit commands decide before they show
// anything: whether a podcast's first publish offers directory submission, and which addresses
// Subscribe and Submit may open.
namespace PublishCommandRules {

// A podcast never published before offers submission once its first publish succeeded.
bool offersFirstPublishPrompt(bool usesPodcastsExtension, bool hasDateLastPublished);

// The address Subscribe opens: the source address for a feed, with the scheme "podcast" for a
// podcast; only http and https sources qualify (an empty URL otherwise, which disables the command).
QUrl subscribeURL(const QUrl& sourceURL, bool usesPodcastsExtension);
// The address Submit opens: Podcasts Connect's new-feed page with the source address as the
// "submitfeed" query item; empty unless the source is http or https.
QUrl submitURL(const QUrl& sourceURL);
// The Podcasts Connect page for adding a new feed, without a query.
QUrl podcastsConnectNewFeedURL();
bool isPublicWebAddress(const QUrl& url);

} // namespace PublishCommandRules
