#pragma once

#include <QFrame>

#include <memory>

class NVLActivityRow;
class NVLPublishOperation;

// The progress popover of a running publish: one activity row in a popup frame, shown under the
// toolbar's Publish button (or a sidebar row's ring). It closes on a click outside, when its
// publish finishes, and when it is given another publish.
class NVLPublishingProgressPopoverController final : public QFrame {
    Q_OBJECT

public:
    explicit NVLPublishingProgressPopoverController(QWidget* parent = nullptr);

    void setPublishOperation(const std::shared_ptr<NVLPublishOperation>& operation);
    // Shows the popover below the rectangle (global coordinates).
    void showRelativeToRect(const QRect& globalRect);
    NVLActivityRow* row() const { return m_row; }
    const std::shared_ptr<NVLPublishOperation>& publishOperation() const { return m_operation; }

private:
    std::shared_ptr<NVLPublishOperation> m_operation;
    NVLActivityRow* m_row = nullptr;
};
