/*
 * Lines up label columns in two passes: the widest natural width is found first and then given to
 * every label as its minimum. The pane version asks each pane for its width and hands back the
 * maximum, and the form functions do the measuring and setting for a single QFormLayout.
 */
#include "feedsettings/framework/LabelColumns.h"

#include <QFormLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace nvl::feedsettings {

void alignLabelColumns(const QList<QWidget*>& labels)
{
    int width = 0;
    for (QWidget* label : labels) {
        if (label) {
            // A minimum from an earlier call is dropped before measuring, so it cannot carry over
            // into the new width.
            label->setMinimumWidth(0);
            width = std::max(width, label->sizeHint().width());
        }
    }
    for (QWidget* label : labels) {
        if (label)
            label->setMinimumWidth(width);
    }
}

} // namespace nvl::feedsettings

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

namespace nvl::feedsettings {

void alignLabelColumns(const QList<NVLFeedViewSectionDetailViewController*>& panes)
{
    // Panes of 60, 95 and 80 all end up with 95; an empty list changes nothing.
    int width = 0;
    for (NVLFeedViewSectionDetailViewController* pane : panes) {
        width = std::max(width, pane->naturalLabelColumnWidth());
    }
    for (NVLFeedViewSectionDetailViewController* pane : panes) {
        pane->setLabelColumnWidth(width);
    }
}

int naturalLabelColumnWidth(const QFormLayout* form)
{
    int width = 0;
    for (int row = 0; row < form->rowCount(); ++row) {
        // Rows without a label widget, such as spanning ones, are skipped.
        if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget()) {
            width = std::max(width, label->widget()->sizeHint().width());
        }
    }
    return width;
}

void setLabelColumnWidth(QFormLayout* form, int width)
{
    for (int row = 0; row < form->rowCount(); ++row) {
        if (QLayoutItem* label = form->itemAt(row, QFormLayout::LabelRole); label && label->widget()) {
            label->widget()->setMinimumWidth(width);
            if (auto* text = qobject_cast<QLabel*>(label->widget())) {
                text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
        }
    }
}

} // namespace nvl::feedsettings
