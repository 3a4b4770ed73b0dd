#pragma once

#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLSpotifyChannelAttributesAccessors.h"

#include "platform/store/FetchRequest.h"

#include <QVariant>

// The Spotify elements of a channel: the countries of origin and a limit on the number of recent
// episodes shown, present while the feed's Spotify switch is on.
class NVLSpotifyChannelAttributes final : public NVLSpotifyChannelAttributesAccessors, public NVLXMLReadingWriting {
public:
    // "countryOfOrigin" and "limit" (its attribute recentCount).
    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;

    // Edits through bindings: both accept the proposed value and keep the limit and its count
    // consistent. A count of 0 switches the limit off; switching the limit on makes a count of at
    // least 1.
    [[nodiscard]] nvl::Result<void> validateRecentCount(QVariant& value);
    [[nodiscard]] nvl::Result<void> validateLimitRecentEpisodes(QVariant& value);
};
