/*
 * Builds the default settings of the description editors and turns a stored font family and size
 * into a usable font. The family and the size fall back independently, so a bad value in one
 * leaves the other in force. Both functions query QFontDatabase and so need a running
 * QGuiApplication.
 */
#include "itemeditorcore/ItemDescriptionDefaults.h"

#include "text/MarkdownMarkers.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace ItemDescriptionDefaults {

QVariantMap defaultPreferences()
{
    // The fixed-pitch and the general font are the desktop's own.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The marker defaults are merged in after this list, and inserting a map replaces the values
    // of keys already present, so a key in both takes the marker value.
    QVariantMap defaults{
        {ShowSyntaxColoringKey, true},
        {QStringLiteral("NVLContinuousSpellCheckingEnabled"), true},
        {QStringLiteral("NVLAutomaticSpellingCorrectionEnabled"), true},
        {QStringLiteral("NVLSmartInsertDeleteEnabled"), true},
        {QStringLiteral("NVLAutomaticQuoteSubstitutionEnabled"), true},
        {QStringLiteral("NVLAutomaticDashSubstitutionEnabled"), true},
        {QStringLiteral("NVLAutomaticLinkDetectionEnabled"), true},
        {QStringLiteral("NVLAutomaticDataDetectionEnabled"), true},
        {QStringLiteral("NVLAutomaticTextReplacementEnabled"), true},
        {QStringLiteral("NVLAutomaticTextListsEnabled"), true},
        {QStringLiteral("NVLHTMLPreferredBoldTag"), 1},
        {QStringLiteral("NVLHTMLPreferredItalicTag"), 1},
        {EditFontNameKey, fixed.family()},
        {EditFontSizeKey, 12.0},
        {QStringLiteral("NVLEditRichTextFontName"), general.family()},
        {QStringLiteral("NVLEditRichTextFontSize"), 14.0},
    };
    // Grammar checking is read like the other switches but registered by none: it starts off.
    defaults.insert(nvl::MarkdownMarkers::defaultPreferences());
    return defaults;
}

QFont sourceEditorFont(const QVariant& family, const QVariant& size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QString name = family.toString();
    // The check comes first because Qt would otherwise substitute a font of its own choosing for
    // an unknown family.
    if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
        font.setFamily(name);
    }
    const double points = size.toDouble();
    font.setPointSizeF(points > 0 ? points : 12.0);
    return font;
}

} // namespace ItemDescriptionDefaults
