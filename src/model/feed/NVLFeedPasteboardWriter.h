#pragma once

#include "model/NVLFilePromiseProvider.h"

class NVLFeed;

// A dragged feed: its object reference under the feed type, and its feed file for drops outside
// the application.
class NVLFeedPasteboardWriter final : public NVLFilePromiseProvider {
    Q_OBJECT

public:
    explicit NVLFeedPasteboardWriter(NVLFeed* feed, const QString& stagingDirectory = QString());

    // Null once the feed is deleted or its library closed.
    NVLFeed* feed() const;
};
