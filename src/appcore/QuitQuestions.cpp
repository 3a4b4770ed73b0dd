/*
 * Splits the decision from its wording: question() picks at most one question from four flags, and
 * alert() turns it into the texts and buttons to show. Neither keeps any state between calls.
 */
#include "appcore/QuitQuestions.h"

#include "feedsettingscore/CloudServiceName.h"

#include <QCoreApplication>

namespace QuitQuestions {

namespace {

QString tr(const char* text)
{
    // Translations are looked up under "NVLAppDelegate", not under this namespace's name, so the
    // context has to match the one in the catalogue.
    return QCoreApplication::translate("NVLAppDelegate", text);
}

} // namespace

Question question(bool publishInProgress, bool askWhenFeedsScheduled, bool feedsScheduled, bool cloudSaving)
{
    // The order of the checks is the priority: with a publish running and the cloud still saving,
    // only PublishInProgress is returned.
    if (publishInProgress) {
        return Question::PublishInProgress;
    }
    if (askWhenFeedsScheduled && feedsScheduled) {
        return Question::FeedsScheduled;
    }
    return cloudSaving ? Question::CloudSaving : Question::None;
}

std::optional<UserInteraction::Alert> alert(Question question)
{
    UserInteraction::Alert alert;
    switch (question) {
    case Question::None:
        // Leaves before the shared buttons are added, so a caller can take an empty result as
        // nothing to ask.
        return std::nullopt;
    case Question::PublishInProgress:
        alert.name = QStringLiteral("quitWhilePublishingAlert");
        alert.message = tr("One or more feeds are being published.");
        alert.informativeText = tr("If you quit now, some uploads may be incomplete.");
        break;
    case Question::FeedsScheduled:
        alert.name = QStringLiteral("quitWhileFeedsScheduledAlert");
        alert.message = tr("One or more feeds are scheduled to be published.");
        alert.informativeText = tr("If you quit now, the feeds will not be published.");
        break;
    case Question::CloudSaving:
        alert.name = QStringLiteral("quitWhileCloudSavingAlert");
        // The lookup uses the literal sentence, and withCloudServiceName() gets the translated
        // one; changing the literal would lose its translation.
        alert.message = withCloudServiceName(tr("Nivolo is still saving changes to iCloud."));
        alert.informativeText = tr("If you quit now the changes will not be saved until Nivolo is reopened.");
        break;
    }
    alert.buttons = {{tr("Quit Anyway"), UserInteraction::ButtonRole::Default},
                     {tr("Cancel"), UserInteraction::ButtonRole::Cancel}};
    return alert;
}

} // namespace QuitQuestions
