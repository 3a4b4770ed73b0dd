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
    delete std::exchange(m_row, nullptr);
    if (operation) {
        m_row = new NVLActivityRow(std::make_unique<PublishActivityProgress>(operation), this);
        layout()->addWidget(m_row);
    }
}

void NVLPublishingProgressPopoverController::showRelativeToRect(const QRect& globalRect)
{
    resize(std::max(fontMetrics().averageCharWidth() * 50, sizeHint().width()), sizeHint().height());
    move(globalRect.center().x() - width() / 2, globalRect.bottom() + 1);
    show();
}
