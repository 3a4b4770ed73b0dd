#pragma once

#include "preview/NVLPreviewChild.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class NVLFeed;

// The preview pane's child for a podcast without items: a drop target for media files. Each dropped
// regular file becomes a new draft at the top of the feed, the library is saved, and the draft's
// item window opens with the file as its enclosure (the window attaches it; nothing is uploaded
// here). A drop that holds anything but local regular files is refused as a whole.
class NVLEmptyPodcastViewController final : public QWidget {
    Q_OBJECT

public:
    NVLEmptyPodcastViewController(const NVLPreviewServices& services, QWidget* parent = nullptr);

    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed) { m_feed = feed; }

    // Whether a drop of these addresses would be taken.
    bool acceptsDrop(const QList<QUrl>& urls) const;
    // Makes the drafts and opens their windows; false when refused or a save failed (its error is
    // shown over the window; the files after it are left).
    bool performDrop(const QList<QUrl>& urls);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    const NVLPreviewServices& m_services;
    NVLFeed* m_feed = nullptr;
};
