/*
 * Keeps an editor theme's colours for text and HTML tags, and stores them in the user defaults as
 * a keyed archive under the theme's name. Loading decodes the archive, checks the root's class and
 * reads the name and colours one by one; if that fails, a default theme is stored and returned
 * instead. The setters save the whole theme, and a successful save posts a change notification. An
 * invalid colour means "not set": it is left out of the archive, and its getter supplies a
 * default.
 */
#include "text/NVLEditorTheme.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/ArchivedObject.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "text/ColorExtensions.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// These strings are the field keys inside stored archives. If a colour's key changed, themes
// already saved would lose that colour.
const QString NameKey = QStringLiteral("name");
const QString TextColorKey = QStringLiteral("textColor");
const QString TagsColorKey = QStringLiteral("tagsColor");
const QString TagAttributesColorKey = QStringLiteral("tagAttributesColor");
const QString TagValuesColorKey = QStringLiteral("tagValuesColor");
const QString ColorClass = QStringLiteral("NSColor");
const QString ColorSpaceClass = QStringLiteral("NSColorSpace");
const QString ColorSpaceKey = QStringLiteral("NSColorSpace");

// The message is the same for each failure; the specific reason travels in the error's user info.
nvl::Error themeError(const QString& reason)
{
    nvl::Error error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Coder,
                     QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    error.setUserInfoValue(QStringLiteral("NSDebugDescription"), reason);
    return error;
}

// The components of an archived colour: ASCII numbers separated by spaces, ended by a NUL.
QList<double> components(const QVariant& value)
{
    QList<double> numbers;
    if (value.metaType().id() != QMetaType::QByteArray) {
        return numbers;
    }
    QByteArray text = value.toByteArray();
    if (const qsizetype end = text.indexOf('\0'); end >= 0) {
        text.truncate(end);
    }
    for (const QByteArray& part : text.simplified().split(' ')) {
        bool ok = false;
        const double number = part.toDouble(&ok);
        // One unreadable or out-of-range number discards the whole list, and the callers then
        // refuse the colour by its count.
        if (!ok || number < 0.0 || number > 1.0) {
            return {};
        }
        numbers.append(number);
    }
    return numbers;
}

// A colour of the RGB, grey and CMYK colour spaces; a catalogue colour answers the colour it
// stores beside its name. Anything else is no colour.
QColor colorFromObject(const QVariant& value, int depth = 0)
{
    // The depth limit ends a chain of catalogue colours: one wrapped twice is read at depth 2, one
    // wrapped three times is refused.
    if (value.metaType() != QMetaType::fromType<nvl::ArchivedObject>() || depth > 2) {
        return {};
    }
    const nvl::ArchivedObject object = value.value<nvl::ArchivedObject>();
    if (object.className() != ColorClass) {
        return {};
    }
    const QVariant space = object.value(ColorSpaceKey);
    // objectFromColor() writes the space as qint64 so that its own output passes this type check.
    if (space.metaType().id() != QMetaType::LongLong) {
        return {};
    }
    switch (space.toLongLong()) {
    case 1:
    case 2: {
        const QList<double> rgb = components(object.value(QStringLiteral("NSRGB")));
        // The fourth number is the opacity; with three the colour is opaque. The grey and CMYK
        // cases treat their extra number the same way.
        if (rgb.size() != 3 && rgb.size() != 4) {
            return {};
        }
        return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), rgb.size() == 4 ? float(rgb[3]) : 1.0F);
    }
    case 3:
    case 4: {
        const QList<double> white = components(object.value(QStringLiteral("NSWhite")));
        if (white.size() != 1 && white.size() != 2) {
            return {};
        }
        // The grey level fills all three channels: "0.5 0.25" is a mid grey with an opacity of
        // 0.25.
        return QColor::fromRgbF(float(white[0]), float(white[0]), float(white[0]),
                                white.size() == 2 ? float(white[1]) : 1.0F);
    }
    case 5: {
        const QList<double> cmyk = components(object.value(QStringLiteral("NSCMYK")));
        if (cmyk.size() != 4 && cmyk.size() != 5) {
            return {};
        }
        return QColor::fromCmykF(float(cmyk[0]), float(cmyk[1]), float(cmyk[2]), float(cmyk[3]),
                                 cmyk.size() == 5 ? float(cmyk[4]) : 1.0F);
    }
    case 6:
        return colorFromObject(object.value(QStringLiteral("NSColor")), depth + 1);
    default:
        return {};
    }
}

QVariant objectFromColor(const QColor& color)
{
    // Colours of any QColor spec are written as RGB, so a CMYK colour comes back as an RGB one.
    const QColor rgb = color.toRgb();
    // Nine significant digits are enough to restore a float exactly.
    QByteArray text = QByteArray::number(rgb.redF(), 'g', 9) + ' ' + QByteArray::number(rgb.greenF(), 'g', 9) + ' ' +
                      QByteArray::number(rgb.blueF(), 'g', 9);
    // Opacity is written only when it is below 1, as the reader takes three numbers for an opaque
    // colour. Opaque red becomes "1 0 0" and the closing NUL.
    if (rgb.alphaF() < 1.0F) {
        text += ' ' + QByteArray::number(rgb.alphaF(), 'g', 9);
    }
    text.append('\0');
    return QVariant::fromValue(
        nvl::ArchivedObject(ColorClass, {{ColorSpaceKey, qint64(2)}, {QStringLiteral("NSRGB"), text}}));
}

} // namespace

NVLEditorTheme::NVLEditorTheme(QString name, Appearance appearance) : m_name(std::move(name)), m_appearance(appearance)
{
}

// This does more than build a theme: saving it replaces whatever is stored under the default name
// with a theme without colours of its own, and notifies observers. darkTheme() does the same under
// its name.
NVLEditorTheme NVLEditorTheme::defaultTheme(nvl::UserDefaults& defaults)
{
    NVLEditorTheme theme(DefaultThemeName, Appearance::Light);
    theme.saveThemeToDefaults(defaults);
    return theme;
}

NVLEditorTheme NVLEditorTheme::darkTheme(nvl::UserDefaults& defaults)
{
    NVLEditorTheme theme(DarkThemeName, Appearance::Dark);
    theme.saveThemeToDefaults(defaults);
    return theme;
}

// The key is also the theme's name, which is how saveThemeToDefaults() writes to the place
// savedThemeForAppearance() reads.
QString NVLEditorTheme::defaultsKeyForAppearance(Appearance appearance)
{
    return appearance == Appearance::Dark ? DarkThemeName : DefaultThemeName;
}

NVLEditorTheme NVLEditorTheme::defaultThemeForAppearance(Appearance appearance, nvl::UserDefaults& defaults)
{
    return appearance == Appearance::Dark ? darkTheme(defaults) : defaultTheme(defaults);
}

NVLEditorTheme NVLEditorTheme::savedThemeForAppearance(Appearance appearance, nvl::UserDefaults& defaults)
{
    const QVariant data = defaults.value(defaultsKeyForAppearance(appearance));
    if (data.metaType().id() == QMetaType::QByteArray) {
        if (auto theme = themeFromArchivedData(data.toByteArray())) {
            // The archive does not hold the appearance, and decoding derives it from the stored
            // name. The requested appearance wins in case that name does not fit the key.
            theme->m_appearance = appearance;
            return *theme;
        }
    }
    // Reached when the data is absent, of another type or not decodable. The call also overwrites
    // the stored value.
    return defaultThemeForAppearance(appearance, defaults);
}

QColor NVLEditorTheme::textColor() const
{
    if (m_textColor.isValid()) {
        return m_textColor;
    }
    // With a GUI application the palette decides, whatever the theme's appearance. Black or white
    // by appearance is the answer only without one.
    if (qGuiApp) {
        return QGuiApplication::palette().color(QPalette::Text);
    }
    return m_appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
}

QColor NVLEditorTheme::tagsColor() const
{
    return m_tagsColor.isValid() ? m_tagsColor : ColorExtensions::defaultHTMLTagsColor(m_appearance);
}

QColor NVLEditorTheme::tagAttributesColor() const
{
    return m_tagAttributesColor.isValid() ? m_tagAttributesColor
                                          : ColorExtensions::defaultHTMLAttributesColor(m_appearance);
}

QColor NVLEditorTheme::tagValuesColor() const
{
    return m_tagValuesColor.isValid() ? m_tagValuesColor : ColorExtensions::defaultHTMLValuesColor(m_appearance);
}

// Passing an invalid colour clears the setting, and the getter returns to its default. The other
// setters work alike.
void NVLEditorTheme::setTextColor(const QColor& color, nvl::UserDefaults& defaults)
{
    m_textColor = color;
    saveThemeToDefaults(defaults);
}

void NVLEditorTheme::setTagsColor(const QColor& color, nvl::UserDefaults& defaults)
{
    m_tagsColor = color;
    saveThemeToDefaults(defaults);
}

void NVLEditorTheme::setTagAttributesColor(const QColor& color, nvl::UserDefaults& defaults)
{
    m_tagAttributesColor = color;
    saveThemeToDefaults(defaults);
}

void NVLEditorTheme::setTagValuesColor(const QColor& color, nvl::UserDefaults& defaults)
{
    m_tagValuesColor = color;
    saveThemeToDefaults(defaults);
}

void NVLEditorTheme::saveThemeToDefaults(nvl::UserDefaults& defaults) const
{
    // The name is the defaults key, so a theme without one lives only in memory and its changes
    // are not announced.
    if (m_name.isEmpty()) {
        return;
    }
    auto data = archivedData();
    // A failed archive leaves the stored theme as it was and posts nothing.
    if (!data) {
        return;
    }
    defaults.setValue(m_name, *data);
    // Posted after the value is set, so an observer that reads the defaults finds the new theme.
    // The sender can be a local of defaultTheme() or darkTheme(), so its pointer must not be kept.
    nvl::NotificationCenter::defaultCenter().post(NVLEditorThemeDidChangeNotification, this);
}

nvl::Result<QByteArray> NVLEditorTheme::archivedData() const
{
    nvl::ArchivedObject object(ClassName);
    object.setValue(NameKey, m_name.isNull() ? QVariant() : QVariant(m_name));
    // A further colour has to be added here, to the matching table in themeFromObject() and to
    // operator==.
    const std::pair<const QString*, const QColor*> colors[] = {{&TextColorKey, &m_textColor},
                                                               {&TagsColorKey, &m_tagsColor},
                                                               {&TagAttributesColorKey, &m_tagAttributesColor},
                                                               {&TagValuesColorKey, &m_tagValuesColor}};
    for (const auto& [key, color] : colors) {
        if (color->isValid()) {
            object.setValue(*key, objectFromColor(*color));
        }
    }
    return nvl::KeyedArchiver::archivedDataWithRootObject(QVariant::fromValue(object));
}

nvl::Result<NVLEditorTheme> NVLEditorTheme::themeFromArchivedData(const QByteArray& data, const QString& olderClassName)
{
    QSet<QString> classes{ClassName, ColorClass, ColorSpaceClass, QStringLiteral("NSString")};
    if (!olderClassName.isEmpty()) {
        classes.insert(olderClassName);
    }
    auto decoded = nvl::KeyedUnarchiver::unarchivedObjectOfClasses(classes, data);
    if (!decoded) {
        return nvl::Unexpected(decoded.error());
    }
    if (decoded->metaType() != QMetaType::fromType<nvl::ArchivedObject>()) {
        return nvl::Unexpected(themeError(QStringLiteral("the root object is not an editor theme")));
    }
    const auto object = decoded->value<nvl::ArchivedObject>();
    // The class list admits colours too, so the root's own class is checked here. The older name
    // counts only when the caller gave one.
    if (object.className() != ClassName && (olderClassName.isEmpty() || object.className() != olderClassName)) {
        return nvl::Unexpected(themeError(QStringLiteral("the root object is not an editor theme")));
    }
    return themeFromObject(object);
}

nvl::Result<NVLEditorTheme> NVLEditorTheme::themeFromObject(const nvl::ArchivedObject& object)
{
    NVLEditorTheme theme;
    const QVariant name = object.value(NameKey);
    // A missing name is accepted and leaves the theme nameless; a name of another type is an
    // error.
    if (name.isValid() && name.metaType().id() != QMetaType::QString) {
        return nvl::Unexpected(themeError(QStringLiteral("theme name is not a string")));
    }
    theme.m_name = name.toString();
    theme.m_appearance = theme.m_name == DarkThemeName ? Appearance::Dark : Appearance::Light;
    const std::pair<const QString*, QColor*> colors[] = {{&TextColorKey, &theme.m_textColor},
                                                         {&TagsColorKey, &theme.m_tagsColor},
                                                         {&TagAttributesColorKey, &theme.m_tagAttributesColor},
                                                         {&TagValuesColorKey, &theme.m_tagValuesColor}};
    for (const auto& [key, color] : colors) {
        const QVariant value = object.value(*key);
        // An absent colour stays unset, but one that is present and unreadable rejects the whole
        // theme.
        if (!value.isValid()) {
            continue;
        }
        *color = colorFromObject(value);
        if (!color->isValid()) {
            return nvl::Unexpected(themeError(QStringLiteral("%1 is not a colour").arg(*key)));
        }
    }
    return theme;
}

bool NVLEditorTheme::operator==(const NVLEditorTheme& other) const
{
    // The appearance is not compared. QColor's comparison includes the spec, so a CMYK colour
    // differs from its RGB equivalent.
    return m_name == other.m_name && m_textColor == other.m_textColor && m_tagsColor == other.m_tagsColor &&
           m_tagAttributesColor == other.m_tagAttributesColor && m_tagValuesColor == other.m_tagValuesColor;
}
