/*
 * Decides from a feed's address and state what the commands may offer or open. subscribeURL() and
 * submitURL() both check the source with isPublicWebAddress() first and return an empty URL when
 * it fails; submitURL() then adds its query to the page address from podcastsConnectNewFeedURL().
 */
#include "appcore/PublishCommandRules.h"

#include <QUrlQuery>

namespace PublishCommandRules {

namespace {

// Where Apple Podcasts takes new shows.
const QString PodcastsConnectAddress = QStringLiteral("https://podcastsconnect.apple.com");

} // namespace

bool offersFirstPublishPrompt(bool usesPodcastsExtension, bool hasDateLastPublished)
{
    return usesPodcastsExtension && !hasDateLastPublished;
}

bool isPublicWebAddress(const QUrl& url)
{
    // Judges the form of the address alone; no host is looked up or contacted.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

QUrl subscribeURL(const QUrl& sourceURL, bool usesPodcastsExtension)
{
    if (!isPublicWebAddress(sourceURL)) {
        return {};
    }
    QUrl url = sourceURL;
    if (usesPodcastsExtension) {
        url.setScheme(QStringLiteral("podcast"));
    }
    return url;
}

QUrl podcastsConnectNewFeedURL()
{
    QUrl url(PodcastsConnectAddress);
    url.setPath(QStringLiteral("/my-podcasts/new-feed"));
    return url;
}

QUrl submitURL(const QUrl& sourceURL)
{
    if (!isPublicWebAddress(sourceURL)) {
        return {};
    }
    QUrl url = podcastsConnectNewFeedURL();
    QUrlQuery query;
    // The item's value is the address as it stands; QUrlQuery encodes its delimiters.
    QString value = sourceURL.toString(QUrl::FullyEncoded);
    // The percent sign has to go first, or it would also change the "%26" and "%2B" put in after
    // it. "a%20b&c" becomes "a%2520b%26c", which one decoding turns back into the original text.
    value.replace(u'%', QStringLiteral("%25"))
        .replace(u'&', QStringLiteral("%26"))
        .replace(u'+', QStringLiteral("%2B"));
    query.addQueryItem(QStringLiteral("submitfeed"), value);
    url.setQuery(query);
    return url;
}

} // namespace PublishCommandRules
