#pragma once

#include <QStringList>
#include <QVariantMap>

#include <optional>

// The item window's toolbar as identifiers: the seven items, which a new toolbar shows, which the
// user may add, the centred title, the display modes allowed, and the configuration kept under
// "NSToolbar Configuration NVLEditorToolbar".
namespace ItemEditorToolbarItems {

inline const QString ToolbarIdentifier = QStringLiteral("NVLEditorToolbar");
inline const QString Preview = QStringLiteral("NVLEditorToolbarItemIdentifierPreview");
inline const QString Title = QStringLiteral("NVLEditorToolbarItemIdentifierTitle");
inline const QString Margins = QStringLiteral("NVLEditorToolbarItemIdentifierMargins");
inline const QString Template = QStringLiteral("NVLEditorToolbarItemIdentifierTemplate");
inline const QString Image = QStringLiteral("NVLEditorToolbarItemIdentifierImage");
inline const QString Link = QStringLiteral("NVLEditorToolbarItemIdentifierLink");
inline const QString Attach = QStringLiteral("NVLEditorToolbarItemIdentifierAttach");
inline const QString Space = QStringLiteral("NSToolbarSpaceItem");
inline const QString FlexibleSpace = QStringLiteral("NSToolbarFlexibleSpaceItem");

inline const QString ConfigurationKey = QStringLiteral("NSToolbar Configuration NVLEditorToolbar");
inline const QString ItemIdentifiersKey = QStringLiteral("TB Item Identifiers");
inline const QString DisplayModeKey = QStringLiteral("TB Display Mode");
inline const QString SizeModeKey = QStringLiteral("TB Size Mode");

// 1 icon and label, 2 icon only.
inline constexpr int IconAndLabel = 1;
inline constexpr int IconOnly = 2;

// Preview, flexible space, Link, Image, Template.
QStringList defaultItemIdentifiers();
// Preview, Template, Margins, Image, Link, Attach, space, flexible space.
QStringList allowedItemIdentifiers();
// The title is neither default nor allowed: the toolbar always shows it, in the middle.
QString centeredItemIdentifier();
bool isRepeatable(const QString& identifier);
// Labels alone (3) cannot be chosen.
bool allowsDisplayMode(int mode);
// Default (0) and regular (1); small (2) cannot be chosen.
bool allowsSizeMode(int mode);
QString label(const QString& identifier);
QString themeIconName(const QString& identifier);

struct Configuration {
    QStringList itemIdentifiers;
    int displayMode = IconOnly;
    bool operator==(const Configuration&) const = default;
};
// A first window: the default items, icons only.
Configuration defaultConfiguration();
// Unknown and doubled items dropped (the title is kept where a stored list names it).
QStringList sanitized(const QStringList& identifiers);
// The stored configuration when it holds a list of items; nothing otherwise.
std::optional<Configuration> configurationToApply(const QVariantMap& stored);
QVariantMap encode(const Configuration& configuration);

} // namespace ItemEditorToolbarItems
