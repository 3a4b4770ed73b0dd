#include "feedsettings/framework/LabelColumns.h"

#include <QWidget>

#include <algorithm>

namespace nvl::feedsettings {

void alignLabelColumns(const QList<QWidget*>& labels)
{
    int width = 0;
    for (QWidget* label : labels) {
        if (label) {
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
    int width = 0;
    for (NVLFeedViewSectionDetailViewController* pane : panes) {
        width = std::max(width, pane->naturalLabelColumnWidth());
    }
    for (NVLFeedViewSectionDetailViewController* pane : panes) {
        pane->setLabelColumnWidth(width);
    }
}

} // namespace nvl::feedsettings
