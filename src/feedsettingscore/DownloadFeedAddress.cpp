/*
 * Picks an address from clipboard data, recognises directory pages by their URL and stores such an
 * address on a feed. prefilledURL() tries the URL list, then the text, and puts either result
 * through the same scheme and host checks.
 */
#include "feedsettingscore/DownloadFeedAddress.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"

#include <QMimeData>

namespace DownloadFeedAddress {

QUrl prefilledURL(const QMimeData& mimeData, FeedSchemes feedSchemes)
{
    QString text;
    if (mimeData.hasUrls() && !mimeData.urls().isEmpty()) {
        text = mimeData.urls().constFirst().toString(QUrl::FullyEncoded);
    }
    // An ftp URL object has already filled the variable, so the clipboard's text is not tried
    // after it.
    if (text.isEmpty() && mimeData.hasText()) {
        text = mimeData.text().trimmed();
        if (text.startsWith(QLatin1String("www."))) {
            text = QStringLiteral("http://%1").arg(text);
        }
        QUrl components(text, QUrl::StrictMode);
        if (components.isValid()) {
            const QString scheme = components.scheme();
            if (feedSchemes == FeedSchemes::ReadAsHTTP &&
                (scheme == QLatin1String("feed") || scheme == QLatin1String("pcast") ||
                 scheme == QLatin1String("itpc"))) {
                components.setScheme(QStringLiteral("http"));
            }
            text = components.toString(QUrl::FullyEncoded);
        }
    }
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://"))) {
        return {};
    }
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

bool isApplePodcastsPageURL(const QUrl& url)
{
    if (url.host() != ApplePodcastsWebHost) {
        return false;
    }
    // Whole components are compared: /us/podcast/x matches, /us/podcasts/x does not.
    return url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(QLatin1String("podcast"));
}

void keepDirectoryAddress(NVLFeed* feed, const QUrl& url)
{
    if (NVLFeedSettings* settings = feed ? feed->settings() : nullptr) {
        settings->setSourceURL(url);
    }
}

} // namespace DownloadFeedAddress
