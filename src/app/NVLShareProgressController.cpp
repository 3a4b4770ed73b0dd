/*
 * Runs the save of a feed's share behind a modal sheet. showProgressSheetToShareFeed() saves
 * pending changes, prepares a job with its own context and queues it; the result comes back
 * through the main queue to shareDidEnd(). Success, failure and Cancel meet in endWithCode(),
 * where m_ended lets just the first of them close the sheet and call the completion.
 */
#include "app/NVLShareProgressController.h"

#include "appcore/FeedSharingRules.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLSaveCloudShareOperation.h"
#include "library/LibraryAccess.h"
#include "library/NVLLibraryManager.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/OperationQueue.h"
#include "useroperations/SharingOperations.h"
#include "widgets/Alert.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

NVLShareProgressController::NVLShareProgressController(NVLCloudDatabaseManager* cloud, LibraryAccess* libraryManager,
                                                       QWidget* parent)
    : QDialog(parent), m_cloud(cloud), m_libraryManager(libraryManager), m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("shareProgressSheet"));
    setWindowTitle(tr("Share Feed"));
    m_message->setObjectName(QStringLiteral("shareProgressMessage"));
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("shareProgressIndicator"));
    // An equal minimum and maximum make the bar show activity without a percentage.
    bar->setRange(0, 0); // the save tells no amount
    bar->setTextVisible(false);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &NVLShareProgressController::cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(bar);
    layout->addWidget(buttons);
    setMinimumWidth(fontMetrics().averageCharWidth() * 50);
}

// A running job is cancelled, but its completion block may still run; the QPointer in it is null
// by then. The caller's completion is not called.
NVLShareProgressController::~NVLShareProgressController()
{
    if (m_operation) {
        m_operation->cancel();
    }
}

// The feed must not be null, and participants and error reporting are to be set before. The
// results of the run before are cleared here.
void NVLShareProgressController::showProgressSheetToShareFeed(NVLFeed* feed, QWidget* window,
                                                              std::function<void(int code)> completion)
{
    // The flags are passed along because setParent() with a parent alone would turn the sheet into
    // a widget embedded in the window.
    if (window && window != parentWidget()) {
        setParent(window, windowFlags());
    }
    m_completion = std::move(completion);
    m_share.reset();
    m_error.reset();
    m_ended = false;
    m_feedIdentifier = feed->identifier();
    m_message->setText(tr("Preparing to share feed…"));
    // The job reads the feed from the store, so what the window holds goes there first.
    if (auto saved = SharingOperations::keepInStore(*m_libraryManager); !saved) {
        qWarning("Sharing a feed whose last changes could not be saved: %s",
                 qPrintable(saved.error().debugDescription()));
    }
    // The job first gets a plain pointer to the context and then the ownership, so the context
    // lives as long as the job.
    std::unique_ptr<nvl::ManagedObjectContext> context = m_libraryManager->newBackgroundContext();
    m_operation = NVLSaveCloudShareOperation::saveCloudShareOperation(
        {m_cloud->privateDatabase(), m_cloud->sharedDatabase()}, context.get(), m_feedIdentifier);
    m_operation->setOwnedContext(std::move(context));
    m_operation->setParticipants(m_participants);
    QPointer<NVLShareProgressController> self(this);
    // The job ends on its own thread; the sheet and the feed change on the main thread.
    m_operation->setSaveCloudShareCompletionBlock(
        [self](const std::optional<nvl::cloud::Record>& share, const std::optional<nvl::Error>& error) {
            nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, share, error] {
                if (self) {
                    self->shareDidEnd(share, error);
                }
            });
        });
    setWindowModality(Qt::WindowModal);
    open();
    raise();
    activateWindow();
    // Queued last, when participants, context and completion block are in place, since the job may
    // start at once on another thread.
    m_cloud->addCloudOperation(m_operation);
}

void NVLShareProgressController::shareDidEnd(const std::optional<nvl::cloud::Record>& share,
                                             const std::optional<nvl::Error>& error)
{
    // A result that arrives when the sheet has already ended, as after Cancel, is dropped.
    if (m_ended) {
        return;
    }
    // A missing share counts as a failure even without an error; a general one is made up so that
    // error() tells something.
    if (error || !share) {
        reportError(error.value_or(nvl::Error(NVLCloudOperation::ErrorDomainName, 0, tr("The share was not saved."))));
        return;
    }
    // The job stored the share with the feed in its own context; the window's context takes it.
    mergeOtherSaves(*m_libraryManager);
    auto* feed = dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
        NVLFeed::entityName(), m_libraryManager->mainContext(), m_feedIdentifier));
    SharingOperations::keepShare(feed, share->encodedSystemFields());
    // Set before ending, because the completion called from endWithCode() reads share().
    m_share = share;
    endWithCode(1);
}

void NVLShareProgressController::mergeOtherSaves(LibraryAccess& library)
{
    if (auto* manager = dynamic_cast<NVLLibraryManager*>(&library)) {
        manager->updatePersistentStoreHistory();
    }
}

void NVLShareProgressController::cancel()
{
    if (m_operation) {
        m_operation->cancel();
    }
    endWithCode(0);
}

// May be called more than once; later calls do nothing until a new run clears m_ended.
void NVLShareProgressController::endWithCode(int code)
{
    if (m_ended) {
        return;
    }
    // Set before done(), whose signals may lead back here.
    m_ended = true;
    m_operation.reset();
    done(code);
    // The completion is taken out of the member before the call, so it runs once and may itself
    // start a new run with another completion.
    if (auto completion = std::exchange(m_completion, {})) {
        completion(code);
    }
}

void NVLShareProgressController::reportError(const nvl::Error& error)
{
    // Kept even when an alert is shown, so the caller can read it after the end.
    m_error = error;
    const FeedSharingRules::ProgressEnd end = FeedSharingRules::progressEndForError(error, m_reportErrors);
    if (!end.showsAlert) {
        endWithCode(end.code);
        return;
    }
    // The sheet ends once the alert is answered.
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("shareFeedFailedAlert");
    alert.message = tr("Couldn't share feed.");
    alert.informativeText = error.localizedDescription();
    QPointer<NVLShareProgressController> self(this);
    const int code = end.code;
    // The alert is answered later, when the sheet may be gone, hence the QPointer and the copied
    // code.
    Alert::show(alert, this, [self, code](const UserInteraction::AlertAnswer&) {
        if (self) {
            self->endWithCode(code);
        }
    });
}
