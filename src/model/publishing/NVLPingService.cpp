/*
 * Builds the XML-RPC request for a ping from the feed's channel and settings, and fills in the
 * method name when there is none.
 */
#include "model/publishing/NVLPingService.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"

#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLElement.h"

nvl::Result<QByteArray> NVLPingService::xmlDataToSend() const
{
    // Whatever cannot be found stays empty but is still sent, because the receiver tells
    // parameters apart by position.
    QString title;
    QString link;
    QString sourceURL;
    if (const NVLFeedPublishingSettings* settings = feedPublishingSettings(); settings && settings->feed()) {
        const NVLFeed* feed = settings->feed();
        if (const NVLFeedChannelAttributes* channel = feed->channel()) {
            title = channel->title();
            link = channel->link().toString(QUrl::FullyEncoded);
        }
        if (const NVLFeedSettings* feedSettings = feed->settings()) {
            sourceURL = feedSettings->sourceURL().toString(QUrl::FullyEncoded);
        }
        if (sourceURL.isEmpty()) {
            // A feed that does not keep its address still has the one it is published at.
            sourceURL = settings->feedURL().toString(QUrl::FullyEncoded);
        }
    }
    // The same default as in validateMethod, so a service that was never validated still sends a
    // usable call.
    const QString methodName = method().isEmpty() ? DefaultMethod : method();
    // Only the ending counts, and its case: "weblogUpdates.extendedPing" sends four parameters,
    // "weblogUpdates.ping" two.
    const QStringList parameters = methodName.endsWith(QLatin1String("extendedPing"))
                                       ? QStringList{title, link, link, sourceURL}
                                       : QStringList{title, sourceURL};
    nvl::XMLElement root = nvl::XMLElement::create(QStringLiteral("methodCall"));
    root.addChildElement(QStringLiteral("methodName"), methodName);
    nvl::XMLElement params = root.addChildElement(QStringLiteral("params"));
    for (const QString& parameter : parameters) {
        // The text sits directly in the value element, which XML-RPC reads as a string.
        params.addChildElement(QStringLiteral("param")).addChildElement(QStringLiteral("value"), parameter);
    }
    nvl::XMLDocument document = nvl::XMLDocument::create(root);
    document.setVersion(QStringLiteral("1.0"));
    document.setCharacterEncoding(QStringLiteral("utf-8"));
    return document.XMLData();
}

nvl::Result<void> NVLPingService::validateMethod(QVariant& value) const
{
    // A null variant converts to an empty string, so it too is replaced, in the caller's own
    // value.
    if (value.toString().isEmpty()) {
        value = DefaultMethod;
    }
    return nvl::ok();
}
