#pragma once

#include "platform/cloudkit/CloudTypes.h"

#include <QObject>

#include <functional>
#include <memory>

class NVLCloudDatabaseManager;
class NVLFeed;
class LibraryAccess;
class NVLShareFeedDialog;
class NVLStopCloudShareOperation;
class QWidget;

// The library window's command that shares a feed with people, and the answers to what the share
// dialog reports: a saved share is kept with the feed (none when nobody besides the owner takes
// part); when sharing stops, the user's own feed loses its share and another user's feed is removed
// from this library.
class NVLCloudSharingCommands final : public QObject {
    Q_OBJECT

public:
    NVLCloudSharingCommands(QWidget* window, LibraryAccess* libraryManager, NVLCloudDatabaseManager* cloud);
    ~NVLCloudSharingCommands() override;

    void performCloudSharing(NVLFeed* feed);
    NVLShareFeedDialog* dialog();

    void didSaveShare(const nvl::cloud::Record& share, int participantCountWithOwner);
    void didStopSharing(const nvl::cloud::Record& share);
    // The job that moves an unshared feed back, while it runs (for the tests).
    const std::shared_ptr<NVLStopCloudShareOperation>& stopShareOperation() const { return m_stopOperation; }

Q_SIGNALS:
    // Sharing of the feed ended here (its share cleared, or the feed removed), or failed to.
    void sharingDidStop(const QString& feedIdentifier, bool succeeded);

private:
    NVLFeed* feedOfIdentifier(const QString& identifier) const;
    void clearShare(NVLFeed* feed);
    void removeSharedFeed(NVLFeed* feed);
    void showFailure(const QString& name, const QString& message, const QString& informativeText);

    QWidget* m_window;
    LibraryAccess* m_libraryManager;
    NVLCloudDatabaseManager* m_cloud;
    NVLShareFeedDialog* m_dialog = nullptr;
    std::shared_ptr<NVLStopCloudShareOperation> m_stopOperation;
};
