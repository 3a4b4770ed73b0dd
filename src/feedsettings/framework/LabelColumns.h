#pragma once

#include <QList>

class NVLFeedViewSectionDetailViewController;
class QFormLayout;
class QWidget;

namespace nvl::feedsettings {

// Makes the label columns of several panes equally wide: every label gets the widest one's width as
// its minimum, so the fields beside them start at one edge. Hidden labels count too, so the column
// does not jump when a row appears.
void alignLabelColumns(const QList<QWidget*>& labels);
// The same over the label columns of panes (and the forms they embed).
void alignLabelColumns(const QList<NVLFeedViewSectionDetailViewController*>& panes);

// The widest label of a form's label column, and every label given that width, right-aligned.
int naturalLabelColumnWidth(const QFormLayout* form);
void setLabelColumnWidth(QFormLayout* form, int width);

} // namespace nvl::feedsettings
