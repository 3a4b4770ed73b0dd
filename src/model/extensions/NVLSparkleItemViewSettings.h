#pragma once

#include "model/generated/NVLSparkleItemViewSettingsAccessors.h"

// Which appcast fields the item editor shows for every item of a feed, one flag per field. Reading
// a feed switches on the flags of the elements it meets; only the user switches them off.
class NVLSparkleItemViewSettings final : public NVLSparkleItemViewSettingsAccessors {
public:
    NVLSparkleItemViewSettings() = default;

    // Whether the settings screen offers the flag of a field that only later generations have.
    bool showInformationalUpdate() const;
    bool showChannel() const;
    bool showFullReleaseNotesLink() const;
    bool showMinimumAutoupdateVersion() const;
    bool showIgnoreSkippedUpgradesBelowVersion() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    bool offersGeneration(qint64 minimumGeneration) const;
};
