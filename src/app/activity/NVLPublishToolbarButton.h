#pragma once

#include "platform/foundation/ObserverToken.h"
#include "platform/store/ManagedObjectID.h"

#include <QToolButton>

#include <memory>
#include <optional>

class NVLFeed;
class NVLPublishOperation;
class NVLPublishingManager;

// The toolbar's Publish button: it follows the selected feed's running publish and draws a thin
// bar of its progress under its image, in the highlight colour. A publish queued for the feed
// later shows at once (the manager's did-add notice); the bar goes when the publish finishes.
class NVLPublishToolbarButton final : public QToolButton {
    Q_OBJECT

public:
    explicit NVLPublishToolbarButton(QWidget* parent = nullptr);
    ~NVLPublishToolbarButton() override;

    void setPublishingManager(NVLPublishingManager* publishing);
    // The feed whose publishing the button shows; none shows none.
    void setFeed(NVLFeed* feed);
    const std::shared_ptr<NVLPublishOperation>& observedOperation() const { return m_operation; }
    void setObservedOperation(const std::shared_ptr<NVLPublishOperation>& operation);
    // The part of the track filled now, in points (0 without a publish).
    double filledWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void operationAdded(const void* operation);
    void operationChanged();

    NVLPublishingManager* m_publishing = nullptr;
    std::optional<nvl::ManagedObjectID> m_feedID;
    std::shared_ptr<NVLPublishOperation> m_operation;
    QMetaObject::Connection m_progressConnection;
    QMetaObject::Connection m_finishedConnection;
    nvl::ObserverToken m_addToken;
};
