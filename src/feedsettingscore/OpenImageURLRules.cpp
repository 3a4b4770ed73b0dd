/*
 * Decides what is asked and told when an image is given by address: which clipboard address to
 * offer, whether an address may be fetched, and the texts that state the artwork rules. The offer
 * puts plain text through a stricter test before the shared download rule builds the URL, while
 * the fetch test stands alone.
 */
#include "feedsettingscore/OpenImageURLRules.h"

#include "feedsettingscore/DownloadFeedAddress.h"
#include "model/extensions/NVLPodcastAttributes.h"

#include <QCoreApplication>
#include <QMimeData>

namespace OpenImageURLRules {

QUrl prefilledURL(const QMimeData& mimeData)
{
    // The download sheet's rule, but a text is taken only as written: its own "http://" or
    // "https://" in lower case (the shared rule reads the scheme without regard to case).
    if (!mimeData.hasUrls() || mimeData.urls().isEmpty()) {
        const QString text = mimeData.text().trimmed();
        if (!text.startsWith(QLatin1String("www.")) && !text.startsWith(QLatin1String("http://")) &&
            !text.startsWith(QLatin1String("https://"))) {
            return {};
        }
    }
    return DownloadFeedAddress::prefilledURL(mimeData, DownloadFeedAddress::FeedSchemes::Refused);
}

bool isFetchableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QString podcastImageInfo()
{
    // The limits are filled in after translation, so a translation must keep both %1 and %2.
    return QCoreApplication::translate("Localizable", "Artwork must be between %1 and %2 pixels square, 72 dpi, in "
                                                      "JPEG or PNG format, and in the RGB colorspace.")
        .arg(NVLPodcastAttributes::MinimumImageSide)
        .arg(NVLPodcastAttributes::MaximumImageSide);
}

QString feedImageInfo(bool usingApplePodcasts)
{
    const QString rule = QCoreApplication::translate(
        "Localizable",
        "Image must be no larger than 144 pixels wide and 400 pixels high, and in JPEG, PNG or GIF format.");
    if (!usingApplePodcasts) {
        return rule;
    }
    const QString note = QCoreApplication::translate(
        "Localizable",
        "For Apple Podcasts, you do not need to use this image — see the Apple Podcasts section instead.");
    // Both arguments go into one arg() call, so a percent sequence inside the translated rule is
    // not taken for a placeholder.
    return QStringLiteral("%1 %2").arg(rule, note);
}

} // namespace OpenImageURLRules
