#pragma once

#include <QFont>
#include <QVariantMap>

class UserDefaults;

// The description editors' registered user defaults (twenty keys), which the item windows'
// registration joins into the application's.
namespace ItemDescriptionDefaults {

inline const QString EditFontNameKey = QStringLiteral("NVLEditFontName");
inline const QString EditFontSizeKey = QStringLiteral("NVLEditFontSizeName");
inline const QString ShowSyntaxColoringKey = QStringLiteral("NVLItemEditDescriptionShowSyntaxColoring");

QVariantMap defaultPreferences();

// The source editor's font: the family the defaults name at their size; a family that no longer
// exists falls back to the desktop's fixed font.
QFont sourceEditorFont(const QVariant& family, const QVariant& size);

} // namespace ItemDescriptionDefaults
