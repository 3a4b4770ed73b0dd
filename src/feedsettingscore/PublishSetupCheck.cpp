/*
 * Walks a feed's publishing setup in a fixed order and stops at the first problem, returned as a
 * message with advice on what to do next. The feed's server and the assets' own servers go through
 * one shared check, told apart by the format string that prefixes the message. An empty result
 * means that none of the checks found a problem.
 */
#include "feedsettingscore/PublishSetupCheck.h"

#include "feedsettingscore/ErrorKeyPaths.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLTranscriptPublishingSettings.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

namespace {

QString tr(const char* text)
{
    // Qt looks a translation up by context and text together, so changing this context would leave
    // the strings untranslated.
    return QCoreApplication::translate("NVLPublishSetupController", text);
}

std::optional<PublishSetupProblem> checkServer(NVLServer* server, const QString& format)
{
    // Without a server there is no error map to read, so the message is fixed here.
    if (!server) {
        return PublishSetupProblem{format.arg(tr("No server is set up.")), tr("Correct the issue and try again.")};
    }
    // Validation has to run before errors() is read below, because it is what records them.
    if (server->validate()) {
        return std::nullopt;
    }
    return PublishSetupProblem{reportFirstError(server->errors(), format), tr("Correct the issue and try again.")};
}

} // namespace

QString reportFirstError(const QVariantMap& errors, const QString& format)
{
    return format.arg(firstErrorMessage(errors));
}

std::optional<PublishSetupProblem> firstPublishSetupProblem(NVLFeed& feed)
{
    NVLFeedPublishingSettings* publishing = feed.publishingSettings();
    // Missing publishing settings are reported like an empty file name; returning here also keeps
    // the dereferences below valid.
    if (!publishing || publishing->serverFilename().isEmpty()) {
        return PublishSetupProblem{tr("No File Name entered."),
                                   tr("Enter the filename of the feed on the server and try again.")};
    }
    if (auto problem = checkServer(publishing->server(), tr("Feed Settings: %1"))) {
        return problem;
    }
    const auto checkAsset = [](NVLFeedAssetPublishingSettings* settings,
                               const QString& format) -> std::optional<PublishSetupProblem> {
        // An asset that uses the feed's server was covered by the check above, and missing
        // settings count as nothing to check.
        if (!settings || settings->useFeedServer()) {
            return std::nullopt;
        }
        return checkServer(settings->server(), format);
    };
    if (auto problem = checkAsset(publishing->enclosureSettings(), tr("Enclosure Settings: %1"))) {
        return problem;
    }
    if (auto problem = checkAsset(publishing->imageSettings(), tr("Image Settings: %1"))) {
        return problem;
    }
    // With the extension off, a faulty transcript server does not hold up the setup.
    if (feed.settings() && feed.settings()->usePodcastIndexExtension()) {
        if (auto problem = checkAsset(publishing->transcriptSettings(), tr("Transcript Settings: %1"))) {
            return problem;
        }
    }
    return std::nullopt;
}

} // namespace nvl::feedsettings
