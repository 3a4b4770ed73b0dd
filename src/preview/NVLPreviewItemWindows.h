#pragma once

class NVLFeedItem;
class QUrl;

// The item windows as the preview pane sees them: the window that hosts the pane hands in its
// registry through this, since the item windows sit above the pane.
class NVLPreviewItemWindows {
public:
    virtual ~NVLPreviewItemWindows() = default;

    // Opens a window for a new draft with the local file as its enclosure; the window treats the
    // item as new, attaches the file and takes the title from its name.
    virtual void openWindowForItem(NVLFeedItem* item, const QUrl& enclosureFileURL) = 0;
};
