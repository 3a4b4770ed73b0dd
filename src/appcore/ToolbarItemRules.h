#pragma once

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

enum class ToolbarDisplayMode { IconAndLabel = 1, IconOnly = 2 };

// The items of a toolbar in order, and whether their labels show.
struct ToolbarConfiguration {
    QStringList itemIdentifiers;
    ToolbarDisplayMode displayMode = ToolbarDisplayMode::IconOnly;
    bool operator==(const ToolbarConfiguration&) const = default;
};

// A window's toolbar as identifiers: what each item is, which the toolbar shows by default, which
// the user may add, which stay put, and how the configuration is kept between launches. The
// toolbar widget builds whatever list a window's rules answer; the window hands it the actions
// behind the identifiers.
class ToolbarItemRules {
public:
    // An action's button (a menu's, when the action has one), a blank space of fixed or flexible
    // width, a separator that widens to line up with a pane's edge, the search field, or a group
    // of actions shown side by side as one control, or a widget the window hands in (a text field,
    // a control of its own).
    enum class Kind { Action, Space, FlexibleSpace, TrackingSeparator, Search, Group, Widget };

    virtual ~ToolbarItemRules() = default;

    // The toolbar's object name, and the user-defaults key its configuration is kept under.
    virtual QString toolbarIdentifier() const = 0;
    virtual QString configurationKey() const = 0;
    virtual Kind kind(const QString& identifier) const = 0;
    virtual ToolbarConfiguration defaultConfiguration() const = 0;
    // The items the user may add, in the customization palette's order.
    virtual QStringList allowedItemIdentifiers() const = 0;
    // Items that the user can neither move nor remove.
    virtual QSet<QString> immovableItemIdentifiers() const = 0;
    virtual bool isRepeatable(const QString& identifier) const = 0;
    virtual QString label(const QString& identifier) const = 0;
    // The freedesktop icon name of the item in the customization palette; empty for spaces.
    virtual QString themeIconName(const QString& identifier) const = 0;
    // The stored configuration when it is one of this toolbar's, cleaned; nothing otherwise.
    virtual std::optional<ToolbarConfiguration> configurationToApply(const QVariantMap& stored) const = 0;
    virtual QVariantMap encode(const ToolbarConfiguration& configuration) const = 0;
    // The list cleaned as configurationToApply cleans a stored one.
    virtual QStringList sanitized(const QStringList& identifiers) const = 0;
    // Whether the item at `from` may move to `to` (both positions in the list).
    virtual bool canMove(const QStringList& identifiers, qsizetype from, qsizetype to) const = 0;
    // The item the toolbar always shows in its middle, whether or not the configuration lists it;
    // none by default.
    virtual QString centeredItemIdentifier() const { return {}; }
};
