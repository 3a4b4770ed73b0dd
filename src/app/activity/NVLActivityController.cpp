/*
 * Keeps a window listing running jobs, failed publishes and two status banners. Notifications
 * delivered on the main queue, or direct calls for cloud operations, add a row for a job; its end
 * removes the row, and a failed publish leaves an error entry behind. The bookkeeping object
 * decides order, dividers and placeholder, while a map from job address to row widget holds the
 * widgets. Each change updates both and then calls rebuild, which lays the list out again from
 * that state.
 */
#include "app/activity/NVLActivityController.h"

#include "app/activity/NVLActivityRow.h"
#include "appcore/ActivityAdapters.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "weblog/NVLWeblogManager.h"
#include "widgets/Alert.h"
#include "widgets/WindowExtensions.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent)
{
    // The object name matters beyond styling: rebuild recognises dividers by it and deletes them.
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("activityDivider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The queued operation the notification names, as its own type; none when it is not queued there.
template <typename Job>
std::shared_ptr<Job> queuedOperation(const nvl::OperationQueue& queue, const void* object)
{
    // The notification's object is compared as an address and not dereferenced, so a stale one is
    // harmless here. The match yields a shared pointer, which keeps the job alive for its row. A
    // queued job of another type also gives null.
    for (const auto& queued : queue.operations()) {
        if (queued.get() == object) {
            return std::dynamic_pointer_cast<Job>(queued);
        }
    }
    return nullptr;
}

} // namespace

// Without a publishing manager the window still works, but it observes no publishes and its
// suspended banner stays hidden.
NVLActivityController::NVLActivityController(NVLPublishingManager* publishing, nvl::NotificationCenter& notifications,
                                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_publishing(publishing), m_notifications(notifications), m_list(new QVBoxLayout),
      m_placeholder(new QLabel(tr("No Activities"), this)), m_publishingBanner(new QWidget(this)),
      m_cloudBanner(new QWidget(this))
{
    setObjectName(QStringLiteral("activityWindow"));
    setWindowTitle(tr("Activity"));
    auto* layout = new QVBoxLayout(this);
    auto* bannerLayout = new QHBoxLayout(m_publishingBanner);
    m_publishingBanner->setObjectName(QStringLiteral("publishingSuspendedBanner"));
    auto* bannerText = new QLabel(tr("Publishing is suspended until the network is back."), m_publishingBanner);
    bannerText->setWordWrap(true);
    bannerLayout->addWidget(bannerText);
    layout->addWidget(m_publishingBanner);
    m_cloudBanner->setObjectName(QStringLiteral("cloudOfflineBanner"));
    auto* cloudLayout = new QHBoxLayout(m_cloudBanner);
    auto* cloudText =
        new QLabel(tr("Cloud Sync is currently offline. No changes will be sent or received."), m_cloudBanner);
    cloudText->setWordWrap(true);
    cloudLayout->addWidget(cloudText, 1);
    auto* takeOnline = new QPushButton(tr("Take Online"), m_cloudBanner);
    takeOnline->setObjectName(QStringLiteral("takeCloudOnlineButton"));
    connect(takeOnline, &QPushButton::clicked, this, &NVLActivityController::takeCloudOnline);
    cloudLayout->addWidget(takeOnline);
    m_cloudBanner->hide();
    layout->addWidget(m_cloudBanner);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setLayout(m_list);
    // This stretch stays the last item of the list for good: rebuild clears down to one item and
    // inserts in front of it, which keeps the rows at the top.
    m_list->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    m_rows = scroll;
    m_placeholder->setObjectName(QStringLiteral("noActivitiesLabel"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    QFont placeholderFont = m_placeholder->font();
    placeholderFont.setPointSizeF(placeholderFont.pointSizeF() * 1.3);
    m_placeholder->setFont(placeholderFont);
    m_placeholder->setEnabled(false);
    layout->addWidget(m_placeholder, 1);
    resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 12);
    if (m_publishing) {
        // Publish notifications come from the manager's own centre, whereas the weblog, asset and
        // cloud observers use the one passed to the constructor.
        nvl::NotificationCenter& center = m_publishing->notificationCenter();
        // The handlers touch widgets, so they have to run on the main queue.
        nvl::OperationQueue* main = nvl::OperationQueue::mainQueue();
        m_observers.push_back(center.addObserver(
            NVLPublishingManagerDidAddOperationNotification, nullptr, main,
            [this](const nvl::Notification& notification) { publishOperationAdded(notification.object); }));
        m_observers.push_back(center.addObserver(
            NVLPublishOperationDidEndNotification, nullptr, main,
            [this](const nvl::Notification& notification) { publishOperationEnded(notification.object); }));
        // Makes the handlers for the two notifications below, which differ just in whether the
        // banner is shown.
        const auto suspended = [this](bool shown) {
            return [this, shown](const nvl::Notification&) {
                m_bookkeeping.setBanner(ActivityBookkeeping::Banner::PublishingSuspended, shown);
                rebuild();
            };
        };
        m_observers.push_back(
            center.addObserver(NVLPublishManagerDidDisableOperationsNotification, nullptr, main, suspended(true)));
        m_observers.push_back(
            center.addObserver(NVLPublishManagerDidEnableOperationsNotification, nullptr, main, suspended(false)));
        // Publishing may have been suspended before this window existed, and the notification for
        // that is not seen here, so the current state is read once.
        m_bookkeeping.setBanner(ActivityBookkeeping::Banner::PublishingSuspended,
                                m_publishing->arePublishOperationsSuspended());
    }
    rebuild();
}

NVLActivityController::~NVLActivityController() = default;

// The cloud state is asked for again before showing, because a disable notification is ignored if
// the library was not in the cloud when it came.
void NVLActivityController::showWindow()
{
    showCloudBannerWhileOffline();
    // A window closed or minimised comes back as it was left, and in view on its screen.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    WindowExtensions::keepOnScreen(this);
    raise();
    activateWindow();
}

void NVLActivityController::requestAttention()
{
    showWindow();
    QApplication::alert(this);
}

QList<NVLActivityRow*> NVLActivityController::rows() const
{
    QList<NVLActivityRow*> rows;
    for (const void* job : m_bookkeeping.rows()) {
        // Relies on each job in the bookkeeping having a widget in the map; the add and remove
        // methods change the two together.
        rows.append(m_rowWidgets.value(job));
    }
    return rows;
}

// The manager is captured as a plain pointer and used whenever a job is added, so it must outlive
// the observer. A job no longer in the queue when the notification arrives gets no row.
void NVLActivityController::observeWeblogJobs(NVLWeblogManager* weblogs)
{
    if (!weblogs) {
        return;
    }
    m_observers.push_back(m_notifications.addObserver(
        NVLWeblogManagerDidAddOperationNotification, nullptr, nvl::OperationQueue::mainQueue(),
        [this, weblogs](const nvl::Notification& notification) {
            if (auto job = queuedOperation<NVLWeblogOperation>(weblogs->operationQueue(), notification.object)) {
                addJobRow(notification.object, std::make_unique<WeblogActivityProgress>(job));
            }
        }));
}

// Works like observeWeblogJobs, with the asset manager's queue and its own progress adapter; the
// same lifetime rule holds for the manager.
void NVLActivityController::observeFeedAssets(NVLFeedAssetsManager* assets)
{
    if (!assets) {
        return;
    }
    m_observers.push_back(m_notifications.addObserver(
        NVLFeedAssetsManagerDidAddOperationNotification, nullptr, nvl::OperationQueue::mainQueue(),
        [this, assets](const nvl::Notification& notification) {
            if (auto job =
                    queuedOperation<NVLFetchFeedAssetsOperation>(*assets->operationQueue(), notification.object)) {
                addJobRow(notification.object, std::make_unique<FeedAssetsActivityProgress>(job));
            }
        }));
}

// Sender limits both observers to notifications from that object. The two conditions are stored as
// well, since showCloudBannerWhileOffline evaluates them on later showings.
void NVLActivityController::observeCloud(const void* sender, std::function<bool()> libraryInCloud,
                                         TakeOnline takeOnline, std::function<bool()> isOffline)
{
    m_takeOnline = std::move(takeOnline);
    // Copied, not moved, because the lambda below captures the same function.
    m_libraryInCloud = libraryInCloud;
    m_cloudIsOffline = std::move(isOffline);
    nvl::NotificationCenter& center = m_notifications;
    nvl::OperationQueue* main = nvl::OperationQueue::mainQueue();
    m_observers.push_back(center.addObserver(NVLCloudDatabaseManager::DidDisableCloudOperationsNotification, sender,
                                             main, [this, libraryInCloud](const nvl::Notification&) {
                                                 // Being offline matters to the user just when the
                                                 // library is in the cloud. This is asked when the
                                                 // notification arrives, as the answer can change
                                                 // after the observer is set up.
                                                 if (libraryInCloud && libraryInCloud()) {
                                                     m_bookkeeping.setBanner(ActivityBookkeeping::Banner::CloudOffline,
                                                                             true);
                                                     rebuild();
                                                 }
                                             }));
    m_observers.push_back(center.addObserver(
        NVLCloudDatabaseManager::DidEnableCloudOperationsNotification, sender, main, [this](const nvl::Notification&) {
            m_bookkeeping.setBanner(ActivityBookkeeping::Banner::CloudOffline, false);
            rebuild();
        }));
    // Covers a cloud that went offline before the observers were added.
    showCloudBannerWhileOffline();
}

// Raises the banner but does not take it down; that is left to the enable notification and
// takeCloudOnline. Nothing happens until observeCloud has supplied both conditions, and a banner
// already shown saves the rebuild.
void NVLActivityController::showCloudBannerWhileOffline()
{
    if (m_cloudIsOffline && m_libraryInCloud && m_cloudIsOffline() && m_libraryInCloud() &&
        !m_bookkeeping.isBannerShown(ActivityBookkeeping::Banner::CloudOffline)) {
        m_bookkeeping.setBanner(ActivityBookkeeping::Banner::CloudOffline, true);
        rebuild();
    }
}

// A null operation, or one the adapter does not list, is ignored. There is no queue lookup,
// because the caller already hands over the owning pointer.
void NVLActivityController::showActivityForCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation)
{
    if (operation && CloudActivityProgress::isListed(*operation)) {
        addJobRow(operation.get(), std::make_unique<CloudActivityProgress>(operation));
    }
}

void NVLActivityController::takeCloudOnline()
{
    if (!m_takeOnline) {
        return;
    }
    const nvl::Result<void> result = m_takeOnline();
    // On success the banner goes at once, without waiting for the enable notification. On failure
    // it stays, so the user can try again after the alert.
    if (result) {
        m_bookkeeping.setBanner(ActivityBookkeeping::Banner::CloudOffline, false);
        rebuild();
        return;
    }
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("takeCloudOnlineAlert");
    alert.message = tr("Cannot take Cloud Sync online.");
    alert.informativeText = result.error().localizedDescription();
    Alert::show(alert, this, {});
}

// Shared path for weblog, asset and cloud jobs. The job's address is the key, so a second
// announcement of the same job adds nothing.
void NVLActivityController::addJobRow(const void* job, std::unique_ptr<ActivityProgress> progress)
{
    if (m_rowWidgets.contains(job)) {
        return;
    }
    // Taken before the unique pointer is moved into the row; the row then holds the adapter, and
    // this plain pointer is used for the connection and the check below.
    ActivityProgress* observed = progress.get();
    m_bookkeeping.addRow(job);
    auto* row = new NVLActivityRow(std::move(progress), this);
    m_rowWidgets.insert(job, row);
    // The adapter is the sender, so the lambda cannot run after it has been destroyed. Changes
    // before the finish are ignored here.
    connect(observed, &ActivityProgress::changed, this, [this, job, observed] {
        if (observed->isFinished()) {
            jobEnded(job);
        }
    });
    rebuild();
    // It may have ended before the row observed it.
    if (observed->isFinished()) {
        jobEnded(job);
    }
}

// Taking the row out of the map makes a repeated call harmless: the second finds null and does
// nothing. That can occur when the changed signal and the direct check in addJobRow both see the
// job finished.
void NVLActivityController::jobEnded(const void* job)
{
    if (NVLActivityRow* row = m_rowWidgets.take(job)) {
        m_bookkeeping.removeRow(job);
        // Deferred, because this can run inside a signal from the adapter that the row holds.
        row->deleteLater();
        rebuild();
    }
}

// Publishes have their own path, since their end comes as a notification and may carry an error;
// no changed signal is connected for them.
void NVLActivityController::publishOperationAdded(const void* object)
{
    // The notification names the operation; the manager's queue holds its owner.
    std::shared_ptr<NVLPublishOperation> operation;
    for (const auto& queued : m_publishing->operationQueue().operations()) {
        if (queued.get() == object) {
            operation = std::dynamic_pointer_cast<NVLPublishOperation>(queued);
        }
    }
    if (!operation || m_rowWidgets.contains(object)) {
        return;
    }
    m_bookkeeping.addRow(object);
    auto* row = new NVLActivityRow(std::make_unique<PublishActivityProgress>(operation), this);
    m_rowWidgets.insert(object, row);
    rebuild();
    // It may have ended before the row observed it.
    if (operation->isFinished()) {
        // If the end notification arrives later as well, it finds no row and returns.
        publishOperationEnded(object);
    }
}

// An operation without a row is ignored, which also drops the error of one that was never listed.
void NVLActivityController::publishOperationEnded(const void* object)
{
    NVLActivityRow* row = m_rowWidgets.take(object);
    if (!row) {
        return;
    }
    // The cast relies on publish jobs getting their rows from publishOperationAdded, which creates
    // this adapter type.
    auto* progress = static_cast<PublishActivityProgress*>(row->progress());
    // Copied out while the row and its adapter still exist; the value is needed again after the
    // rebuild.
    const std::optional<nvl::Error> error = progress->operation()->operationError();
    if (error) {
        // The feed's name and the error text go to the bookkeeping as title and message, so the
        // failure stays listed after its job row is gone.
        m_bookkeeping.removeRow(object, progress->operation()->feedName(), error->localizedDescription());
    } else {
        m_bookkeeping.removeRow(object);
    }
    row->deleteLater();
    rebuild();
    // Comes after the rebuild, so the window opens with the error already in it.
    if (error) {
        requestAttention();
    }
}

// Can be called at any time on the main thread, and repeatedly, since it derives the whole list
// from the bookkeeping. Banners sit outside the scrolled list and are just shown or hidden.
void NVLActivityController::rebuild()
{
    // Everything but the stretch goes, then comes back in the bookkeeping's order; rows are kept.
    while (m_list->count() > 1) {
        QLayoutItem* item = m_list->takeAt(0);
        if (QWidget* widget = item->widget()) {
            if (widget->objectName() == u"activityDivider" || widget->objectName() == u"activityErrorRow") {
                // Dividers and error rows are created afresh in each pass, so the old ones go. Job
                // rows are hidden and kept, because the map still refers to them and they hold
                // their job's progress.
                widget->deleteLater();
            } else {
                widget->hide();
            }
        }
        // Deletes the layout's wrapper item; the widget is not owned by it.
        delete item;
    }
    m_errorWidgets.clear();
    const bool suspended = m_bookkeeping.isBannerShown(ActivityBookkeeping::Banner::PublishingSuspended);
    const bool offline = m_bookkeeping.isBannerShown(ActivityBookkeeping::Banner::CloudOffline);
    m_publishingBanner->setVisible(suspended);
    m_cloudBanner->setVisible(offline);
    // Entry counts what the user sees as items, banners first, while position counts layout slots
    // including dividers. With one banner and two jobs, the jobs are entries 1 and 2; if a divider
    // belongs below entry 1, the first job takes slot 0, the divider slot 1 and the second job
    // slot 2.
    qsizetype entry = (suspended ? 1 : 0) + (offline ? 1 : 0);
    int position = 0;
    const auto add = [&](QWidget* widget) {
        m_list->insertWidget(position++, widget);
        widget->show();
        if (m_bookkeeping.drawsDividerBelow(entry++)) {
            m_list->insertWidget(position++, divider(this));
        }
    };
    for (const ActivityBookkeeping::ErrorRow& error : m_bookkeeping.errorRows()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("activityErrorRow"));
        auto* layout = new QGridLayout(row);
        auto* title = new QLabel(error.title, row);
        title->setObjectName(QStringLiteral("errorTitle"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto* message = new QLabel(error.message, row);
        message->setObjectName(QStringLiteral("errorMessage"));
        message->setWordWrap(true);
        // Error text can contain characters that look like markup; they are to appear as they are.
        message->setTextFormat(Qt::PlainText);
        auto* dismiss = new QPushButton(tr("Dismiss"), row);
        dismiss->setObjectName(QStringLiteral("dismissErrorButton"));
        layout->addWidget(title, 0, 0);
        layout->addWidget(message, 1, 0);
        layout->addWidget(dismiss, 0, 1, 2, 1, Qt::AlignVCenter);
        // Copied, because the loop's reference into the bookkeeping is no longer valid when the
        // button is clicked.
        const quint64 identifier = error.identifier;
        connect(dismiss, &QPushButton::clicked, this, [this, identifier] {
            m_bookkeeping.dismissError(identifier);
            // Queued, so the button's click has been fully handled before the rebuild takes its
            // row out of the layout.
            QMetaObject::invokeMethod(this, &NVLActivityController::rebuild, Qt::QueuedConnection);
        });
        m_errorWidgets.insert(identifier, row);
        add(row);
    }
    for (const void* job : m_bookkeeping.rows()) {
        // The add lambda uses the widget without a null check, so a job listed in the bookkeeping
        // but missing from the map would crash here.
        add(m_rowWidgets.value(job));
    }
    // Placeholder and list exclude each other, so one of them fills the space below the banners.
    m_placeholder->setVisible(m_bookkeeping.showsPlaceholder());
    m_rows->setVisible(!m_bookkeeping.showsPlaceholder());
    // The fallback height serves a widget that has no screen.
    const int screenHeight = screen() ? screen()->availableGeometry().height() : 800;
    const int height = ActivityBookkeeping::windowHeight(sizeHint().height(), fontMetrics().height() * 12,
                                                         m_bookkeeping.showsPlaceholder(), screenHeight);
    // The height does not drop below twelve text lines, 204 pixels for a font height of 17; the
    // width the user chose is kept. Growing may push the bottom edge off the screen, hence the
    // correction after it.
    resize(width(), std::max(height, fontMetrics().height() * 12));
    WindowExtensions::keepOnScreen(this);
}

void NVLActivityController::keyPressEvent(QKeyEvent* event)
{
    // A plain QWidget does not close on Escape as a QDialog does. Other keys go on to the base
    // class.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
