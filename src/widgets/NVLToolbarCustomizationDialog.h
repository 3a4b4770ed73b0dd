#pragma once

#include "appcore/ToolbarItemRules.h"

#include <QDialog>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// The toolbar's customization palette: the items the toolbar may hold on the left, the toolbar's
// items in order on the right, and the display mode. The items the rules hold immovable can be
// neither moved nor removed; labels alone and small sizes are not offered.
class NVLToolbarCustomizationDialog final : public QDialog {
    Q_OBJECT

public:
    // The rules outlive the dialog.
    NVLToolbarCustomizationDialog(const ToolbarItemRules& rules, const ToolbarConfiguration& configuration,
                                  QWidget* parent = nullptr);

    ToolbarConfiguration configuration() const;

private:
    QListWidgetItem* makeRow(const QString& identifier) const;
    void setItems(const QStringList& identifiers);
    QStringList items() const;
    void addSelected();
    void removeSelected();
    void moveSelected(int offset);
    void updateButtons();

    const ToolbarItemRules& m_rules;
    QListWidget* m_available;
    QListWidget* m_current;
    QComboBox* m_displayMode;
    QPushButton* m_add;
    QPushButton* m_remove;
    QPushButton* m_up;
    QPushButton* m_down;
};
