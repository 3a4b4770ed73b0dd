#pragma once

#include "appcore/LibraryToolbarItems.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QPushButton;

// The toolbar's customization palette: the items the toolbar may hold on the left, the toolbar's
// items in order on the right, and the display mode. The view-mode group and the search field can
// be neither moved nor removed; labels alone and small sizes are not offered.
class NVLToolbarCustomizationDialog final : public QDialog {
    Q_OBJECT

public:
    explicit NVLToolbarCustomizationDialog(const LibraryToolbarItems::Configuration& configuration,
                                           QWidget* parent = nullptr);

    LibraryToolbarItems::Configuration configuration() const;

private:
    void setItems(const QStringList& identifiers);
    QStringList items() const;
    void addSelected();
    void removeSelected();
    void moveSelected(int offset);
    void updateButtons();

    QListWidget* m_available;
    QListWidget* m_current;
    QComboBox* m_displayMode;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
};
