#pragma once

#include <QMimeData>

class NVLFeed;

// A feed on a drag pasteboard: its object reference under the feed type.
class NVLFeedPasteboardWriter final : public QMimeData {
    Q_OBJECT

public:
    explicit NVLFeedPasteboardWriter(NVLFeed* feed);

    NVLFeed* feed() const { return m_feed; }

private:
    NVLFeed* m_feed;
};
