#pragma once

#include "cloud/CloudAccountStatus.h"
#include "platform/foundation/Error.h"
#include "useroperations/UserInteraction.h"

#include <optional>

// What the cloud coordinator's and the library manager's reports ask of the user: each alert's
// texts and buttons, and what each button does. The cloud service is called by our name (Cloud
// Sync); sentences that sent the user to the system's account settings name the General pane's
// Cloud Sync section, which holds the account here. The alerts' first button answers 0, the
// second 1, the third 2.
namespace CloudAlerts {

// "Use Cloud Sync?": with a library already in the cloud, or (with the "Store unpublished
// enclosures" check box, at the setting's state) for one that is not.
UserInteraction::Alert useCloudSync(bool existing, bool storeEnclosures);
inline constexpr int UseCloudSyncButton = 0;

// "Merge or Replace?" after Use with local feeds.
UserInteraction::Alert mergeOrReplace();
enum class MergeAnswer { Replace, Merge, Cancel };
MergeAnswer mergeAnswer(int button);
// The copy of the library folder did not reach the Trash, so nothing was removed: Try Again makes
// the copy again, Cancel keeps everything as it is and the library out of the cloud.
UserInteraction::Alert replaceCopyFailed(const nvl::Error& error);
inline constexpr int TryAgainButton = 0;

// The account check at load; none for a status that is no problem.
std::optional<UserInteraction::Alert> invalidAccountStatus(nvl::cloud::AccountStatus status,
                                                           const std::optional<nvl::Error>& error);
enum class AccountAnswer { TryAgain, TurnOff, Quit };
AccountAnswer accountAnswer(int button);

// Whether a cloud error is shown at all: only while the library is in the cloud, and never for a
// cancelled cloud operation.
bool reportsError(bool libraryInCloud, const nvl::Error& error);
// "An iCloud error occurred.": Ignore and Turn Off (which takes the library out of the cloud with
// its server copy), or with a retry Retry, Ignore and Turn Off (which stops using the cloud on this
// computer only).
UserInteraction::Alert cloudError(const nvl::Error& error, bool withRetry);
enum class ErrorAnswer { Retry, Ignore, TurnOff };
ErrorAnswer errorAnswer(bool withRetry, int button);

// The first upload failed: Try Again (the cloud set-up starts over) or Turn Off (out of the cloud).
UserInteraction::Alert initialSaveFailed(const nvl::Error& error);
// Another computer removed the library from the cloud: Turn on (0) or Cancel.
UserInteraction::Alert removedRemotely();
inline constexpr int TurnOnButton = 0;

UserInteraction::Alert shareNotSaved(const nvl::Error& error, bool retryMaySucceed);
UserInteraction::Alert shareNotAccepted(const QString& title, const nvl::Error& error);

// A save of the library failed: Quit, the one button, runs the normal quit.
UserInteraction::Alert cannotSaveLibrary(const nvl::Error& error);

} // namespace CloudAlerts
