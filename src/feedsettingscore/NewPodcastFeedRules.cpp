/*
 * Picks the message to show when a new podcast lacks information and finds a font whose digits do
 * not shift as numbers change. The messages come from the feed's error dictionary, searched by key
 * path through errorMessageInDictionary. The font functions measure the given font first and
 * replace it only when its digits differ in width.
 */
#include "feedsettingscore/NewPodcastFeedRules.h"

#include "feedsettingscore/ErrorKeyPaths.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

namespace NewPodcastFeedRules {

const QStringList& missingInformationKeyPaths()
{
    static const QStringList keyPaths{
        QStringLiteral("channel.title"),
        QStringLiteral("channel.link"),
        QStringLiteral("podcastAttributes.author"),
        QStringLiteral("podcastAttributes.categories"),
        QStringLiteral("podcastAttributes.podcastType"),
        QStringLiteral("channel.descriptionText"),
        QStringLiteral("podcastAttributes.ownerName"),
        QStringLiteral("podcastAttributes.ownerEmail"),
    };
    return keyPaths;
}

bool isArtworkMissing(const QVariantMap& feedErrors)
{
    return !nvl::feedsettings::errorMessageInDictionary(feedErrors, QStringLiteral("podcastAttributes.imageURL"))
                .isEmpty();
}

QString missingInformationText(const QVariantMap& feedErrors)
{
    // The order of the list decides: with errors for both the author and the title, the title's
    // message is returned because its key path comes first. Artwork is not in this list;
    // isArtworkMissing looks it up separately.
    for (const QString& keyPath : missingInformationKeyPaths()) {
        const QString message = nvl::feedsettings::errorMessageInDictionary(feedErrors, keyPath);
        if (!message.isEmpty()) {
            return message;
        }
    }
    return QCoreApplication::translate("NewPodcastFeedRules", "Enter all the required information and try again.");
}

bool hasEqualWidthDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit) {
        // The widths are fractional, so they are compared with a tolerance and not for exact
        // equality.
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) {
            return false;
        }
    }
    return true;
}

QFont fontWithEqualWidthDigits(const QFont& font)
{
    if (hasEqualWidthDigits(font)) {
        return font;
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A QFont has its size in points or in pixels, and the unit not in use reads as -1. Only the
    // one that is set is carried over.
    if (font.pointSizeF() > 0) {
        fixed.setPointSizeF(font.pointSizeF());
    } else if (font.pixelSize() > 0) {
        fixed.setPixelSize(font.pixelSize());
    }
    // The replacement has normal weight even when the given font is bold.
    fixed.setWeight(QFont::Normal);
    return fixed;
}

} // namespace NewPodcastFeedRules
