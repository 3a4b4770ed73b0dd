/*
 * Decides which field flags are offered for the feed's appcast generation. The named getters and
 * the reads by key both end in offersGeneration, which takes the extension switch and the
 * framework version by key path. The same two paths are reported as dependencies, so that bindings
 * follow a change of either.
 */
#include "model/extensions/NVLSparkleItemViewSettings.h"

namespace {

const QString UseSparkleExtensionKeyPath = QStringLiteral("itemViewSettings.feed.settings.useSparkleExtension");
const QString FrameworkVersionKeyPath =
    QStringLiteral("itemViewSettings.feed.settings.sparkleSettings.frameworkVersion");
constexpr qint64 DefaultFrameworkVersion = 2;

// The getters and the first generation whose items have the field.
struct OfferedFlag {
    const char* getter;
    qint64 minimumGeneration;
};
// The named getters below repeat these generations. Change both together, or a binding and a
// direct call would disagree.
constexpr OfferedFlag OfferedFlags[] = {
    {"showInformationalUpdate", 2},
    {"showChannel", 2},
    {"showFullReleaseNotesLink", 2},
    {"showMinimumAutoupdateVersion", 2},
    {"showIgnoreSkippedUpgradesBelowVersion", 3},
};

const OfferedFlag* offeredFlag(const QString& key)
{
    for (const OfferedFlag& flag : OfferedFlags) {
        if (key == QLatin1StringView(flag.getter)) {
            return &flag;
        }
    }
    return nullptr;
}

} // namespace

bool NVLSparkleItemViewSettings::offersGeneration(qint64 minimumGeneration) const
{
    if (!value(UseSparkleExtensionKeyPath).toBool()) {
        return false;
    }
    const QVariant generation = value(FrameworkVersionKeyPath);
    // A missing or null version counts as generation 2, which offers the fields of generation 2
    // but not the one of generation 3. A stored 0 is a real generation and is kept, so it offers
    // none of them.
    const qint64 frameworkVersion =
        generation.isValid() && !generation.isNull() ? generation.toLongLong() : DefaultFrameworkVersion;
    return frameworkVersion >= minimumGeneration;
}

bool NVLSparkleItemViewSettings::showInformationalUpdate() const
{
    return offersGeneration(2);
}

bool NVLSparkleItemViewSettings::showChannel() const
{
    return offersGeneration(2);
}

bool NVLSparkleItemViewSettings::showFullReleaseNotesLink() const
{
    return offersGeneration(2);
}

bool NVLSparkleItemViewSettings::showMinimumAutoupdateVersion() const
{
    return offersGeneration(2);
}

bool NVLSparkleItemViewSettings::showIgnoreSkippedUpgradesBelowVersion() const
{
    return offersGeneration(3);
}

QVariant NVLSparkleItemViewSettings::valueForKey(const QString& key) const
{
    if (const OfferedFlag* flag = offeredFlag(key)) {
        return offersGeneration(flag->minimumGeneration);
    }
    // Other keys, the stored flags among them, are left to the generated accessors.
    return NVLSparkleItemViewSettingsAccessors::valueForKey(key);
}

QStringList NVLSparkleItemViewSettings::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (offeredFlag(key)) {
        return {UseSparkleExtensionKeyPath, FrameworkVersionKeyPath};
    }
    return NVLSparkleItemViewSettingsAccessors::keyPathsForValuesAffectingValueForKey(key);
}
