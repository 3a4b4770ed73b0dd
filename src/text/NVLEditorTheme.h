#pragma once

#include "platform/foundation/Error.h"
#include "text/TextAssets.h"

#include <QByteArray>
#include <QColor>
#include <QString>

namespace nvl {
class ArchivedObject;
class UserDefaults;
} // namespace nvl

inline const QString NVLEditorThemeDidChangeNotification = QStringLiteral("NVLEditorThemeDidChangeNotification");

// The source editor's four colours for one appearance, kept as a keyed archive in the user
// defaults under the theme's name. A colour left unset answers its default, so a stored theme
// follows the defaults until the user picks a colour.
class NVLEditorTheme final {
public:
    using Appearance = nvl::TextAssets::Appearance;

    static inline const QString DefaultThemeName = QStringLiteral("NVLDefaultEditorTheme");
    static inline const QString DarkThemeName = QStringLiteral("NVLDarkEditorTheme");
    static inline const QString ClassName = QStringLiteral("NVLEditorTheme");

    NVLEditorTheme() = default;
    explicit NVLEditorTheme(QString name, Appearance appearance = Appearance::Light);

    // New themes with every colour unset, saved at once (which resets the stored theme).
    static NVLEditorTheme defaultTheme(nvl::UserDefaults& defaults);
    static NVLEditorTheme darkTheme(nvl::UserDefaults& defaults);
    static QString defaultsKeyForAppearance(Appearance appearance);
    static NVLEditorTheme defaultThemeForAppearance(Appearance appearance, nvl::UserDefaults& defaults);
    // The stored theme, or a fresh default one when none is stored or it does not decode.
    static NVLEditorTheme savedThemeForAppearance(Appearance appearance, nvl::UserDefaults& defaults);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

    QColor textColor() const;
    QColor tagsColor() const;
    QColor tagAttributesColor() const;
    QColor tagValuesColor() const;
    // The colours as set: invalid when unset.
    QColor storedTextColor() const { return m_textColor; }
    QColor storedTagsColor() const { return m_tagsColor; }
    QColor storedTagAttributesColor() const { return m_tagAttributesColor; }
    QColor storedTagValuesColor() const { return m_tagValuesColor; }
    // Each colour setter saves the theme to defaults.
    void setTextColor(const QColor& color, nvl::UserDefaults& defaults);
    void setTagsColor(const QColor& color, nvl::UserDefaults& defaults);
    void setTagAttributesColor(const QColor& color, nvl::UserDefaults& defaults);
    void setTagValuesColor(const QColor& color, nvl::UserDefaults& defaults);

    // Nothing when the name is empty; otherwise stores the archive under the name and posts
    // NVLEditorThemeDidChangeNotification with the theme.
    void saveThemeToDefaults(nvl::UserDefaults& defaults) const;

    // Keyed archive: "name" and the colours that are set. Decoding allows only the theme's class
    // (and the colour classes inside it); olderClassName is also taken as the theme's class.
    [[nodiscard]] nvl::Result<QByteArray> archivedData() const;
    [[nodiscard]] static nvl::Result<NVLEditorTheme> themeFromArchivedData(const QByteArray& data,
                                                                           const QString& olderClassName = {});

    bool operator==(const NVLEditorTheme& other) const;

private:
    static nvl::Result<NVLEditorTheme> themeFromObject(const nvl::ArchivedObject& object);

    QString m_name;
    Appearance m_appearance = Appearance::Light;
    QColor m_textColor;
    QColor m_tagsColor;
    QColor m_tagAttributesColor;
    QColor m_tagValuesColor;
};
