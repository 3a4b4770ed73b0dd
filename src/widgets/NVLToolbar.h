#pragma once

#include "appcore/ToolbarItemRules.h"

#include <QHash>
#include <QPointer>
#include <QToolBar>

#include <functional>

class QLineEdit;
class QToolButton;
class QWidgetAction;

namespace nvl {
class UserDefaults;
}

// A window's toolbar, built from a list of item identifiers by the window's rules: the window's own
// actions (so its buttons validate with the menus), groups of actions shown as one control, the
// search field, spaces, and separators that line up with the edges of the window's panes. The user
// may rearrange it and choose icons with or without labels.
class NVLToolbar final : public QToolBar {
    Q_OBJECT

public:
    // The rules and the defaults (where the arrangement is kept) outlive the toolbar.
    NVLToolbar(const ToolbarItemRules& rules, nvl::UserDefaults& defaults, QWidget* parent = nullptr);

    const ToolbarItemRules& rules() const { return m_rules; }
    // The action behind each action item (an action with a menu pops the menu up), and the actions
    // of each group item in order.
    void setItemActions(const QHash<QString, QAction*>& actions, const QHash<QString, QList<QAction*>>& groups);
    // The widget behind each widget item; the toolbar keeps it across rebuilds (hidden while the
    // configuration leaves it out). Takes effect at the next setConfiguration.
    void setItemWidget(const QString& identifier, QWidget* widget);
    // Makes the button of an action item of one identifier (a button that draws more than its
    // action); set before the toolbar is built. The toolbar sets the button up as any other.
    using ButtonFactory = std::function<QToolButton*(QWidget* parent)>;
    void setButtonFactory(const QString& identifier, ButtonFactory factory);
    // Rebuilds the toolbar with the configuration's items and display mode.
    void setConfiguration(const ToolbarConfiguration& configuration);
    ToolbarConfiguration configuration() const { return m_configuration; }
    // Reads the stored configuration (or the defaults) and builds the toolbar.
    void restoreConfiguration();
    // Writes the configuration to the user defaults.
    void saveConfiguration() const;
    // Opens the customization dialog; an accepted change is applied and kept.
    void runCustomizationPalette();

    QLineEdit* searchField() const { return m_searchField; }
    // For each tracking separator, the edge of the pane it lines up with, in the toolbar's
    // coordinates (-1: the pane is hidden); the separators follow them.
    void setTrackingEdges(const QHash<QString, int>& edges);
    QWidget* itemWidget(const QString& identifier) const { return m_itemWidgets.value(identifier); }

Q_SIGNALS:
    void searchRequested(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeItem(const QString& identifier);
    QWidget* makeGroup(const QString& identifier);
    void updateTrackingSeparators();
    void updateCenteringSpacer();

    const ToolbarItemRules& m_rules;
    nvl::UserDefaults& m_defaults;
    QHash<QString, QAction*> m_itemActions;
    QHash<QString, QList<QAction*>> m_groups;
    QHash<QString, ButtonFactory> m_buttonFactories;
    ToolbarConfiguration m_configuration;
    QLineEdit* m_searchField = nullptr;
    QWidgetAction* m_searchAction = nullptr;
    QHash<QString, QPointer<QWidget>> m_itemWidgets;
    QHash<QString, int> m_trackingEdges;
    QHash<QString, QWidgetAction*> m_widgetActions;
    QPointer<QWidget> m_centeringSpacer;
};
