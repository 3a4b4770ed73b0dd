#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The state kept between launches for the library window, and the checks that decide what of a
// stored copy may be used: the stored file is outside input, so unknown identifiers, wrong types
// and frames off every screen are dropped rather than trusted.
namespace LibraryWindowRestoration {

inline const QString SelectedFeedsKey = QStringLiteral("NVLLibraryWindowSelectedFeeds");
inline const QString SelectedItemsKey = QStringLiteral("NVLLibraryWindowSelectedItems");
inline const QString TabbedWindowsKey = QStringLiteral("NVLLibraryWindowTabbedWindows");
inline const QString ActiveTabIdentifierKey = QStringLiteral("NVLLibraryWindowActiveTabIdentifier");
inline const QString OtherWindowsDataKey = QStringLiteral("NVLOtherWindowsData");
inline const QString ParentWindowOrderingKey = QStringLiteral("NVLParentWindowOrdering");
inline const QString OtherWindowsActiveWindowIdentifierKey = QStringLiteral("NVLOtherWindowsActiveWindowIdentifier");
inline const QString OtherWindowsTabIdentifiersKey = QStringLiteral("NVLOtherWindowsTabIdentifiers");

inline const QString LibraryWindowName = QStringLiteral("NVLLibraryWindow");
// User-defaults keys of the window's frame and its split views, as the frame autosave names form them.
inline const QString LibraryWindowFrameKey = QStringLiteral("NSWindow Frame NVLLibraryWindow");
inline const QString LibrarySplitViewKey = QStringLiteral("NSSplitView Subview Frames NVLLibrarySplitView");
inline const QString DetailSplitViewKey = QStringLiteral("NSSplitView Subview Frames NVLDetailSplitView");
inline const QString ViewModeKey = QStringLiteral("NVLLibraryWindowViewMode");

// One group of windows other than the library window's own tab group.
struct WindowGroup {
    QString activeWindowIdentifier;
    QStringList tabIdentifiers;
};

struct State {
    QStringList feedIDs;
    QStringList itemIDs;
    QStringList libraryTabIdentifiers;
    QString activeLibraryWindowIdentifier;
    QList<WindowGroup> otherWindows;
    QStringList parentWindowOrdering;
};

// The property-list form written at quit. Only the library window exists in this build, so the
// window keys describe it alone.
QVariantMap encode(const State& state);
// What of a stored map may be used: lists of identifiers keep only well-formed object identifiers
// (or the library window's name for the window lists); a value of the wrong type counts as absent;
// group data that does not parse is dropped.
State decode(const QVariantMap& stored);

// The window's frame moved (and, when larger, shrunk) so that all of it lies on the screen's
// available area: a window placed by the desktop or restored from another screen comes back in view.
QRect frameInside(const QRect& frame, const QRect& available);

// A frame as the window autosave writes it: "x y width height".
QString frameString(const QRect& frame);
// The frame to restore, or nothing when the text is malformed, too small to use, or when less than
// a title bar's worth of it lies on any of the screens.
std::optional<QRect> restorableFrame(const QString& text, const QList<QRect>& screens);

// A stored view mode that names one of the three views, else the default (Items). An empty
// library always opens in Items.
int restorableViewMode(const QVariant& stored, bool libraryIsEmpty);

} // namespace LibraryWindowRestoration
