/*
 * Supplies the preferences panes with reset lists, texts and choices, and carries out the switch
 * to the cloud. Apart from removeKeys() and startUsingCloud(), which change the objects passed in,
 * the functions only compute values. The cloud texts build on each other: the account message
 * names the section's place, which contains the section title, which contains the service name.
 */
#include "appcore/PreferencesPanes.h"

#include "feedsettingscore/CloudServiceName.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/StringExtensions.h"

#include <QCollator>
#include <QCoreApplication>

#include <algorithm>

namespace PreferencesPanes {

namespace {

// "PreferencesPanes" is the context the translations are looked up under; with another string here
// the existing ones would no longer be found.
QString tr(const char* text)
{
    return QCoreApplication::translate("PreferencesPanes", text);
}

} // namespace

const QStringList& generalResetKeys()
{
    // Built on the first call and then kept, so the returned reference stays valid for callers.
    static const QStringList keys{WindowsTabbingSettingKey, PreviewUseAccentColorKey};
    return keys;
}

const QStringList& podcastsResetKeys()
{
    static const QStringList keys{PrecisePodcastDurationKey, UpdateWithRedirectedURLKey, PodcastsUseStrictValidationKey,
                                  PodcastPreviewColorKey};
    return keys;
}

const QStringList& publishingResetKeys()
{
    static const QStringList keys{GeneratedFilenameStyleKey, ServerDebugKey, AskBeforeQuittingWhenFeedsScheduledKey,
                                  WeblogLoggingEnabledKey};
    return keys;
}

void removeKeys(nvl::UserDefaults& defaults, const QStringList& keys)
{
    for (const QString& key : keys) {
        defaults.remove(key);
    }
}

QString windowTitle(const QString& paneTitle)
{
    return tr("Settings — %1").arg(paneTitle);
}

QString cloudAccountSectionTitle()
{
    return tr("%1 Account").arg(CloudServiceName);
}

QString cloudAccountSectionPlace()
{
    return tr("the %1 section of the General settings").arg(cloudAccountSectionTitle());
}

CloudErrorState cloudErrorState(bool cloudOperationsSuspended, nvl::cloud::AccountStatus status)
{
    // The account status counts only while operations are suspended; otherwise the state is an
    // empty message and no offer, whatever the status is.
    if (!cloudOperationsSuspended) {
        return {};
    }
    using nvl::cloud::AccountStatus;
    // CouldNotDetermine does not prove a problem with the account, so it shares the general
    // message below with Available and may be taken online. Any other status sends the user to the
    // account settings and makes no such offer.
    if (status != AccountStatus::Available && status != AccountStatus::CouldNotDetermine) {
        // "%1" stands twice in the sentence, and the first argument fills both places.
        return {tr("Invalid %1 Account Status: %2. Check your %1 account in %3.")
                    .arg(CloudServiceName, nvl::cloud::localizedAccountStatus(status), cloudAccountSectionPlace()),
                false};
    }
    return {tr("%1 is currently unavailable. No changes will be sent or received.").arg(CloudServiceName), true};
}

QString cannotTakeCloudOnlineMessage()
{
    return tr("Cannot take %1 online.").arg(CloudServiceName);
}

CloudSwitchQuestion stopUsingCloudQuestion()
{
    // The texts are matched to the struct's fields by position alone: message, informative text,
    // accessory title, action title. All are strings, so a swapped pair would still compile.
    return {tr("Are you sure you want to stop using %1?").arg(CloudServiceName),
            tr("Nivolo will no longer store your feeds in %1, and they can no longer be shared with others.")
                .arg(CloudServiceName),
            tr("Remove data from %1").arg(CloudServiceName), tr("Stop Using %1").arg(CloudServiceName)};
}

CloudSwitchQuestion startUsingCloudQuestion()
{
    // "them", which the sentence lacked.
    return {tr("Are you sure you want to start using %1?").arg(CloudServiceName),
            tr("Nivolo will store your feeds in %1 and make them available to Nivolo on your other computers.")
                .arg(CloudServiceName),
            tr("Store unpublished enclosures"), tr("Use %1").arg(CloudServiceName)};
}

void startUsingCloud(NVLLibrary& library, nvl::UserDefaults& defaults, bool storeUnpublishedEnclosures)
{
    // Written before the feeds are fetched, so the default for new feeds is kept even when the
    // fetch fails.
    defaults.setValue(StoreEnclosuresInCloudByDefaultKey, storeUnpublishedEnclosures);
    // Switching the library to the cloud prepares every feed's enclosures itself; a library there
    // already has its feeds told here.
    const bool alreadyInCloud = library.storeInCloudDatabase();
    // The flag above has to be read before the last line of this function, after which it would no
    // longer tell a library that was already in the cloud from one just switched.
    if (nvl::ManagedObjectContext* context = library.managedObjectContext()) {
        auto feeds = context->fetch(nvl::FetchRequest(NVLFeed::entityName()));
        if (!feeds) {
            // A failed fetch is only logged: the library still switches below, with the feeds' own
            // settings left as they were.
            qWarning("Cannot list the feeds: %s", qUtf8Printable(feeds.error().debugDescription()));
        } else {
            for (nvl::ManagedObject* object : std::as_const(*feeds)) {
                auto* feed = dynamic_cast<NVLFeed*>(object);
                if (!feed || !feed->isLocalRecord()) {
                    continue;
                }
                if (NVLFeedSettings* settings = feed->settings()) {
                    settings->setStoreUnpublishedEnclosures(storeUnpublishedEnclosures);
                }
                if (alreadyInCloud) {
                    feed->updateStoredEnclosuresInCloud();
                }
            }
        }
    }
    // Comes last so that the feeds already hold the new choice when the switch prepares their
    // enclosures.
    library.setStoreInCloudDatabase(true);
}

QList<Choice> windowsTabbingChoices()
{
    // The casts fix the type the QVariant holds; a plain 0 would make it an int.
    return {{qint64(0), tr("Never")}, {qint64(1), tr("Follow the desktop's setting")}};
}

QList<Choice> podcastPreviewColorChoices()
{
    return {{qint64(0), tr("Podcast color")}, {qint64(1), tr("Accent color")}};
}

QString filenameStyleTitle(int style)
{
    static const QString sample = QStringLiteral("My First Episode");
    // The example comes from the sanitizer itself, so the titles follow any change in its rules. A
    // style the switch does not know still ends in an empty title.
    const QString example = StringExtensions::stringSanitizedForOnlineFileName(sample, style);
    switch (style) {
    case 0:
        return tr("Lowercase with hyphens (%1)").arg(example);
    case 1:
        return tr("Lowercase with underscores (%1)").arg(example);
    case 2:
        return tr("Without spaces (%1)").arg(example);
    case 3:
        return tr("Hyphens (%1)").arg(example);
    case 4:
        return tr("Underscores (%1)").arg(example);
    case StringExtensions::UnchangedFilenameStyle:
        return tr("Unchanged (%1)").arg(example);
    default:
        return {};
    }
}

QList<Choice> filenameStyleChoices()
{
    QList<Choice> choices;
    // This list and the switch in filenameStyleTitle() have to name the same styles: one added
    // only here would appear in the pop-up without a title.
    for (const int style : {0, 1, 2, 3, 4, StringExtensions::UnchangedFilenameStyle}) {
        choices.append({qint64(style), filenameStyleTitle(style)});
    }
    return choices;
}

QList<DeviceEntry> sortedDevices(QList<DeviceEntry> devices)
{
    // The C locale collates by code unit and knows no numeric mode: names sort as English then.
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case, such as "mac 2" and "Mac 2", collate as equal, so the
    // identifier decides between them. The result then does not depend on the order the devices
    // came in, unless two share both name and identifier.
    std::stable_sort(devices.begin(), devices.end(), [&collator](const DeviceEntry& a, const DeviceEntry& b) {
        if (const int order = collator.compare(a.name, b.name); order != 0) {
            return order < 0;
        }
        return a.deviceIdentifier < b.deviceIdentifier;
    });
    return devices;
}

DeviceEntry deviceEntry(const NVLDevice& device, const QString& currentIdentifier)
{
    // The plain name is kept beside the displayed one because sortedDevices() sorts by it, so the
    // addition for this computer does not affect its place.
    return {device.deviceIdentifier(), device.name(), device.displayName(currentIdentifier)};
}

} // namespace PreferencesPanes
