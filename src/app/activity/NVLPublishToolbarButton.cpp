/*
 * Keeps the button tied to the publish of one feed and paints its upload progress.
 * setPublishingManager() and setFeed() may come in either order: each looks up the running publish
 * once both are known, and operationAdded() catches those queued later. All of them end in
 * setObservedOperation(), which alone changes the observed operation and its two connections. The
 * bar's width is not stored but worked out from the byte counts at each paint.
 */
#include "app/activity/NVLPublishToolbarButton.h"

#include "appcore/PublishButtonProgress.h"
#include "model/feed/NVLFeed.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QPainter>
#include <QPainterPath>

NVLPublishToolbarButton::NVLPublishToolbarButton(QWidget* parent) : QToolButton(parent)
{
}

NVLPublishToolbarButton::~NVLPublishToolbarButton() = default;

void NVLPublishToolbarButton::setPublishingManager(NVLPublishingManager* publishing)
{
    if (publishing == m_publishing) {
        return;
    }
    m_publishing = publishing;
    // The old manager's token is given up first, also when the new manager is null and nothing is
    // registered in its place.
    m_addToken = {};
    if (publishing) {
        // Posted on the adding thread; the button looks on the main queue.
        m_addToken = publishing->notificationCenter().addObserver(
            NVLPublishingManagerDidAddOperationNotification, nullptr, nvl::OperationQueue::mainQueue(),
            [this](const nvl::Notification& notification) { operationAdded(notification.object); });
    }
    // A publish added before the registration sends no further notice, so it is looked up here.
    setObservedOperation(publishing && m_feedID ? publishing->operationForFeed(*m_feedID) : nullptr);
}

void NVLPublishToolbarButton::setFeed(NVLFeed* feed)
{
    const std::optional<nvl::ManagedObjectID> feedID = feed ? std::optional(feed->objectID()) : std::nullopt;
    // Feeds are compared by object ID, so a different NVLFeed pointer with the same ID changes
    // nothing.
    if (feedID == m_feedID) {
        return;
    }
    m_feedID = feedID;
    setObservedOperation(m_publishing && m_feedID ? m_publishing->operationForFeed(*m_feedID) : nullptr);
}

void NVLPublishToolbarButton::setObservedOperation(const std::shared_ptr<NVLPublishOperation>& operation)
{
    // Setting the same operation again must not connect twice. Null is let through and clears the
    // button.
    if (operation && operation == m_operation) {
        return;
    }
    disconnect(m_progressConnection);
    disconnect(m_finishedConnection);
    m_operation = operation;
    if (m_operation) {
        // Reports come from the operation's thread; the button changes on its own.
        m_progressConnection = connect(m_operation.get(), &NVLPublishOperation::progressChanged, this,
                                       qOverload<>(&QWidget::update), Qt::QueuedConnection);
        m_finishedConnection = connect(m_operation.get(), &nvl::Operation::finishedChanged, this,
                                       &NVLPublishToolbarButton::operationChanged, Qt::QueuedConnection);
        // It may have finished before the button observed it.
        operationChanged();
    }
    update();
}

void NVLPublishToolbarButton::operationAdded(const void* object)
{
    if (!m_publishing || !m_feedID) {
        return;
    }
    // The notice comes for publishes of other feeds too. Its object is only compared as an address
    // with the manager's operation for this feed, never dereferenced.
    const std::shared_ptr<NVLPublishOperation> operation = m_publishing->operationForFeed(*m_feedID);
    if (operation && operation.get() == object) {
        setObservedOperation(operation);
    }
}

void NVLPublishToolbarButton::operationChanged()
{
    // Looks at the operation held now, not at the sender: a queued call left over from a replaced
    // operation thus cannot clear a publish that is still running.
    if (m_operation && m_operation->isFinished()) {
        setObservedOperation(nullptr);
    }
}

double NVLPublishToolbarButton::filledWidth() const
{
    if (!m_operation) {
        return 0.0;
    }
    // A total of 0 gives an empty bar instead of a division by zero; 50 of 200 bytes give the
    // fraction 0.25.
    const qint64 total = m_operation->uploadTotalByteCount();
    const double fraction = total > 0 ? double(m_operation->uploadCompletedByteCount()) / double(total) : 0.0;
    return PublishButtonProgress::filledWidth(fraction, PublishButtonProgress::trackRect(QRectF(rect())).width());
}

void NVLPublishToolbarButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!m_operation) {
        return;
    }
    namespace Bar = PublishButtonProgress;
    // Over the image, not under it: the theme's icons are opaque where the bar runs.
    const QRectF track = Bar::trackRect(QRectF(rect()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, Bar::CornerRadius, Bar::CornerRadius);
    painter.fillPath(trackPath, palette().color(QPalette::Base));
    painter.setPen(QPen(palette().color(QPalette::Mid), 1.0));
    // Moved in by half the pen's width, so that the line of width 1 stays inside the track.
    const QRectF outline = track.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(outline, outline.height() / 2, outline.height() / 2);
    const double filled = filledWidth();
    if (filled >= 1.0) {
        QPainterPath fill;
        fill.addRoundedRect(track, track.height() / 2, track.height() / 2);
        // The fill has the shape of the whole track and is clipped to the filled width, so its
        // left end follows the track's curve however short it is.
        painter.setClipRect(QRectF(track.x(), track.y(), filled, track.height()));
        painter.fillPath(fill, palette().color(QPalette::Highlight));
    }
}
