#pragma once

#include "library/LibraryManagerSeams.h"
#include "model/publishing/NVLPublishingManaging.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishStep.h"
#include "publishing/NVLPublishingScheduledItem.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPSessionConfiguration.h"
#include "platform/store/ManagedObjectContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class NVLLibraryManager;
class NVLPublishLog;

namespace nvl {
class Clock;
class ClockChangeMonitor;
class NetworkReachability;
class NotificationCenter;
class SleepMonitor;
} // namespace nvl

inline const QString NVLPublishingManagerDidAddOperationNotification =
    QStringLiteral("NVLPublishingManagerDidAddOperationNotification");
inline const QString NVLPublishManagerDidDisableOperationsNotification =
    QStringLiteral("NVLPublishManagerDidDisableOperationsNotification");
inline const QString NVLPublishManagerDidEnableOperationsNotification =
    QStringLiteral("NVLPublishManagerDidEnableOperationsNotification");
inline const QString NVLPublishingManagerScheduledFeedsMetadataKey =
    QStringLiteral("NVLPublishingManagerScheduledFeedsMetadata");

// The owner of publishing for the run: the queue on which publish operations run one after another
// (suspended while the network is down), the recounts of each feed's unpublished items, the
// schedule of future items, pings and WebSub notifications, and the post-publish scripts.
//
// Made on the GUI thread and handed to the library manager before the library loads (which hands
// it on to the library's objects); nothing reaches it through a process-wide getter. Once the
// library has loaded, libraryDidLoad and then updateScheduleAtStartup (or holdSchedule).
class NVLPublishingManager final : public QObject,
                                   public NVLPublishingManaging,
                                   public LibraryFeedMaintaining,
                                   public NVLPublishOperationHost {
    Q_OBJECT

public:
    struct Configuration {
        NVLLibraryManager* libraryManager = nullptr;
        NVLPublishLog* log = nullptr;
        // The system clock when null.
        nvl::Clock* clock = nullptr;
        // The default center when null.
        nvl::NotificationCenter* notificationCenter = nullptr;
        // Pings and hub updates: connect and stall time-outs, no login.
        nvl::HTTPSessionConfiguration notificationSessionConfiguration = defaultNotificationSessionConfiguration();
        std::chrono::milliseconds scriptTimeout{std::chrono::minutes(5)};
        // This computer's device identifier; NVLDevice's when empty.
        QString currentDeviceIdentifier;
        // The machine's events followed: the network (publishing waits while it is down), sleep and
        // wake (the schedule's timers are dropped and armed again) and changes of the system clock
        // (the timers are armed again). One left null is not followed.
        nvl::NetworkReachability* reachability = nullptr;
        nvl::SleepMonitor* sleepMonitor = nullptr;
        nvl::ClockChangeMonitor* clockChanges = nullptr;
    };

    static nvl::HTTPSessionConfiguration defaultNotificationSessionConfiguration();
    // The registration defaults.
    static QVariantMap defaultPreferences();

    explicit NVLPublishingManager(Configuration configuration, QObject* parent = nullptr);
    ~NVLPublishingManager() override;

    // Once the library has loaded: follows the library's choice of the computer that publishes
    // scheduled feeds, and every save of the library that dates an item, makes it a draft or
    // moves it (from any context: windows, scripts, imports, sync), which rebuilds that feed's
    // schedule.
    void libraryDidLoad();

    // Installs the step that posts items during a publish (a weblog); none posts nothing.
    void setPublishStepProvider(std::shared_ptr<NVLPublishStepProvider> provider);

    // The upload list of the feed's next publish (feed's context thread).
    NVLPublishFileUploads publishFileUploadsForFeed(NVLFeed* feed) const;
    // A publish of the feed with those jobs and the passwords typed for it (server identifier ->
    // password).
    std::shared_ptr<NVLPublishOperation> publishOperationForFeed(NVLFeed* feed, const NVLPublishFileUploads& uploads,
                                                                 const QHash<QString, QString>& passwords = {});
    // Queues it after every unfinished operation and posts the did-add notification.
    void addPublishOperation(const std::shared_ptr<NVLPublishOperation>& operation);
    // The first unfinished operation of the feed; null when none.
    std::shared_ptr<NVLPublishOperation> operationForFeed(const nvl::ManagedObjectID& feedID) const;
    bool isPublishOperationInProgress() const;
    bool arePublishOperationsSuspended() const { return m_operationQueue.isSuspended(); }
    bool feedsScheduled() const;
    void enablePublishOperations();
    void disablePublishOperations();
    // The network monitor's answer.
    void networkReachabilityDidChange(bool reachable);
    nvl::OperationQueue& operationQueue() { return m_operationQueue; }
    // Where the manager and its operations post their notifications.
    nvl::NotificationCenter& notificationCenter() const { return *m_notificationCenter; }
    // Pings, hub updates and scripts in flight; tests wait on them.
    nvl::OperationQueue& notificationQueue() { return m_notificationQueue; }
    nvl::OperationQueue& scriptQueue() { return m_scriptQueue; }
    // Blocks until every queue of the manager is empty (not on the GUI thread while a publish
    // needs it: tests call it once the publishes have ended).
    void waitUntilIdle();

    // NVLPublishingManaging and LibraryFeedMaintaining: a feed of the main context.
    void updateItemStatusForFeedIfNecessary(NVLFeed* feed) override;
    void updateItemsPublishingStatus(NVLFeed* feed) override { updateItemStatusForFeedIfNecessary(feed); }
    void updateScheduleForFeed(NVLFeed* feed) override;

    // NVLPublishOperationHost.
    void sendPingToService(NVLPingService* service) override;
    void sendUpdateToHub(NVLWebSubHub* hub) override;
    void runScriptAfterPublishing(const QString& scriptFilename, const QString& feedURL) override;
    void publishOperationDidEnd(NVLPublishOperation* operation) override;
    QObject* hostObject() override { return this; }
    // Asks the person on the GUI thread while the publish's worker waits; refuses without a question.
    bool publishOperationShouldAcceptHostKey(NVLPublishOperation* operation, const QString& host,
                                             const QString& keyType, const QString& fingerprint) override;
    // Whether an unknown SSH host key is to be trusted (host, key type, fingerprint); asked on the
    // GUI thread for publishes someone started. None refuses every unknown key.
    using HostKeyQuestion = NVLHostKeyQuestion;
    void setHostKeyQuestion(HostKeyQuestion question);
    // The same question, for single uploads outside a publish.
    HostKeyQuestion hostKeyQuestion() const;
    // Asks for a server's password (refused: the one tried was refused) without waiting: the
    // answer, none after Cancel, comes through the completion, on the GUI thread.
    using PasswordAnswer = std::function<void(const std::optional<QString>& password)>;
    using PasswordQuestion =
        std::function<void(const nvl::ManagedObjectID& serverID, bool refused, PasswordAnswer answer)>;
    void setPasswordQuestion(PasswordQuestion question);
    // Asks through the password question on the GUI thread while the publish's worker waits; none
    // for a publish nobody started, or without a question.
    QString publishOperationPasswordForServer(NVLPublishOperation* operation, const nvl::ManagedObjectID& serverID,
                                              bool refused) override;

    // Removes the uploads folder, feed files of running publishes included.
    void applicationWillTerminate();

    // The schedule (GUI thread).
    void updateScheduleAtStartup();
    void updateScheduleForAllFeeds();
    void archiveScheduledFeeds();
    void removeAllScheduledOperationsForFeed(const nvl::ManagedObjectID& feedID);
    void runOperationForScheduledItem(const nvl::ManagedObjectID& itemObjectID);
    // The fire date of the item's scheduled publish; none when it has none.
    std::optional<QDateTime> scheduledFireDateForItem(const nvl::ManagedObjectID& itemObjectID) const;
    qsizetype scheduledItemCount() const;
    void workspaceWillSleep();
    void workspaceDidWake();
    void systemClockDidChange();
    void scheduledFeedsDeviceDidChange();
    // A cloud job ended; one that brought the library's changes into this computer rebuilds every
    // feed's schedule.
    void cloudOperationDidEnd(bool modifiesLocalRecords);
    // Instead of updateScheduleAtStartup, for a launch with Shift held: for the whole run the
    // schedule is neither armed, rebuilt nor stored, and the stored one waits for the next launch.
    void holdSchedule();
    bool isScheduleHeld() const { return m_scheduleHeld; }

private:
    bool isCurrentDeviceScheduling() const;
    void scheduleItem(NVLPublishingScheduledItem& item);
    void logLine(const QString& line) const;
    void sendNotificationRequest(const QUrl& url, nvl::HTTPRequest request, const QString& sendingLine,
                                 const QString& failureFormat, const QString& successLine);
    void watchSystem();
    void countUnpublishedItems(const nvl::ManagedObjectID& feedID);
    // What a save of the library changed that a schedule depends on; rebuilt from the event loop.
    void libraryDidSave(const nvl::SaveNotification& notification);
    void updateScheduleForChangedItems();

    Configuration m_configuration;
    nvl::Clock* m_clock;
    nvl::NotificationCenter* m_notificationCenter;
    // The library manager may go first (it holds this manager for the library's objects).
    QPointer<NVLLibraryManager> m_libraryManager;
    nvl::OperationQueue m_operationQueue;
    nvl::OperationQueue m_itemStatusOperationQueue;
    nvl::OperationQueue m_notificationQueue;
    nvl::OperationQueue m_scriptQueue;
    std::shared_ptr<NVLPublishStepProvider> m_stepProvider;
    bool m_networkAvailable = true;

    mutable std::mutex m_itemStatusMutex;
    QSet<nvl::ManagedObjectID> m_inProgressItemStatusFeedObjectIDs;
    // Asked for while their count was running: counted again after it, as it may have read too early.
    QSet<nvl::ManagedObjectID> m_recountItemStatusFeedObjectIDs;

    mutable std::recursive_mutex m_scheduleMutex;
    std::vector<std::unique_ptr<NVLPublishingScheduledItem>> m_scheduledItems;

    bool m_scheduleHeld = false;
    // Saved since the last rebuild: items dated, made drafts, moved, added or deleted; publishing
    // settings whose future-items choice changed; deleted feeds.
    QSet<nvl::ManagedObjectID> m_changedItemIDs;
    QSet<nvl::ManagedObjectID> m_changedSettingsIDs;
    QSet<nvl::ManagedObjectID> m_deletedFeedIDs;
    bool m_changedItemsRebuildQueued = false;
    QMetaObject::Connection m_storeSaves;

    nvl::ObservationHandle m_deviceObservation;
    mutable std::mutex m_hostKeyQuestionMutex;
    HostKeyQuestion m_hostKeyQuestion;
    PasswordQuestion m_passwordQuestion;
};
