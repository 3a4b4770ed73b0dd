/*
 * Fills a popover with one item's error messages and passes a click on its edit button on as
 * editItemRequested, with the item last given to setItem.
 */
#include "app/NVLItemTableCellErrorPopoverController.h"

#include "appcore/ItemDisplayValues.h"
#include "model/feed/NVLFeedItem.h"

#include <QHBoxLayout>
#include <QPushButton>

NVLItemTableCellErrorPopoverController::NVLItemTableCellErrorPopoverController(QWidget* parent)
    : NVLPopover(parent), m_editButton(new QPushButton(tr("Edit Item…"), this))
{
    setObjectName(QStringLiteral("itemErrorPopover"));
    setAccessibleName(tr("Item Errors"));
    connect(m_editButton, &QPushButton::clicked, this, [this] {
        // No signal goes out before an item is set or after setItem(nullptr).
        if (m_item) {
            Q_EMIT editItemRequested(m_item);
        }
    });
    buttonRow()->addWidget(m_editButton);
}

void NVLItemTableCellErrorPopoverController::setItem(NVLFeedItem* item, const QStringList& messages)
{
    m_item = item;
    const QString title = item ? ItemDisplayValues::titleForPreview(item) : QString();
    setContents(title.isEmpty() ? tr("This item has errors") : tr("“%1” has errors").arg(title), messages);
}
