#pragma once

#include "appcore/ActivityBookkeeping.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/ObserverToken.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <vector>

class ActivityProgress;
class NVLActivityRow;
class NVLCloudOperation;
class NVLFeedAssetsManager;
class NVLWeblogManager;
class NVLPublishingManager;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nvl {
class NotificationCenter;
}

// The activity window, one per run, made at launch: a row per running publish, weblog job and
// refresh of a feed's pictures, the publish errors until dismissed, a banner while publishing is suspended, one while
// cloud sync is offline and the "No Activities" placeholder. What it shows is decided by ActivityBookkeeping; this
// window only draws it.
class NVLActivityController final : public QWidget {
    Q_OBJECT

public:
    // The jobs of the weblogs, feed assets and cloud are learnt of through the notification centre.
    NVLActivityController(NVLPublishingManager* publishing, nvl::NotificationCenter& notifications,
                          QWidget* parent = nullptr);
    ~NVLActivityController() override;

    const ActivityBookkeeping& bookkeeping() const { return m_bookkeeping; }
    // Shows, raises and activates the window.
    void showWindow();
    // Shows the window and asks the desktop for the person's attention (the urgency hint).
    void requestAttention();
    QList<NVLActivityRow*> rows() const;
    // Rows also for the weblog manager's jobs and for the refreshes of feeds' web pictures, from
    // the notification that each was queued until it finishes.
    void observeWeblogJobs(NVLWeblogManager* weblogs);
    void observeFeedAssets(NVLFeedAssetsManager* assets);
    // The cloud-offline banner: shown when the coordinator (sender) posts that it suspended its
    // queues while the library lives in the cloud, gone when it resumes them or Take Online
    // succeeds; takeOnline asks the coordinator to resume.
    // isOffline answers whether the coordinator is offline now: the banner then shows at once,
    // and again whenever the window is shown while offline.
    using TakeOnline = std::function<nvl::Result<void>()>;
    void observeCloud(const void* sender, std::function<bool()> libraryInCloud, TakeOnline takeOnline,
                      std::function<bool()> isOffline = {});
    // A row for a job the cloud coordinator queued, until it ends (jobs the display leaves out,
    // such as saving a share, get none).
    void showActivityForCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation);
    // Take Online: on failure an alert tells why.
    void takeCloudOnline();
    QWidget* errorRowWidget(quint64 identifier) const { return m_errorWidgets.value(identifier); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void publishOperationAdded(const void* operation);
    void publishOperationEnded(const void* operation);
    void addJobRow(const void* job, std::unique_ptr<ActivityProgress> progress);
    void jobEnded(const void* job);
    void rebuild();
    void showCloudBannerWhileOffline();

    NVLPublishingManager* m_publishing;
    nvl::NotificationCenter& m_notifications;
    ActivityBookkeeping m_bookkeeping;
    QVBoxLayout* m_list;
    // The rows' scroll area gives its room to the placeholder while there are none.
    QWidget* m_rows = nullptr;
    QLabel* m_placeholder;
    QWidget* m_publishingBanner;
    QWidget* m_cloudBanner;
    TakeOnline m_takeOnline;
    std::function<bool()> m_libraryInCloud;
    std::function<bool()> m_cloudIsOffline;
    QHash<const void*, NVLActivityRow*> m_rowWidgets;
    QHash<quint64, QWidget*> m_errorWidgets;
    std::vector<nvl::ObserverToken> m_observers;
};
