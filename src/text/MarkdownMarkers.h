#pragma once

#include <QString>
#include <QVariantMap>

namespace nvl {

// The Markdown markers the HTML-to-Markdown conversion writes. They are user defaults of the description
// editor, read afresh for every conversion.
struct MarkdownMarkers {
    static const QString preferredBulletKey;     // "NVLMarkdownPreferredBullet"
    static const QString preferredStrongKey;     // "NVLMarkdownPreferredStrong"
    static const QString preferredEmphasisKey;   // "NVLMarkdownPreferredEmphasis"
    static const QString preferredHardReturnKey; // "NVLMarkdownPreferredHardReturn"

    QString bullet = QStringLiteral("*");
    QString strong = QStringLiteral("**");
    QString emphasis = QStringLiteral("_");
    QString hardReturn = QStringLiteral("***");

    // The description editor's registered values of the four keys.
    static QVariantMap defaultPreferences();
    // The markers as the standard user defaults hold them now; a key without any value keeps its default.
    static MarkdownMarkers fromUserDefaults();

    bool operator==(const MarkdownMarkers&) const = default;
};

} // namespace nvl
