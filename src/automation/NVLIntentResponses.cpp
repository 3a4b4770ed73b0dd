/*
 * Builds the responses whose code comes with details, and names the kinds of a resolution result.
 * Each factory constructs the response with its class's own code, stores the text or feed under a
 * property key, and returns it by value, ready for a handler's completion. The keys are plain
 * strings, so a misspelt one compiles and merely leaves the value under another name.
 */
#include "automation/NVLIntentResponses.h"

NVLAddNewItemToFeedIntentResponse
NVLAddNewItemToFeedIntentResponse::invalidEnclosureFileIntentResponseWithEnclosureErrorString(const QString& text)
{
    NVLAddNewItemToFeedIntentResponse response(InvalidEnclosureFile);
    response.setValue(QStringLiteral("enclosureErrorString"), text);
    return response;
}

NVLSetPropertiesOnItemIntentResponse
NVLSetPropertiesOnItemIntentResponse::invalidEnclosureFileIntentResponseWithEnclosureErrorString(const QString& text)
{
    NVLSetPropertiesOnItemIntentResponse response(InvalidEnclosureFile);
    response.setValue(QStringLiteral("enclosureErrorString"), text);
    return response;
}

NVLSetPodcastPropertiesOnItemIntentResponse
NVLSetPodcastPropertiesOnItemIntentResponse::invalidArtworkIntentResponseWithImageErrorString(const QString& text)
{
    NVLSetPodcastPropertiesOnItemIntentResponse response(InvalidArtwork);
    response.setValue(QStringLiteral("imageErrorString"), text);
    return response;
}

NVLExportFeedIntentResponse NVLExportFeedIntentResponse::exportFailedIntentResponseWithExportError(const QString& text)
{
    NVLExportFeedIntentResponse response(ExportFailed);
    response.setValue(QStringLiteral("exportError"), text);
    return response;
}

NVLPublishFeedIntentResponse
NVLPublishFeedIntentResponse::alreadyBeingPublishedIntentResponseWithFeed(const NVLIntentsFeed& feed)
{
    NVLPublishFeedIntentResponse response(AlreadyBeingPublished);
    response.setFeed(feed);
    return response;
}

NVLPublishFeedIntentResponse
NVLPublishFeedIntentResponse::publishingNotSetUpIntentResponseWithFeed(const NVLIntentsFeed& feed)
{
    NVLPublishFeedIntentResponse response(PublishingNotSetUp);
    response.setFeed(feed);
    return response;
}

NVLPublishFeedIntentResponse
NVLPublishFeedIntentResponse::failedToValidateIntentResponseWithFeed(const NVLIntentsFeed& feed)
{
    NVLPublishFeedIntentResponse response(FailedToValidate);
    response.setFeed(feed);
    return response;
}

// The one publishing answer here with two properties: the feed tells which publication failed and
// publishingError why. The other three factories carry the feed alone.
NVLPublishFeedIntentResponse
NVLPublishFeedIntentResponse::publishingFailedIntentResponseWithFeed(const NVLIntentsFeed& feed,
                                                                     const QString& publishingError)
{
    NVLPublishFeedIntentResponse response(PublishingFailed);
    response.setFeed(feed);
    response.setValue(QStringLiteral("publishingError"), publishingError);
    return response;
}

NVLReloadFeedIntentResponse NVLReloadFeedIntentResponse::cannotReloadIntentResponseWithReloadError(const QString& text)
{
    NVLReloadFeedIntentResponse response(CannotReload);
    response.setValue(QStringLiteral("reloadError"), text);
    return response;
}

// The names are fixed strings rather than derived from the enumerators, so renaming a Kind leaves
// them unchanged.
QString NVLResolutionResult::kindName() const
{
    // Without a default label, a compiler that checks enum switches can point out a Kind added
    // without a name.
    switch (m_kind) {
    case Kind::Success:
        return QStringLiteral("success");
    case Kind::NeedsValue:
        return QStringLiteral("needsValue");
    case Kind::NotRequired:
        return QStringLiteral("notRequired");
    case Kind::Unsupported:
        return QStringLiteral("unsupported");
    case Kind::Disambiguation:
        return QStringLiteral("disambiguation");
    case Kind::ConfirmationRequired:
        return QStringLiteral("confirmationRequired");
    }
    // Reached just for a value outside the enumeration; the result is then a null string.
    return {};
}
