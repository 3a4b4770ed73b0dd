#include "editorscore/RichTextTemplate.h"

#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>

#include <cmath>
#include <mutex>

// Q_INIT_RESOURCE declares the registration function in the current namespace, so it is called from here.
static void registerEditorsCoreResources()
{
    Q_INIT_RESOURCE(EditorsCore);
}

namespace RichTextTemplate {

namespace {

QFont fontFromDefaults(const nvl::UserDefaults& defaults, const QString& nameKey, const QString& sizeKey,
                       QFontDatabase::SystemFont fallback, double fallbackSize)
{
    QFont font = QFontDatabase::systemFont(fallback);
    const QString name = defaults.stringForKey(nameKey);
    if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
        font.setFamily(name);
    }
    const double size = defaults.doubleForKey(sizeKey);
    font.setPointSizeF(size > 0 ? size : fallbackSize);
    return font;
}

// A font family as CSS reads it inside single quotes.
QString cssFamily(const QFont& font)
{
    QString family = font.family();
    family.remove(u'\'');
    family.remove(u'\\');
    family.remove(u'<');
    return family;
}

} // namespace

void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerEditorsCoreResources);
}

QFont richTextFont(const nvl::UserDefaults& defaults)
{
    return fontFromDefaults(defaults, RichTextFontNameKey, RichTextFontSizeKey, QFontDatabase::GeneralFont, 14.0);
}

QFont fixedFont(const nvl::UserDefaults& defaults)
{
    return fontFromDefaults(defaults, FixedFontNameKey, FixedFontSizeKey, QFontDatabase::FixedFont, 12.0);
}

nvl::Result<QString> HTMLForBodyString(const QString& body, const nvl::UserDefaults& defaults)
{
    initResources();
    QFile file(QStringLiteral(":/html/RichTextTemplate.html"));
    if (!file.open(QIODevice::ReadOnly)) {
        return nvl::Unexpected(
            nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::FileReadNoSuchFile,
                       QCoreApplication::translate("Localizable", "The rich-text template could not be read.")));
    }
    QString text = QString::fromUtf8(file.readAll());
    const QFont font = richTextFont(defaults);
    const QFont fixed = fixedFont(defaults);
    // Sizes are written in points: Qt's reader takes px as device pixels, which here are not points,
    // and the editor's font is the size the user chose.
    text.replace(QLatin1String("/* NVL FONT-FAMILY */"), cssFamily(font));
    text.replace(QLatin1String("/* NVL FONT-SIZE */"),
                 QString::number(std::lround(font.pointSizeF())) + QStringLiteral("pt"));
    text.replace(QLatin1String("/* NVL FIXED-FONT-FAMILY */"), cssFamily(fixed));
    text.replace(QLatin1String("/* NVL FIXED-FONT-SIZE */"),
                 QString::number(std::lround(fixed.pointSizeF())) + QStringLiteral("pt"));
    // The body goes in last, so that a description holding a placeholder's text keeps it as text.
    text.replace(QLatin1String("<!-- NVL BODY -->"), body);
    return text;
}

} // namespace RichTextTemplate
