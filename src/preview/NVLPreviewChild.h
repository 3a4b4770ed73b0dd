#pragma once

#include "platform/foundation/Error.h"

#include <functional>

class NVLFeedItem;
class NVLPreviewItemWindows;
class QWidget;

// What the preview pane's children may use; every member may be none.
struct NVLPreviewServices {
    // Saves the library after each draft the empty podcast placeholder made; none saves nothing.
    std::function<nvl::Result<void>()> saveLibrary;
    // Opens the item windows of those drafts; none refuses drops.
    NVLPreviewItemWindows* itemWindows = nullptr;
};

// One of the preview pane's children that shows a single item (the standard, appcast and podcast
// episode previews). The pane makes each on first use, keeps it for its own life and hands it the
// selected item; a child that is not shown keeps its item and state until it gets another one.
class NVLPreviewChild {
public:
    virtual ~NVLPreviewChild() = default;

    // The child's view; the pane puts it in its stack (and so owns it through Qt's parent).
    virtual QWidget* widget() = 0;
    // The item to show, or none; the child loads it at once.
    virtual void setItem(NVLFeedItem* item) = 0;
    virtual NVLFeedItem* item() const = 0;
    // Shows the item again: after the web cache was emptied and after a palette change.
    virtual void reload() = 0;
};
