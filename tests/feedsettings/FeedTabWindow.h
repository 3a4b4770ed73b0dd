#pragma once

#include "../WidgetTestServices.h"
#include "feedsettings/content/NVLFeedController.h"

#include <QSize>
#include <QVBoxLayout>
#include <QWidget>

// The Feed tab in a window of its own (so that its sheets and alerts have a window), shown with the
// feed selected.
inline NVLFeedController* showFeedTab(QWidget& window, NVLFeed* feed, const QSize& size = QSize(900, 700))
{
    auto* layout = new QVBoxLayout(&window);
    auto* tab = new NVLFeedController(nullptr, widgetTestServices(), &window);
    layout->addWidget(tab);
    window.resize(size);
    tab->setSelectedFeed(feed);
    window.show();
    return tab;
}
