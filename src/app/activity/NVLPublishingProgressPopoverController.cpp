/*
 * Holds at most one row, made anew for each publish; the row owns the progress object whose
 * changed signal closes the popup, so deleting the row also ends that connection.
 */
#include "app/activity/NVLPublishingProgressPopoverController.h"

#include "app/activity/NVLActivityRow.h"
#include "appcore/ActivityAdapters.h"

#include <QVBoxLayout>

NVLPublishingProgressPopoverController::NVLPublishingProgressPopoverController(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("publishProgressPopover"));
    setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(this);
}

void NVLPublishingProgressPopoverController::setPublishOperation(const std::shared_ptr<NVLPublishOperation>& operation)
{
    if (operation == m_operation) {
        return;
    }
    hide();
    m_operation = operation;
    delete std::exchange(m_row, nullptr);
    if (operation) {
        auto progress = std::make_unique<PublishActivityProgress>(operation);
        // The row's job is done: the popover closes and is built anew for the next publish.
        connect(progress.get(), &ActivityProgress::changed, this, [this, observed = progress.get()] {
            if (observed->isFinished()) {
                hide();
            }
        });
        // Read before the move, after which the local pointer is empty. A publish that had already
        // finished may send no further change.
        const bool finished = progress->isFinished();
        m_row = new NVLActivityRow(std::move(progress), this);
        layout()->addWidget(m_row);
        if (finished) {
            hide();
        }
    }
}

void NVLPublishingProgressPopoverController::showRelativeToRect(const QRect& globalRect)
{
    resize(std::max(fontMetrics().averageCharWidth() * 50, sizeHint().width()), sizeHint().height());
    // With a centre at 500 and a width of 300 the left edge is at 350. QRect's bottom() is the
    // last row inside, hence the 1.
    move(globalRect.center().x() - width() / 2, globalRect.bottom() + 1);
    show();
}
