#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class NVLFeed;
class NVLFeedItem;
class QLabel;
struct NVLPreviewServices;

// The preview pane's children that show no item: nothing selected, several selected, a feed without
// items, and a podcast without items, which takes dropped media files as new draft episodes.

// "No Selection", or the message set ("No Items Found" while a search shows no results).
class NVLNoSelectionViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLNoSelectionViewController(QWidget* parent = nullptr);
    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    // What the view reads now.
    QString shownText() const;

private:
    QLabel* m_label;
    QString m_message;
};

// How many items are selected.
class NVLMultipleSelectionPreviewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLMultipleSelectionPreviewController(QWidget* parent = nullptr);
    const QList<NVLFeedItem*>& selectedItems() const { return m_items; }
    void setSelectedItems(const QList<NVLFeedItem*>& items);
    QString shownText() const;

private:
    QLabel* m_label;
    QList<NVLFeedItem*> m_items;
};

// A feed without items.
class NVLEmptyFeedViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLEmptyFeedViewController(QWidget* parent = nullptr);
};

// A podcast without items: a drop target for media files. Each dropped regular file becomes a new
// draft at the top of the feed, the library is saved, and the draft's item window opens with the
// file as its enclosure (the window attaches it; nothing is uploaded here). A drop that holds
// anything but local regular files is refused as a whole.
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
