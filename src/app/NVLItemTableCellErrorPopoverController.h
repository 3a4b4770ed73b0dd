#pragma once

#include <QFrame>

class NVLFeedItem;
class QLabel;
class QPushButton;

// The popover of an item row's error button: the item's validation messages and a button that
// opens the item in its window.
class NVLItemTableCellErrorPopoverController final : public QFrame {
    Q_OBJECT

public:
    explicit NVLItemTableCellErrorPopoverController(QWidget* parent = nullptr);

    NVLFeedItem* item() const { return m_item; }
    void setItem(NVLFeedItem* item, const QStringList& messages);
    // Shows the popover below the button's rectangle (global coordinates).
    void showRelativeToRect(const QRect& globalRect);

Q_SIGNALS:
    // Asks the window to open the item's editor.
    void editItemRequested(NVLFeedItem* item);

private:
    NVLFeedItem* m_item = nullptr;
    QLabel* m_title;
    QLabel* m_messages;
    QPushButton* m_editButton;
};
