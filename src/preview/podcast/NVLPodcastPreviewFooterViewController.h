#pragma once

#include <QStringList>
#include <QWidget>

#include "platform/store/ObservationHandle.h"

#include <vector>

class NVLFeedItem;
class QLabel;

// The fact grid under the podcast page: show, publication date, length and rating as cells of
// a fixed size in as many columns as fit, the grid as high as its rows. The cells are made once
// and only filled for each item.
class NVLPodcastPreviewFooterViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLPodcastPreviewFooterViewController(QWidget* parent = nullptr);

    void setItem(NVLFeedItem* item);
    NVLFeedItem* item() const { return m_item; }
    QStringList visibleItemIdentifiers() const { return m_visibleItemIdentifiers; }
    // The value a visible fact's cell shows.
    QString valueForIdentifier(const QString& identifier) const;
    // The height the grid keeps for its facts at its width.
    int gridHeight() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Cell {
        QWidget* box = nullptr;
        QLabel* title = nullptr;
        QLabel* value = nullptr;
        QString identifier;
    };

    void updateVisibleItems();
    void updateValues();
    void updateCollectionViewHeight();
    void layOutCells();
    int minimumItemWidth() const;
    int maximumItemWidth() const;
    int maximumItemHeight() const;

    NVLFeedItem* m_item = nullptr;
    QStringList m_visibleItemIdentifiers;
    std::vector<Cell> m_cells;
    std::vector<nvl::ObservationHandle> m_observations;
};
