#pragma once

#include <QList>

class QWidget;

namespace nvl::feedsettings {

// Makes the label columns of several panes equally wide: every label gets the widest one's width as
// its minimum, so the fields beside them start at one edge. Hidden labels count too, so the column
// does not jump when a row appears.
void alignLabelColumns(const QList<QWidget*>& labels);

} // namespace nvl::feedsettings
