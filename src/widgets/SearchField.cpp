#include "widgets/SearchField.h"

void SearchField::keyReleaseEvent(QKeyEvent* event)
{
    // Past the line edit's own handling: its cursor is as the press left it.
    QWidget::keyReleaseEvent(event);
}
