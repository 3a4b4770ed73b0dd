#pragma once

#include "platform/foundation/NotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class NVLCloudDatabaseManager;
class NVLLibraryController;
class NVLLibraryManager;
class NVLPublishingManager;
class UserInteraction;
namespace nvl {
class DesktopNotifications;
} // namespace nvl

// Everything that reaches the application from outside its windows: our own links (a new item,
// a share invitation), the files and addresses a later launch or the desktop hands over, and the
// notice shown when a publish ends (clicking it selects the feed). What arrives before the library
// has loaded waits for it.
class NVLEntryPointsController final : public QObject {
    Q_OBJECT

public:
    struct Services {
        UserInteraction* interaction = nullptr;
        NVLLibraryManager* libraryManager = nullptr;
        NVLCloudDatabaseManager* cloud = nullptr;
        NVLPublishingManager* publishing = nullptr;
        // None: no notices.
        nvl::DesktopNotifications* notifications = nullptr;
        // How long after a publish ends its notice is shown.
        std::chrono::milliseconds notificationDelay{500};
    };

    explicit NVLEntryPointsController(const Services& services, QObject* parent = nullptr);
    ~NVLEntryPointsController() override;

    // Once the library window is shown: the notices are set up, then what waited is handled.
    void libraryDidLoad(NVLLibraryController* window);

    // The arguments of a launch: feed files imported in one go, then each link in order.
    void handleArguments(const QStringList& arguments);
    // One of our links; anything else is ignored with a log line.
    void openURL(const QString& text);

    // The notices' permission and the publish observation; once per run.
    void registerForNotifications();
    // Whether the desktop answered that notices can be shown; none before it answered.
    std::optional<bool> notificationsGranted() const { return m_granted; }
    // The id of the feed's last notice (by its identifier); 0 for none.
    quint32 notificationForFeed(const QString& feedIdentifier) const { return m_notifications.value(feedIdentifier); }

Q_SIGNALS:
    // After a link's draft was added and selected.
    void itemAdded();
    // A notice for the feed was shown with that id.
    void notificationShown(const QString& feedIdentifier, quint32 id);

private:
    void addItemFromLink(const QString& title, const QUrl& link, const QString& text);
    void acceptShare(const QUrl& invitation);
    void publishOperationDidEnd(const void* operation);
    void showPublishNotification(const QString& feedName, const QString& feedAddress, const QString& feedIdentifier,
                                 const QString& failure);
    void notificationActionInvoked(quint32 id, const QString& action);
    void notificationClosed(quint32 id);

    Services m_services;
    QPointer<NVLLibraryController> m_window;
    // Before the load: the files of every launch, and only the last link of each kind.
    QStringList m_pendingFiles;
    std::optional<QString> m_pendingLink;
    std::optional<QString> m_pendingInvitation;
    bool m_registered = false;
    std::optional<bool> m_granted;
    std::vector<nvl::ObserverToken> m_observers;
    // Each feed's last notice, and the feed of each notice.
    QHash<QString, quint32> m_notifications;
    QHash<quint32, QString> m_feedsByNotification;
};
