#pragma once

#include "appcore/ToolbarItemRules.h"

#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The library window's toolbar as identifiers: which items it shows by default, which the user may
// add, which stay put, and the configuration kept between launches. The toolbar widget builds
// whatever list these rules answer.
namespace LibraryToolbarItems {

inline const QString ToolbarIdentifier = QStringLiteral("NVLLibraryToolbar");
inline const QString Compose = QStringLiteral("NVLLibraryToolbarItemIdentifierCompose");
inline const QString Add = QStringLiteral("NVLLibraryToolbarItemIdentifierAdd");
inline const QString Publish = QStringLiteral("NVLLibraryToolbarItemIdentifierPublish");
inline const QString Share = QStringLiteral("NVLLibraryToolbarItemIdentifierShare");
inline const QString Links = QStringLiteral("NVLLibraryToolbarItemIdentifierLinks");
inline const QString Reload = QStringLiteral("NVLLibraryToolbarItemIdentifierReload");
inline const QString ViewMode = QStringLiteral("NVLLibraryToolbarItemIdentifierViewMode");
inline const QString Search = QStringLiteral("NVLLibraryToolbarItemIdentifierSearch");
inline const QString ItemsTrackingSeparator = QStringLiteral("NVLLibraryToolbarItemIdentifierItemsTrackingSeparator");
// The platform's own items, as the desktop toolkits name them.
inline const QString ToggleSidebar = QStringLiteral("NSToolbarToggleSidebarItem");
inline const QString SidebarTrackingSeparator = QStringLiteral("NSToolbarSidebarTrackingSeparatorItem");
inline const QString Space = QStringLiteral("NSToolbarSpaceItem");
inline const QString FlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");

// The user-defaults key the configuration is kept under, and its entries.
inline const QString ConfigurationKey = QStringLiteral("NSToolbar Configuration NVLLibraryToolbar");
inline const QString DefaultItemIdentifiersKey = QStringLiteral("TB Default Item Identifiers");
inline const QString ItemIdentifiersKey = QStringLiteral("TB Item Identifiers");
inline const QString DisplayModeKey = QStringLiteral("TB Display Mode");

using DisplayMode = ToolbarDisplayMode;
using Configuration = ToolbarConfiguration;

QStringList defaultItemIdentifiers();
QStringList allowedItemIdentifiers();
// Items that the user can neither move nor remove.
QSet<QString> immovableItemIdentifiers();
// Spaces may appear any number of times; every other item once.
bool isRepeatable(const QString& identifier);
bool allowsDisplayMode(int mode);
QString label(const QString& identifier);
// The freedesktop icon name of the item in the customization palette; empty for spaces.
QString themeIconName(const QString& identifier);

// A first launch: the default items, icons only.
Configuration defaultConfiguration();
// The stored configuration when it is one of this toolbar's (its default list has the items
// tracking separator), with unknown and doubled items dropped and the immovable items kept.
std::optional<Configuration> configurationToApply(const QVariantMap& stored);
QVariantMap encode(const Configuration& configuration);
// The list cleaned as configurationToApply cleans a stored one.
QStringList sanitized(const QStringList& identifiers);
// Whether the item at `from` may move to `to` (both positions in the list).
bool canMove(const QStringList& identifiers, qsizetype from, qsizetype to);

// These rules for the toolbar widget.
const ToolbarItemRules& rules();

} // namespace LibraryToolbarItems
