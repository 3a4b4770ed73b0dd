/*
 * Turns the publishing manager's announcements and each operation's own signals into one signal,
 * feedProgressChanged. An announcement reaches the observer block, is handed to follow on this
 * object's thread, and the operation then stays in m_operations until operationDidChange finds it
 * finished. The signal carries only the feed's ID, so whoever draws the row asks progressForFeed
 * for the current values. The map and the set of pending redraws are changed on this object's
 * thread alone and have no lock.
 */
#include "appcore/SidebarPublishProgress.h"

#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"

#include "appcore/SidebarRowValues.h"
#include "platform/foundation/NotificationCenter.h"

#include <QThread>
#include <QTimer>

namespace {

// Progress reports come per block of data; the rows are redrawn at most this often.
constexpr int ProgressRedrawInterval = 100;

} // namespace

SidebarPublishProgress::SidebarPublishProgress(nvl::NotificationCenter& center, QObject* parent) : QObject(parent)
{
    // Delivered on the posting thread while the manager still holds the operation, so that a
    // reference can be taken before the operation may end and go.
    m_token = center.addObserver(NVLPublishingManagerDidAddOperationNotification, nullptr, nullptr,
                                 [this](const nvl::Notification& note) {
                                     auto* posted = static_cast<const NVLPublishOperation*>(note.object);
                                     if (!posted) {
                                         return;
                                     }
                                     // The notification carries a bare pointer. Taking a share of
                                     // ownership here lets the queued call below bring the
                                     // operation to another thread without it being destroyed on
                                     // the way.
                                     auto operation = std::dynamic_pointer_cast<NVLPublishOperation>(
                                         const_cast<NVLPublishOperation*>(posted)->shared_from_this());
                                     if (!operation) {
                                         return;
                                     }
                                     if (QThread::currentThread() == thread()) {
                                         follow(operation);
                                     } else {
                                         QMetaObject::invokeMethod(
                                             this, [this, operation] { follow(operation); }, Qt::QueuedConnection);
                                     }
                                 });
}

SidebarPublishProgress::~SidebarPublishProgress()
{
    m_token.remove();
}

void SidebarPublishProgress::follow(const std::shared_ptr<NVLPublishOperation>& operation)
{
    // A queued announcement can arrive after its operation has ended. Entering it would leave a
    // row showing a publish that is over.
    if (operation->isFinished()) {
        return;
    }
    const nvl::ManagedObjectID feedID = operation->feedID();
    if (const std::shared_ptr<NVLPublishOperation> previous = m_operations.value(feedID)) {
        disconnect(previous.get(), nullptr, this, nullptr);
    }
    m_operations.insert(feedID, operation);
    const NVLPublishOperation* followed = operation.get();
    // Both are reported from the operation's thread; the rows are read on this one.
    connect(
        followed, &nvl::Operation::finishedChanged, this, [this, followed] { operationDidChange(followed); },
        Qt::QueuedConnection);
    connect(
        followed, &NVLPublishOperation::progressChanged, this,
        [this, feedID] {
            // The first report starts the timer and later ones are dropped until it fires, since
            // the row reads the newest values then. Reports at 0, 30 and 90 ms give one signal at
            // about 100 ms; one at 110 ms gives the next at about 210 ms.
            if (!m_pendingRedraws.contains(feedID)) {
                m_pendingRedraws.insert(feedID);
                QTimer::singleShot(ProgressRedrawInterval, this, [this, feedID] {
                    m_pendingRedraws.remove(feedID);
                    Q_EMIT feedProgressChanged(feedID);
                });
            }
        },
        Qt::QueuedConnection);
    Q_EMIT feedProgressChanged(feedID);
    // It may have ended on its own thread before the connection was made.
    if (operation->isFinished()) {
        operationDidChange(followed);
    }
}

void SidebarPublishProgress::operationDidChange(const NVLPublishOperation* operation)
{
    const nvl::ManagedObjectID feedID = operation->feedID();
    const std::shared_ptr<NVLPublishOperation> followed = m_operations.value(feedID);
    // Only the operation the feed still follows may clear the entry, so a change reported by a
    // replaced one does not drop its successor.
    if (followed.get() != operation || !operation->isFinished()) {
        return;
    }
    disconnect(followed.get(), nullptr, this, nullptr);
    // Removed before the signal, so that a row reading on feedProgressChanged finds no publish.
    // The local shared pointer still holds the operation until this method returns.
    m_operations.remove(feedID);
    Q_EMIT feedProgressChanged(feedID);
}

std::shared_ptr<NVLPublishOperation> SidebarPublishProgress::operationForFeed(const nvl::ManagedObjectID& feedID) const
{
    return m_operations.value(feedID);
}

std::optional<SidebarPublishProgress::Progress>
SidebarPublishProgress::progressForFeed(const nvl::ManagedObjectID& feedID) const
{
    const std::shared_ptr<NVLPublishOperation> operation = m_operations.value(feedID);
    if (!operation) {
        return std::nullopt;
    }
    return Progress{
        SidebarRowValues::progressFraction(operation->uploadTotalByteCount(), operation->uploadCompletedByteCount()),
        operation->additionalDescription()};
}
