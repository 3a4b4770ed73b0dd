#include "widgets/NVLNonScrollingScrollView.h"

#include <QWheelEvent>

NVLNonScrollingScrollView::NVLNonScrollingScrollView(QWidget* parent) : QScrollArea(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void NVLNonScrollingScrollView::wheelEvent(QWheelEvent* event)
{
    // Ignored events go to the parent widgets, and so to the scroll view around this one.
    event->ignore();
}
