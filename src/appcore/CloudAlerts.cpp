/*
 * Builds the alerts for cloud and library problems and translates the number of the pressed button
 * back into a decision. Nothing here shows an alert or keeps state: a caller presents what a
 * builder returns and hands the button number to the matching answer function. The two are tied
 * only by the order of the button list, so reordering or inserting a button means changing the
 * answer function or button constant with it.
 */
#include "appcore/CloudAlerts.h"

#include "appcore/PreferencesPanes.h"
#include "cloud/NVLCloudOperation.h"
#include "feedsettingscore/CloudServiceName.h"

#include <QCoreApplication>

using UserInteraction::ButtonRole::Cancel;
using UserInteraction::ButtonRole::Default;
using UserInteraction::ButtonRole::Destructive;
using UserInteraction::ButtonRole::Other;

namespace CloudAlerts {

namespace {

// The texts keep the platform's wording as their key; the cloud service gets our name.
QString tr(const char* text)
{
    // The lookup comes first because translations are found by the unchanged source text; the
    // service name is replaced in the result. Text inserted later with arg() is therefore not
    // renamed.
    return withCloudServiceName(QCoreApplication::translate("NVLAppDelegate", text));
}

UserInteraction::Alert alert(const QString& name, const QString& message, const QString& informativeText,
                             QList<UserInteraction::AlertButton> buttons)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = message;
    alert.informativeText = informativeText;
    alert.buttons = std::move(buttons);
    return alert;
}

} // namespace

UserInteraction::Alert useCloudSync(bool existing, bool storeEnclosures)
{
    UserInteraction::Alert use =
        alert(QStringLiteral("useCloudSyncAlert"), tr("Use iCloud?"),
              existing ? tr("Nivolo already has data in iCloud, which can be shared with this computer.")
                       : tr("Nivolo can use iCloud to make your data available on all your devices."),
              {{tr("Use iCloud"), Default}, {tr("Cancel"), Cancel}});
    // Only a library that is not yet in the cloud gets the check box; for an existing one
    // storeEnclosures has no effect.
    if (!existing) {
        use.checkBoxTitle = tr("Store unpublished enclosures");
        use.checkBoxName = QStringLiteral("storeUnpublishedEnclosuresCheckBox");
        use.checkBoxChecked = storeEnclosures;
    }
    return use;
}

UserInteraction::Alert mergeOrReplace()
{
    // Replace answers 0 and Merge 1, as mergeAnswer() expects. Merge is the default button
    // although it comes second, so the choice that removes feeds has to be picked on purpose.
    return alert(QStringLiteral("mergeOrReplaceAlert"), tr("Merge or Replace?"),
                 QStringLiteral("%1\n\n%2")
                     .arg(tr("Choose Replace to remove the feeds on this computer and replace them with the feeds "
                             "stored in iCloud."),
                          tr("Merge to keep the feeds already on this computer. You may end up with duplicates if the "
                             "feeds are already stored in iCloud.")),
                 {{tr("Replace"), Destructive}, {tr("Merge"), Default}, {tr("Cancel"), Cancel}});
}

MergeAnswer mergeAnswer(int button)
{
    switch (button) {
    case 0:
        return MergeAnswer::Replace;
    case 1:
        return MergeAnswer::Merge;
    // Button 2 and every unexpected number end here, so an unclear answer never removes or merges
    // feeds.
    default:
        return MergeAnswer::Cancel;
    }
}

UserInteraction::Alert replaceCopyFailed(const nvl::Error& error)
{
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" inside
    // the error's own description is not taken for a place to fill.
    return alert(QStringLiteral("replaceCopyFailedAlert"), tr("Couldn't put a copy of the library in the Trash."),
                 QStringLiteral("%1\n\n%2")
                     .arg(error.localizedDescription(),
                          tr("The feeds on this computer have not been removed. Try again, or cancel to keep them.")),
                 {{tr("Try Again"), Default}, {tr("Cancel"), Cancel}});
}

std::optional<UserInteraction::Alert> invalidAccountStatus(nvl::cloud::AccountStatus status,
                                                           const std::optional<nvl::Error>& error)
{
    using nvl::cloud::AccountStatus;
    QString message;
    QString informative;
    switch (status) {
    // The error is optional even here; without one the alert has only its message.
    case AccountStatus::CouldNotDetermine:
        message = tr("An error occurred checking iCloud account status.");
        informative = error ? error->localizedDescription() : QString();
        break;
    case AccountStatus::Restricted:
        message = tr("Your account does not have permission to use iCloud.");
        informative = tr("Enable iCloud to continue.");
        break;
    case AccountStatus::NoAccount:
        message = tr("No iCloud account.");
        // The General settings' account section stands for the system's settings.
        informative =
            tr("Sign into iCloud in %1 or turn iCloud off.").arg(PreferencesPanes::cloudAccountSectionPlace());
        break;
    // Any other status needs no alert, and the empty optional tells the caller so.
    default:
        return std::nullopt;
    }
    // The three problem cases share one name and one button order, which accountAnswer() relies
    // on: 0 tries again, 1 turns off, 2 quits.
    return alert(QStringLiteral("cloudAccountAlert"), message, informative,
                 {{tr("Try Again"), Default}, {tr("Turn Off iCloud"), Other}, {tr("Quit"), Other}});
}

AccountAnswer accountAnswer(int button)
{
    // Button 1, Turn Off, has no case of its own and is answered by the default.
    switch (button) {
    case 0:
        return AccountAnswer::TryAgain;
    case 2:
        return AccountAnswer::Quit;
    default:
        // Dismissed without a button: as Turn Off, which the retry handler needs an answer for.
        return AccountAnswer::TurnOff;
    }
}

bool reportsError(bool libraryInCloud, const nvl::Error& error)
{
    return libraryInCloud && !error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError);
}

UserInteraction::Alert cloudError(const nvl::Error& error, bool withRetry)
{
    // The positions depend on withRetry. With it, Retry is 0, Ignore 1 and Turn Off 2; without it,
    // Ignore is 0 and Turn Off 1.
    QList<UserInteraction::AlertButton> buttons;
    if (withRetry) {
        buttons.append({tr("Retry"), Default});
    }
    // Ignore takes the default role when there is no Retry, so the alert has exactly one default
    // button either way.
    buttons.append({tr("Ignore"), withRetry ? Other : Default});
    buttons.append({tr("Turn Off iCloud"), Other});
    return alert(withRetry ? QStringLiteral("cloudErrorWithRetryAlert") : QStringLiteral("cloudErrorAlert"),
                 // "An" before the platform's name, "A" before ours.
                 tr("A Cloud Sync error occurred."), error.localizedDescription(), buttons);
}

// withRetry must be the value the alert was built with, since the same number means different
// things: button 1 is Ignore with a retry but Turn Off without one.
ErrorAnswer errorAnswer(bool withRetry, int button)
{
    if (withRetry && button == 0) {
        return ErrorAnswer::Retry;
    }
    // Everything that is neither Retry nor Turn Off counts as Ignore, including a number outside
    // the list, so the cloud is turned off only by its own button.
    return button == (withRetry ? 2 : 1) ? ErrorAnswer::TurnOff : ErrorAnswer::Ignore;
}

UserInteraction::Alert initialSaveFailed(const nvl::Error& error)
{
    // There is no answer function for this alert: Try Again is button 0, the value of
    // TryAgainButton.
    return alert(QStringLiteral("initialSaveFailedAlert"), tr("A problem occurred uploading the library to iCloud."),
                 error.localizedDescription(), {{tr("Try Again"), Default}, {tr("Turn Off iCloud"), Other}});
}

UserInteraction::Alert removedRemotely()
{
    // Turn on must stay first, because TurnOnButton is 0.
    return alert(QStringLiteral("cloudLibraryRemovedAlert"),
                 tr("This library was removed from iCloud on another device."),
                 tr("Changes will no longer be sent to or received from iCloud."),
                 {{tr("Turn on iCloud"), Default}, {tr("Cancel"), Cancel}});
}

UserInteraction::Alert shareNotSaved(const nvl::Error& error, bool retryMaySucceed)
{
    // When a retry may succeed, the error's description is left out in favour of the advice to
    // wait. The button list is empty, so there is no choice to map back.
    return alert(QStringLiteral("shareNotSavedAlert"), tr("Couldn't save share."),
                 retryMaySucceed ? tr("iCloud cannot save the share at the moment. Try again later.")
                                 : error.localizedDescription(),
                 {});
}

UserInteraction::Alert shareNotAccepted(const QString& title, const nvl::Error& error)
{
    // The title is inserted after the service name has been replaced, so a title that mentions
    // iCloud is shown as it was written.
    return alert(QStringLiteral("shareNotAcceptedAlert"), tr("Cannot accept the share for “%1”.").arg(title),
                 error.localizedDescription(), {});
}

UserInteraction::Alert cannotSaveLibrary(const nvl::Error& error)
{
    UserInteraction::Alert cannot = alert(QStringLiteral("saveFailureAlert"), tr("Cannot save library."),
                                          error.localizedDescription(), {{tr("Quit"), Default}});
    // Set afterwards because the shared helper takes no style; this is the one alert here that
    // departs from the default.
    cannot.style = UserInteraction::AlertStyle::Critical;
    return cannot;
}

} // namespace CloudAlerts
