#include "widgets/NVLTableView.h"

#include <QKeyEvent>

NVLTableView::NVLTableView(QWidget* parent) : QTableView(parent)
{
}

void NVLTableView::keyPressEvent(QKeyEvent* event)
{
    if (m_shouldHandleKeyEvent && !m_shouldHandleKeyEvent(this, event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
