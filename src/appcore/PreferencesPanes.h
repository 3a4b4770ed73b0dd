#pragma once

#include "cloud/CloudAccountStatus.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class NVLDevice;
class NVLLibrary;

namespace nvl {
class UserDefaults;
} // namespace nvl

// What the preferences window and its panes decide: the panes' identifiers, the keys each pane's
// reset removes (in order), the window title, the General pane's cloud texts by account status, the
// Publishing pane's device list and file-name styles, and the Podcasts pane's settings.
namespace PreferencesPanes {

inline const QString GeneralIdentifier = QStringLiteral("NVLGeneralPreferences");
inline const QString EditorIdentifier = QStringLiteral("NVLEditorPreferences");
inline const QString PodcastsIdentifier = QStringLiteral("NVLPodcastPreferences");
inline const QString PublishingIdentifier = QStringLiteral("NVLPublishingPreferences");

// The General pane's settings.
inline const QString WindowsTabbingSettingKey = QStringLiteral("NVLWindowsTabbingSetting");
inline const QString PreviewUseAccentColorKey = QStringLiteral("NVLFeedItemPreviewUseAccentColor");
inline const QString StoreEnclosuresInCloudByDefaultKey =
    QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault");
// The Podcasts pane's settings.
inline const QString PrecisePodcastDurationKey = QStringLiteral("NVLFetchEnclosuresPrecisePodcastDuration");
inline const QString UpdateWithRedirectedURLKey = QStringLiteral("NVLFetchEnclosuresUpdateWithRedirectedURL");
inline const QString PodcastsUseStrictValidationKey = QStringLiteral("NVLPodcastsUseStrictValidation");
inline const QString PodcastPreviewColorKey = QStringLiteral("NVLPodcastPreviewColor");
// The Publishing pane's settings.
inline const QString GeneratedFilenameStyleKey = QStringLiteral("NVLGeneratedFilenameStyle");
inline const QString ServerDebugKey = QStringLiteral("ServerDebug");
inline const QString AskBeforeQuittingWhenFeedsScheduledKey =
    QStringLiteral("NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled");
inline const QString WeblogLoggingEnabledKey = QStringLiteral("NVLWeblogLoggingEnabled");

// The keys each pane's reset removes, in the order it removes them.
const QStringList& generalResetKeys();
const QStringList& podcastsResetKeys();
const QStringList& publishingResetKeys();
// Removes the keys in order, so that their registered values (or none) apply again.
void removeKeys(nvl::UserDefaults& defaults, const QStringList& keys);

// "Settings — %1" with the pane's title.
QString windowTitle(const QString& paneTitle);

// Where the account settings of the cloud are kept here: the General pane's section that stands in
// for the system's account settings. Sentences that send the user to fix the account name it.
QString cloudAccountSectionTitle();
QString cloudAccountSectionPlace();

// ---- General pane

// What the error button and its popover show, and whether taking the cloud online is offered.
struct CloudErrorState {
    // Empty while cloud operations run: the error button is hidden.
    QString message;
    bool canTakeCloudOnline = false;
    bool operator==(const CloudErrorState&) const = default;
};
CloudErrorState cloudErrorState(bool cloudOperationsSuspended, nvl::cloud::AccountStatus status);
QString cannotTakeCloudOnlineMessage();

// A sheet of the Cloud Sync switch: message, informative text, the accessory's title and the
// button that does it (Cancel beside it).
struct CloudSwitchQuestion {
    QString message;
    QString informativeText;
    QString accessoryTitle;
    QString actionTitle;
};
CloudSwitchQuestion stopUsingCloudQuestion();
CloudSwitchQuestion startUsingCloudQuestion();

// "Use Cloud Sync" of the start question: remembers the accessory's choice for new feeds, gives it
// to each of the user's own feeds (not those others shared with the user), then puts the library
// in the cloud.
void startUsingCloud(NVLLibrary& library, nvl::UserDefaults& defaults, bool storeUnpublishedEnclosures);

// The choices of the tabbing pop-up: the stored value and its title.
struct Choice {
    QVariant value;
    QString title;
};
QList<Choice> windowsTabbingChoices();

// ---- Podcasts pane

// 0 (or none) the podcast colour, anything else the desktop's accent colour.
QList<Choice> podcastPreviewColorChoices();

// ---- Publishing pane

// The file-name style pop-up in the order shown: 0 to 4, then 999 (names unchanged). Each title
// shows the style applied to a sample name.
QList<Choice> filenameStyleChoices();
QString filenameStyleTitle(int style);

// One entry of the device pop-up.
struct DeviceEntry {
    QString deviceIdentifier;
    QString name;
    // The name, or "%1 (This Computer)" for this computer.
    QString displayName;
};
// The devices by name, numbers compared by value ("Mac 2" before "Mac 10"), in the locale's order;
// devices of one name by identifier so that the order is stable.
QList<DeviceEntry> sortedDevices(QList<DeviceEntry> devices);
// The entry of a device, "%1 (This Computer)" for the one whose identifier is currentIdentifier.
DeviceEntry deviceEntry(const NVLDevice& device, const QString& currentIdentifier);

} // namespace PreferencesPanes
