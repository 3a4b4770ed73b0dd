/*
 * Lets a callback swallow key presses before the table sees them, and keeps model changes from
 * overwriting a cell the user is editing. Changes that miss the open editor take the usual path
 * through QTableView.
 */
#include "widgets/NVLTableView.h"

#include <QKeyEvent>

NVLTableView::NVLTableView(QWidget* parent) : QTableView(parent)
{
}

void NVLTableView::keyPressEvent(QKeyEvent* event)
{
    // False from the callback means the key is used up; accepting the event keeps it from going on
    // to the parent widget.
    if (m_shouldHandleKeyEvent && !m_shouldHandleKeyEvent(this, event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void NVLTableView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    const QModelIndex edited = state() == EditingState ? currentIndex() : QModelIndex();
    const bool covered = edited.isValid() && indexWidget(edited) && edited.parent() == topLeft.parent() &&
                         edited.row() >= topLeft.row() && edited.row() <= bottomRight.row() &&
                         edited.column() >= topLeft.column() && edited.column() <= bottomRight.column();
    if (!covered) {
        QTableView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // The view hands every changed cell's value to its open editor; the rest of the range, in up
    // to four blocks around the edited cell, goes through as usual.
    const auto pass = [&](int top, int left, int bottom, int right) {
        if (top <= bottom && left <= right) {
            QTableView::dataChanged(model()->index(top, left, topLeft.parent()),
                                    model()->index(bottom, right, topLeft.parent()), roles);
        }
    };
    // For a change of rows 0 to 4 and columns 0 to 3 with the editor at row 2, column 1, the
    // blocks are rows 0 to 1, rows 3 to 4, column 0 of row 2, and its columns 2 to 3. An editor at
    // the range's edge gives an empty block, which pass drops.
    pass(topLeft.row(), topLeft.column(), edited.row() - 1, bottomRight.column());
    pass(edited.row() + 1, topLeft.column(), bottomRight.row(), bottomRight.column());
    pass(edited.row(), topLeft.column(), edited.row(), edited.column() - 1);
    pass(edited.row(), edited.column() + 1, edited.row(), bottomRight.column());
    // The base class was not told about the edited cell, so its repaint is requested here.
    viewport()->update(visualRect(edited));
}
