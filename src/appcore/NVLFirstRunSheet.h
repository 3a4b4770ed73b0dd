#pragma once

#include <functional>

class NVLFeed;
class QWidget;

// The sheet a first run shows on the empty library window: make a feed, import or download one,
// import an older library, or quit. The new-feed sheet provides it.
class NVLFirstRunSheet {
public:
    // The completion codes.
    enum Code {
        Quit = 0,
        CreatedFeed = 1,
        ImportFile = 1001,
        DownloadFeed = 1002,
        ImportDefaultLegacyLibrary = 1003,
        ImportLegacyLibrary = 1004,
        // The sheet closed itself: the library gained feeds while it showed.
        LibraryGainedFeeds = 1005,
    };
    using Completion = std::function<void(int code, NVLFeed* createdFeed)>;

    virtual ~NVLFirstRunSheet() = default;
    virtual void showFirstRunSheet(QWidget* window, Completion completion) = 0;
};
