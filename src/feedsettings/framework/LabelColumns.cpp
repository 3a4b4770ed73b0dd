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
