#pragma once

#include "model/NVLDefaultValuesHandling.h"
#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLSparkleItemAttributesAccessors.h"

namespace nvl {
class UndoManager;
}

class NVLSparkleItemEnclosure;

// The appcast elements of an item: release notes, the system versions an update runs on, how an
// updater treats it (critical, informational, phased, channel, installation type) and, from
// generation 2 on, the update's version numbers as item elements. Which of them a feed writes
// and shows follows its appcast generation.
class NVLSparkleItemAttributes final : public NVLSparkleItemAttributesAccessors,
                                       public NVLXMLReadingWriting,
                                       public NVLFeedValidation,
                                       public NVLDefaultValuesHandling {
public:
    // informationalUpdate
    static constexpr qint64 NotInformational = 0;
    static constexpr qint64 InformationalForEverybody = 1;
    static constexpr qint64 InformationalForListedVersions = 2;
    static constexpr qint64 InformationalBelowVersion = 3;

    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;
    void prepareForReload();
    void populateWithDefaultValues() override;
    bool validate() override;

    void setInstallationType(const QString& installationType, nvl::UndoManager* undoManager);
    using NVLSparkleItemAttributesAccessors::setInstallationType;

    // The appcast generation of the item's feed.
    qint64 frameworkVersion() const;

    // Whether the item editor shows a field: the feed uses the appcast extension, the generation
    // has the field, and the feed shows it or it has a validation message.
    bool showReleaseNotesLink() const;
    bool showFullReleaseNotesLink() const;
    bool showMinimumSystemVersion() const;
    bool showMaximumSystemVersion() const;
    bool showInformationalUpdate() const;
    bool showPhasedRolloutInterval() const;
    bool showChannel() const;
    bool showInstallationType() const;
    bool showMinimumAutoupdateVersion() const;
    bool showIgnoreSkippedUpgradesBelowVersion() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    void readInformationalUpdate(const nvl::XMLElement& element);
    void raiseFeedToGenerationThree();
    void writeGenerationTwoElements(nvl::XMLElement& item, NVLSparkleItemEnclosure* appcastEnclosure);
    void setViewSettingsFlag(const QString& field);
    // The enclosure's appcast object, created when the item has an enclosure without one.
    NVLSparkleItemEnclosure* enclosureAttributesCreatingIfNeeded();
    NVLSparkleItemEnclosure* enclosureAttributes() const;
    bool showField(const QString& field, qint64 minimumGeneration) const;
};
