#pragma once

#include "widgets/NVLPopover.h"

class NVLFeed;

// The popover of a feed row's error button: the feed's validation messages, with buttons that
// show the feed's details or its items with errors. The window answers the requests.
class NVLSidebarErrorPopoverController final : public NVLPopover {
    Q_OBJECT

public:
    explicit NVLSidebarErrorPopoverController(QWidget* parent = nullptr);

    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed, const QStringList& messages);

Q_SIGNALS:
    void showFeedDetailsRequested(NVLFeed* feed);
    void showItemsRequested(NVLFeed* feed);

private:
    NVLFeed* m_feed = nullptr;
};
