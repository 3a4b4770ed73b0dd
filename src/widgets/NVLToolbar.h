#pragma once

#include "appcore/LibraryToolbarItems.h"

#include <QHash>
#include <QPointer>
#include <QToolBar>

class QLineEdit;
class QWidgetAction;

// The library window's toolbar, built from a list of item identifiers: the window's own actions
// (so its buttons validate with the menus), the view-mode group, the search field and the two
// separators that line up with the sidebar's and the items list's right edges. The user may
// rearrange it and choose icons with or without labels.
class NVLToolbar final : public QToolBar {
    Q_OBJECT

public:
    static inline const QString Identifier = LibraryToolbarItems::ToolbarIdentifier;

    explicit NVLToolbar(QWidget* parent = nullptr);

    // The action behind each item identifier (an action with a menu pops the menu up), and the
    // actions of the view-mode group in mode order.
    void setItemActions(const QHash<QString, QAction*>& actions, const QList<QAction*>& viewModeActions);
    // Rebuilds the toolbar with the configuration's items and display mode.
    void setConfiguration(const LibraryToolbarItems::Configuration& configuration);
    LibraryToolbarItems::Configuration configuration() const { return m_configuration; }
    // Reads the stored configuration (or the defaults) and builds the toolbar.
    void restoreConfiguration();
    // Writes the configuration to the user defaults.
    void saveConfiguration() const;
    // Opens the customization dialog; an accepted change is applied and kept.
    void runCustomizationPalette();

    QLineEdit* searchField() const { return m_searchField; }
    // The right edges of the sidebar and of the items list, in the toolbar's coordinates (-1: the
    // pane is hidden); the tracking separators follow them.
    void setTrackingEdges(int sidebarEdge, int itemsEdge);
    QWidget* itemWidget(const QString& identifier) const { return m_itemWidgets.value(identifier); }

Q_SIGNALS:
    void searchRequested(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeItem(const QString& identifier);
    QWidget* makeViewModeGroup();
    void updateTrackingSeparators();

    QHash<QString, QAction*> m_itemActions;
    QList<QAction*> m_viewModeActions;
    LibraryToolbarItems::Configuration m_configuration;
    QLineEdit* m_searchField = nullptr;
    QWidgetAction* m_searchAction = nullptr;
    QHash<QString, QPointer<QWidget>> m_itemWidgets;
    int m_sidebarEdge = -1;
    int m_itemsEdge = -1;
};
