/*
 * Adds a welcome title, import and download actions and a Quit to the feed-kind chooser, and shows
 * the progress of a cloud fetch below the tiles. The added actions do no work themselves: they end
 * the sheet with a code for its owner to act on. For the progress, showEvent() starts watching for
 * cloud jobs and takes up one already running, updateForCloudOperation() attaches to a fetch of
 * record changes, and fetchOperationDidEnd() lets it go. m_fetchOperation is the one job whose
 * change handler leads back here, so that handler is cleared before the job is released or
 * replaced.
 */
#include "feedsettings/newfeed/NVLFirstRunNewFeedController.h"

#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLCloudOperation.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "feedsettingscore/CloudServiceName.h"
#include "feedsettingscore/NewFeedSheetRules.h"
#include "legacyimport/NVLLegacyLibraryManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using NewFeedSheetRules::Action;

NVLFirstRunNewFeedController::NVLFirstRunNewFeedController(EditorServices services, QWidget* parent)
    : NVLChooseNewFeedKindViewController(parent), m_notifications(services.notifications)
{
    setObjectName(QStringLiteral("firstRunNewFeedView"));
    auto* welcome = new QLabel(tr("Welcome to Nivolo"), this);
    welcome->setObjectName(QStringLiteral("welcomeTitle"));
    QFont font = welcome->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    welcome->setFont(font);
    contentLayout()->insertWidget(0, welcome);
    heading()->setText(tr("Your library is empty. Make your first feed, or bring in one you already have."));

    // Bringing a feed in, next to making one.
    auto* others = new QHBoxLayout;
    // Looked up once, so that the buttons and the menu items are all judged by the same finding.
    const bool defaultLegacyLibraryFound = !NVLLegacyLibraryManager::URLForDefaultLibraryImport().isEmpty();
    // Makes a button whose state and tooltip come from the sheet's rules, and files it under its
    // object name for actionButton().
    const auto addAction = [this, others, defaultLegacyLibraryFound](const QString& name, const QString& title,
                                                                     Action action) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        const NewFeedSheetRules::ActionState state =
            NewFeedSheetRules::actionState(action, true, defaultLegacyLibraryFound);
        button->setEnabled(state.enabled);
        button->setToolTip(state.reason);
        // Push buttons in a dialog are auto-default unless told otherwise, and Return could then
        // press an import button instead of choosing a kind.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, action] { Q_EMIT endSheet(NewFeedSheetRules::codeForAction(action)); });
        others->addWidget(button);
        m_actionButtons.insert(name, button);
        return button;
    };
    addAction(QStringLiteral("importFileButton"), tr("Import Feed File…"), Action::ImportFile);
    addAction(QStringLiteral("downloadFeedButton"), tr("Download Feed…"), Action::DownloadFeed);
    // The older library's imports share one button.
    auto* legacy = new QPushButton(tr("Import Older Library"), this);
    legacy->setObjectName(QStringLiteral("importLegacyLibraryButton"));
    legacy->setAutoDefault(false);
    auto* legacyMenu = new QMenu(legacy);
    // A QMenu does not show its items' tooltips by default, and the reason for a disabled item
    // would stay unseen.
    legacyMenu->setToolTipsVisible(true);
    // The button is enabled when at least one of its items is. If the default location is disabled
    // but the folder choice is enabled, the button is enabled with no tooltip and the disabled
    // item keeps its own reason. If both are disabled, the button shows the reason of the last
    // item.
    bool anyLegacy = false;
    QString legacyReason;
    for (const auto& [title, action] : {std::pair{tr("From the Default Location"), Action::ImportDefaultLegacyLibrary},
                                        std::pair{tr("Choose Library Folder…"), Action::ImportLegacyLibrary}}) {
        QAction* item = legacyMenu->addAction(title);
        const NewFeedSheetRules::ActionState state =
            NewFeedSheetRules::actionState(action, true, defaultLegacyLibraryFound);
        item->setEnabled(state.enabled);
        item->setToolTip(state.reason);
        anyLegacy = anyLegacy || state.enabled;
        legacyReason = state.reason;
        connect(item, &QAction::triggered, this,
                [this, action] { Q_EMIT endSheet(NewFeedSheetRules::codeForAction(action)); });
    }
    // With a menu set, a click opens the menu, so the button needs no clicked handler of its own.
    legacy->setMenu(legacyMenu);
    legacy->setEnabled(anyLegacy);
    legacy->setToolTip(anyLegacy ? QString() : legacyReason);
    others->addWidget(legacy);
    m_actionButtons.insert(legacy->objectName(), legacy);
    others->addStretch(1);
    contentLayout()->insertLayout(extrasIndex(), others);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("cloudProgress"));
    m_progress->setAccessibleName(tr("Library download"));
    m_progress->setTextVisible(false);
    // Counts in thousandths; showProgress() scales the finished fraction to this range.
    m_progress->setRange(0, 1000);
    m_progress->hide();
    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    m_progressLabel->hide();
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_progressLabel, 2);
    // The position is asked for again, as the layout has gained a row since the last call.
    contentLayout()->insertLayout(extrasIndex(), progressRow);

    // The first run has no Cancel: Quit says what it does.
    buttons()->removeButton(cancelButton());
    // removeButton() takes the button out of the box without deleting it, so the pointer can still
    // be used here.
    cancelButton()->hide();
    // For the destructive role the box emits neither accepted nor rejected, so the clicked handler
    // below is what answers Quit.
    QPushButton* quit = buttons()->addButton(tr("Quit"), QDialogButtonBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("quitButton"));
    quit->setAutoDefault(false);
    connect(quit, &QPushButton::clicked, this,
            [this] { Q_EMIT endSheet(NewFeedSheetRules::codeForAction(Action::Quit)); });
    m_actionButtons.insert(quit->objectName(), quit);
}

NVLFirstRunNewFeedController::~NVLFirstRunNewFeedController()
{
    // The job is shared and may outlive this view. Without this it would go on queueing display
    // updates for a view that is gone.
    if (m_fetchOperation) {
        m_fetchOperation->progress().setChangeHandler({});
    }
}

void NVLFirstRunNewFeedController::showEvent(QShowEvent* event)
{
    NVLChooseNewFeedKindViewController::showEvent(event);
    // The coordinator has to be set before the view is shown, or the watch does not start.
    if (!m_cloud) {
        return;
    }
    QPointer<NVLFirstRunNewFeedController> guard(this);
    // Captured as a plain pointer, so the coordinator must live as long as the observer does.
    NVLCloudDatabaseManager* cloud = m_cloud;
    // The notice names the job only by its address: the coordinator's current job is the one.
    m_willStartToken =
        m_notifications.addObserver(NVLCloudOperation::WillStartNotification, nullptr, nvl::OperationQueue::mainQueue(),
                                    [guard, cloud](const nvl::Notification& notification) {
                                        const std::shared_ptr<NVLCloudOperation> current =
                                            cloud->currentCloudOperation();
                                        // The block runs later, on the main queue. If another job
                                        // or none is current by then, the addresses differ and the
                                        // notice is ignored.
                                        if (guard && current && current.get() == notification.object) {
                                            guard->updateForCloudOperation(current);
                                        }
                                    });
    // A job already running sends no further start notice, so it is taken up here. The observer is
    // registered first to leave no gap between the two; a job seen both ways is ignored the second
    // time.
    updateForCloudOperation(m_cloud->currentCloudOperation());
}

void NVLFirstRunNewFeedController::hideEvent(QHideEvent* event)
{
    // Ends the watch for new jobs only. A fetch already attached keeps its handler and its end
    // notice while the view is hidden.
    m_willStartToken = {};
    NVLChooseNewFeedKindViewController::hideEvent(event);
}

void NVLFirstRunNewFeedController::updateForCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation)
{
    // The display stays as it is for no job, for a job that is not a fetch of record changes, and
    // for the fetch already shown.
    if (!operation || !dynamic_cast<NVLFetchRecordChangesOperation*>(operation.get()) ||
        operation == m_fetchOperation) {
        return;
    }
    // The previous fetch must stop reporting here before the new one takes its place.
    if (m_fetchOperation) {
        m_fetchOperation->progress().setChangeHandler({});
    }
    m_fetchOperation = operation;
    QPointer<NVLFirstRunNewFeedController> guard(this);
    // The job reports from its own thread; the display changes on the main thread.
    operation->progress().setChangeHandler([guard] {
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([guard] {
            if (guard) {
                guard->showProgress();
            }
        });
    });
    // Bound to this operation's address, so the end of another job does not clear the display. The
    // assignment also replaces the token of an earlier fetch.
    m_didEndToken = m_notifications.addObserver(NVLCloudOperation::DidEndNotification, operation.get(),
                                                nvl::OperationQueue::mainQueue(), [guard](const nvl::Notification&) {
                                                    if (guard) {
                                                        guard->fetchOperationDidEnd();
                                                    }
                                                });
    m_progress->show();
    m_progressLabel->show();
    // Fills the bar at once instead of showing old values until the first report comes in.
    showProgress();
}

void NVLFirstRunNewFeedController::showProgress()
{
    // An update queued by the handler can still run after the fetch has ended and been released.
    if (!m_fetchOperation) {
        return;
    }
    const nvl::cloud::CloudProgress& progress = m_fetchOperation->progress();
    // A negative total means the amount is not known, and the bar turns into a busy indicator.
    if (progress.totalUnitCount() < 0) {
        m_progress->setRange(0, 0);
    } else {
        // Restores the range, which an unknown total may have set to 0 to 0. A fraction of 0.25
        // gives the value 250.
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(progress.fractionCompleted() * 1000));
    }
    const QString additional = withCloudServiceName(progress.localizedAdditionalDescription());
    m_progress->setToolTip(additional);
    m_progressLabel->setText(withCloudServiceName(progress.localizedDescription()));
    m_progressLabel->setToolTip(additional);
}

// With no fetch attached this just hides the bar and the label. Otherwise the handler is cleared
// while the job is still held, and after the release a later fetch can be taken up.
void NVLFirstRunNewFeedController::fetchOperationDidEnd()
{
    if (m_fetchOperation) {
        m_fetchOperation->progress().setChangeHandler({});
    }
    m_fetchOperation.reset();
    m_didEndToken = {};
    m_progress->hide();
    m_progressLabel->hide();
}
