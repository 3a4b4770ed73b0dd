/*
 * Reuses the base popover for a single validation message, set as the title with an empty list,
 * and places it by a button's on-screen rectangle.
 */
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QVBoxLayout>

NVLItemEditorErrorPopoverController::NVLItemEditorErrorPopoverController(QWidget* parent) : NVLPopover(parent)
{
    setAccessibleName(tr("Error"));
}

void NVLItemEditorErrorPopoverController::setTitle(const QString& message)
{
    setContents(message, {});
}

void NVLItemEditorErrorPopoverController::addCustomView(QWidget* view)
{
    // The base constructor installs this column. With title, messages and button row the count is
    // 3, so the view goes in at index 2.
    auto* column = qobject_cast<QVBoxLayout*>(layout());
    // Above the button row, which is the column's last entry.
    column->insertWidget(column->count() - 1, view);
    adjustSize();
}

void NVLItemEditorErrorPopoverController::showRelativeToButton(const QWidget* button)
{
    showRelativeToRect(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
}
