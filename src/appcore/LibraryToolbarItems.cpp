/*
 * Answers what the library toolbar holds, how its items are named and drawn, and which changes to
 * it are allowed, working on lists of identifiers alone. A stored configuration is accepted only
 * if it carries this toolbar's marker, and its list is then cleaned; encoding writes the same
 * marker, so what is saved can be read back. The free functions hold the rules, and a small class
 * at the end passes them on through the ToolbarItemRules interface.
 */
#include "appcore/LibraryToolbarItems.h"

#include <QCoreApplication>

namespace LibraryToolbarItems {

QStringList defaultItemIdentifiers()
{
    // configurationToApply looks for ItemsTrackingSeparator in the stored copy of this list.
    // Taking it out here would make newly saved configurations be rejected at the next read.
    return {ToggleSidebar, Add,     SidebarTrackingSeparator,
            Compose,       Publish, ItemsTrackingSeparator,
            ViewMode,      Space,   Share,
            FlexibleSpace, Search};
}

QStringList allowedItemIdentifiers()
{
    // The two tracking separators are not offered here, so sanitized has to add them to its known
    // identifiers itself.
    return {Compose, Add, Publish, Share, Links, Reload, ToggleSidebar, ViewMode, Search, Space, FlexibleSpace};
}

QSet<QString> immovableItemIdentifiers()
{
    return {ViewMode, Search};
}

bool isRepeatable(const QString& identifier)
{
    return identifier == Space || identifier == FlexibleSpace;
}

bool allowsDisplayMode(int mode)
{
    return mode == int(DisplayMode::IconAndLabel) || mode == int(DisplayMode::IconOnly);
}

QString label(const QString& identifier)
{
    // The table holds source texts that are marked for extraction, and the translation happens at
    // each call. The static table therefore does not freeze the language of the first call.
    static const QHash<QString, const char*> labels{
        {Compose, QT_TRANSLATE_NOOP("LibraryToolbarItems", "New Item")},
        {Add, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Add")},
        {Publish, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Publish")},
        {Share, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Share")},
        {Links, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Links")},
        {Reload, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Reload")},
        {ViewMode, QT_TRANSLATE_NOOP("LibraryToolbarItems", "View")},
        {Search, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Search")},
        {ToggleSidebar, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Sidebar")},
        {Space, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Space")},
        {FlexibleSpace, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Flexible Space")},
        {SidebarTrackingSeparator, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Sidebar Separator")},
        {ItemsTrackingSeparator, QT_TRANSLATE_NOOP("LibraryToolbarItems", "Items Separator")},
    };
    // An unknown identifier gives a null pointer here, which becomes an empty label.
    const char* text = labels.value(identifier);
    return text ? QCoreApplication::translate("LibraryToolbarItems", text) : QString();
}

QString themeIconName(const QString& identifier)
{
    // The separators have no entry either, and like the spaces and unknown identifiers they give
    // an empty name.
    static const QHash<QString, QString> names{
        {Compose, QStringLiteral("document-new")},       {Add, QStringLiteral("list-add")},
        {Publish, QStringLiteral("document-send")},      {Share, QStringLiteral("send-to")},
        {Links, QStringLiteral("insert-link")},          {Reload, QStringLiteral("view-refresh")},
        {ViewMode, QStringLiteral("view-list")},         {Search, QStringLiteral("edit-find")},
        {ToggleSidebar, QStringLiteral("sidebar-show")},
    };
    return names.value(identifier);
}

Configuration defaultConfiguration()
{
    return {defaultItemIdentifiers(), DisplayMode::IconOnly};
}

// Keeps the order of the first appearances. For example, Space, Add, Add, an unknown name, Space
// becomes Space, Add, Space, ViewMode, Search: the second Add and the unknown name go, both spaces
// stay, and the two immovable items are appended.
QStringList sanitized(const QStringList& identifiers)
{
    const QStringList known = allowedItemIdentifiers() + QStringList{SidebarTrackingSeparator, ItemsTrackingSeparator};
    QStringList result;
    for (const QString& identifier : identifiers) {
        if (known.contains(identifier) && (isRepeatable(identifier) || !result.contains(identifier))) {
            result.append(identifier);
        }
    }
    // The immovable items cannot have been removed: put back what a stored list lacks.
    const QStringList defaults = defaultItemIdentifiers();
    // Walking the default list rather than the set gives a fixed order, since a QSet has none:
    // ViewMode is put back before Search.
    for (const QString& identifier : defaults) {
        if (immovableItemIdentifiers().contains(identifier) && !result.contains(identifier)) {
            result.append(identifier);
        }
    }
    return result;
}

std::optional<Configuration> configurationToApply(const QVariantMap& stored)
{
    // An empty map fails this test as well, so a toolbar with nothing stored gets nullopt.
    if (!stored.value(DefaultItemIdentifiersKey).toStringList().contains(ItemsTrackingSeparator)) {
        return std::nullopt;
    }
    Configuration configuration;
    // If the marker is present but the item list is missing, the cleaned list still holds ViewMode
    // and Search.
    configuration.itemIdentifiers = sanitized(stored.value(ItemIdentifiersKey).toStringList());
    bool isNumber = false;
    const int mode = stored.value(DisplayModeKey).toInt(&isNumber);
    // The mode is checked before the cast, so a missing, non-numeric or disallowed value falls
    // back to icons only and no unexpected number becomes a DisplayMode.
    configuration.displayMode = isNumber && allowsDisplayMode(mode) ? DisplayMode(mode) : DisplayMode::IconOnly;
    return configuration;
}

// The item list is written as given; cleaning happens when it is read back. The default list is
// always the current one, not the one that was read.
QVariantMap encode(const Configuration& configuration)
{
    return {{DefaultItemIdentifiersKey, defaultItemIdentifiers()},
            {ItemIdentifiersKey, configuration.itemIdentifiers},
            {DisplayModeKey, int(configuration.displayMode)}};
}

bool canMove(const QStringList& identifiers, qsizetype from, qsizetype to)
{
    if (from < 0 || to < 0 || from >= identifiers.size() || to >= identifiers.size() || from == to) {
        return false;
    }
    const QSet<QString> immovable = immovableItemIdentifiers();
    if (immovable.contains(identifiers.at(from))) {
        return false;
    }
    // Moving past an immovable item would move it too.
    for (qsizetype index = qMin(from, to); index <= qMax(from, to); ++index) {
        if (immovable.contains(identifiers.at(index))) {
            return false;
        }
    }
    return true;
}

namespace {

// Adapts the namespace's functions to the interface and holds no state. The calls have to stay
// qualified: inside the class an unqualified name finds the method itself, which would then call
// itself without end.
class LibraryToolbarRules final : public ToolbarItemRules {
public:
    QString toolbarIdentifier() const override { return ToolbarIdentifier; }
    QString configurationKey() const override { return ConfigurationKey; }
    Kind kind(const QString& identifier) const override
    {
        if (identifier == Space) {
            return Kind::Space;
        }
        if (identifier == FlexibleSpace) {
            return Kind::FlexibleSpace;
        }
        if (identifier == SidebarTrackingSeparator || identifier == ItemsTrackingSeparator) {
            return Kind::TrackingSeparator;
        }
        if (identifier == Search) {
            return Kind::Search;
        }
        // Whatever matches none of the cases above is an Action, including an identifier this
        // toolbar does not know.
        return identifier == ViewMode ? Kind::Group : Kind::Action;
    }
    ToolbarConfiguration defaultConfiguration() const override { return LibraryToolbarItems::defaultConfiguration(); }
    QStringList allowedItemIdentifiers() const override { return LibraryToolbarItems::allowedItemIdentifiers(); }
    QSet<QString> immovableItemIdentifiers() const override { return LibraryToolbarItems::immovableItemIdentifiers(); }
    bool isRepeatable(const QString& identifier) const override
    {
        return LibraryToolbarItems::isRepeatable(identifier);
    }
    QString label(const QString& identifier) const override { return LibraryToolbarItems::label(identifier); }
    QString themeIconName(const QString& identifier) const override
    {
        return LibraryToolbarItems::themeIconName(identifier);
    }
    std::optional<ToolbarConfiguration> configurationToApply(const QVariantMap& stored) const override
    {
        return LibraryToolbarItems::configurationToApply(stored);
    }
    QVariantMap encode(const ToolbarConfiguration& configuration) const override
    {
        return LibraryToolbarItems::encode(configuration);
    }
    QStringList sanitized(const QStringList& identifiers) const override
    {
        return LibraryToolbarItems::sanitized(identifiers);
    }
    bool canMove(const QStringList& identifiers, qsizetype from, qsizetype to) const override
    {
        return LibraryToolbarItems::canMove(identifiers, from, to);
    }
};

} // namespace

const ToolbarItemRules& rules()
{
    // Built at the first call and shared by all callers, so the returned reference stays valid
    // until the program's static objects are destroyed.
    static const LibraryToolbarRules shared;
    return shared;
}

} // namespace LibraryToolbarItems
