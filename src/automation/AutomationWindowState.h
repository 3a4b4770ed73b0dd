#pragma once

#include "platform/foundation/Error.h"

#include <QList>

#include <functional>

class NVLFeed;
class NVLFeedItem;

// What only the application's windows know, as the automation service asks it: the library
// window's selected feed and items, and the item of the frontmost window. The application
// implements it over its windows; the service never sees a widget.
class AutomationWindowState {
public:
    virtual ~AutomationWindowState() = default;

    // The feed selected in the library window's sidebar; null when none (or no window).
    virtual NVLFeed* selectedFeed() const = 0;
    // Selects the feed in the sidebar (its folders expanded); null clears the selection.
    virtual nvl::Result<void> selectFeed(NVLFeed* feed) = 0;
    virtual QList<NVLFeedItem*> selectedItems() const = 0;
    virtual nvl::Result<void> selectItems(const QList<NVLFeedItem*>& items) = 0;
    // The frontmost window's item: the library window's one selected item, or the item an item
    // window edits; null otherwise.
    virtual NVLFeedItem* currentItem() const = 0;

    // Told (on the GUI thread) whenever what the three above answer may have changed; one
    // observer at a time, none to stop.
    void setObserver(std::function<void()> observer) { m_observer = std::move(observer); }

protected:
    void stateMayHaveChanged() const
    {
        if (m_observer) {
            m_observer();
        }
    }

private:
    std::function<void()> m_observer;
};
