#pragma once

#include <QList>
#include <QWidget>

class NVLFeedItem;
class QLabel;

// The preview pane's child while several items are selected: how many.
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
