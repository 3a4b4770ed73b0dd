#pragma once

#include "widgets/NVLPopover.h"

class NVLFeedItem;
class QPushButton;

// The popover of an item row's error button: the item's validation messages and a button that
// opens the item in its window.
class NVLItemTableCellErrorPopoverController final : public NVLPopover {
    Q_OBJECT

public:
    explicit NVLItemTableCellErrorPopoverController(QWidget* parent = nullptr);

    NVLFeedItem* item() const { return m_item; }
    void setItem(NVLFeedItem* item, const QStringList& messages);

Q_SIGNALS:
    // Asks the window to open the item's editor.
    void editItemRequested(NVLFeedItem* item);

private:
    NVLFeedItem* m_item = nullptr;
    QPushButton* m_editButton;
};
