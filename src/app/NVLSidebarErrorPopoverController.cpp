/*
 * Shows a feed's error messages with two buttons that lead to the feed's details or to its items.
 * The owner calls setFeed() before showing the popover; a button then hides it and emits a signal
 * carrying that feed.
 */
#include "app/NVLSidebarErrorPopoverController.h"

#include "model/feed/NVLFeed.h"

#include <QHBoxLayout>
#include <QPushButton>

NVLSidebarErrorPopoverController::NVLSidebarErrorPopoverController(QWidget* parent) : NVLPopover(parent)
{
    setObjectName(QStringLiteral("feedErrorPopover"));
    setAccessibleName(tr("Feed Errors"));
    auto* details = new QPushButton(tr("Show Feed Details"), this);
    details->setObjectName(QStringLiteral("showFeedDetails"));
    auto* items = new QPushButton(tr("Show Items"), this);
    items->setObjectName(QStringLiteral("showItems"));
    // Each asks the window and then closes the popover.
    connect(details, &QPushButton::clicked, this, [this] {
        hide();
        // Without a feed the button only closes the popover.
        if (m_feed) {
            Q_EMIT showFeedDetailsRequested(m_feed);
        }
    });
    connect(items, &QPushButton::clicked, this, [this] {
        hide();
        if (m_feed) {
            Q_EMIT showItemsRequested(m_feed);
        }
    });
    buttonRow()->addWidget(details);
    buttonRow()->addWidget(items);
}

void NVLSidebarErrorPopoverController::setFeed(NVLFeed* feed, const QStringList& messages)
{
    m_feed = feed;
    // A null feed is accepted and gives a heading without a name.
    setContents(feed ? tr("“%1” has errors").arg(feed->name()) : tr("This feed has errors"), messages);
}
