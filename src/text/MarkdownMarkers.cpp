/*
 * Ties the four marker strings to their user-defaults keys, in one direction as a map of built-in
 * values and in the other as stored values laid over those.
 */
#include "text/MarkdownMarkers.h"

#include "platform/foundation/UserDefaults.h"

namespace nvl {

const QString MarkdownMarkers::preferredBulletKey = QStringLiteral("NVLMarkdownPreferredBullet");
const QString MarkdownMarkers::preferredStrongKey = QStringLiteral("NVLMarkdownPreferredStrong");
const QString MarkdownMarkers::preferredEmphasisKey = QStringLiteral("NVLMarkdownPreferredEmphasis");
const QString MarkdownMarkers::preferredHardReturnKey = QStringLiteral("NVLMarkdownPreferredHardReturn");

QVariantMap MarkdownMarkers::defaultPreferences()
{
    // The member initializers are the single source of the built-in values, so a change there
    // reaches this map too.
    const MarkdownMarkers defaults;
    return {
        {preferredBulletKey, defaults.bullet},
        {preferredStrongKey, defaults.strong},
        {preferredEmphasisKey, defaults.emphasis},
        {preferredHardReturnKey, defaults.hardReturn},
    };
}

MarkdownMarkers MarkdownMarkers::fromUserDefaults()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    MarkdownMarkers markers;
    // Only an invalid variant leaves the built-in marker in place. A stored empty string is valid
    // and replaces it, so a marker can be empty.
    const auto read = [&defaults](const QString& key, QString& marker) {
        const QVariant value = defaults.value(key);
        if (value.isValid()) {
            marker = value.toString();
        }
    };
    read(preferredBulletKey, markers.bullet);
    read(preferredStrongKey, markers.strong);
    read(preferredEmphasisKey, markers.emphasis);
    read(preferredHardReturnKey, markers.hardReturn);
    return markers;
}

} // namespace nvl
