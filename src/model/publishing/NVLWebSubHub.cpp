/*
 * Builds the form body that announces a publish to a hub; without publishing settings "hub.url"
 * stays in it with an empty value.
 */
#include "model/publishing/NVLWebSubHub.h"

#include "model/publishing/NVLFeedPublishingSettings.h"

namespace {

void appendParameter(QByteArray& body, const QString& name, const QString& value)
{
    if (!body.isEmpty()) {
        body += '&';
    }
    body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
}

} // namespace

QByteArray NVLWebSubHub::postData() const
{
    const NVLFeedPublishingSettings* settings = feedPublishingSettings();
    QByteArray body;
    appendParameter(body, QStringLiteral("hub.mode"), QStringLiteral("publish"));
    // The URL's own escapes are encoded again, "%20" to "%2520", so decoding the form restores the
    // encoded URL.
    appendParameter(body, QStringLiteral("hub.url"),
                    settings ? settings->feedURL().toString(QUrl::FullyEncoded) : QString());
    return body;
}
