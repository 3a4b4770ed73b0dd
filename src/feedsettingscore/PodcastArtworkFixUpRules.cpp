/*
 * Turns an image error into the texts and buttons of an alert. The error's user info steers the
 * explanation: a recovery suggestion moves the description up into the headline, and the
 * recoverable flag adds the buttons. A failed conversion offers no choice.
 */
#include "feedsettingscore/PodcastArtworkFixUpRules.h"

#include "model/extensions/NVLPodcastAttributes.h"

#include <QCoreApplication>

namespace PodcastArtworkFixUpRules {

namespace {

QString translate(const char* text)
{
    return QCoreApplication::translate("PodcastArtworkFixUp", text);
}

} // namespace

bool isRecoverable(const nvl::Error& error)
{
    return error.userInfo().value(NVLPodcastAttributes::ImageErrorIsRecoverableKey).toBool();
}

AlertText explanation(const nvl::Error& error)
{
    AlertText text;
    const QString suggestion = error.userInfo().value(nvl::ErrorKey::LocalizedRecoverySuggestion).toString();
    if (!suggestion.isEmpty()) {
        text.message = error.localizedDescription();
        text.informativeText = suggestion;
    } else {
        text.message = translate("The image cannot be used with Apple Podcasts.");
        text.informativeText = error.localizedDescription();
    }
    if (isRecoverable(error)) {
        // The order is tied to FixImageButton, which is index 0; without the flag the list stays
        // empty.
        text.buttons = {translate("Fix Image"), translate("Cancel")};
    }
    return text;
}

AlertText conversionFailure(const nvl::Error& error)
{
    return {translate("The image could not be converted."), error.localizedDescription(), {}};
}

} // namespace PodcastArtworkFixUpRules
