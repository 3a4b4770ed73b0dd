#pragma once

#include <QString>
#include <QVariantMap>

// The user-defaults keys of the item window, and the values registered for those it registers.
namespace ItemWindowDefaults {

// How item windows join the library window's tabs. Linux windows have no tabs: item windows are
// top-level windows whatever the setting says, but the key stays registered for the settings that
// were written with it.
inline const QString TabbingSettingKey = QStringLiteral("NVLWindowsTabbingSetting");
inline const QString AutocompletesKey = QStringLiteral("NVLEditorTextFieldAutocompletes");
inline const QString MarginsMaxWidthKey = QStringLiteral("NVLItemWindowMarginsMaxWidth");
inline const QString ConstrainMarginsInFullScreenKey =
    QStringLiteral("NVLItemWindowAutomaticallyConstrainMarginsInFullScreen");
inline const QString FormatBarVisibleKey = QStringLiteral("NVLItemWindowFormatBarVisible");
inline const QString ConfirmBeforeSavingDraftKey = QStringLiteral("NVLItemWindowConfirmBeforeSavingDraftToFeed");
// Read, never registered: the content size of a window opened for the first time ("{w, h}").
inline const QString DefaultSizeKey = QStringLiteral("NVLItemWindowDefaultSize");
inline const QString ShowMarginsKey = QStringLiteral("NVLItemWindowShowMargins");

// The window's own registered values (the description editor's join them in the window).
QVariantMap windowPreferences();

// The key an item window's frame is kept under.
QString frameKey(const QString& itemIdentifier);

} // namespace ItemWindowDefaults
