#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLPodcastIndexChannelAttributesAccessors.h"

#include "platform/store/FetchRequest.h"

#include <QUrl>

// The Podcast Index identity of a channel: the feed's global identifier and the lock against
// moving the feed to another host, present while the feed's Podcast Index switch is on. Funding
// links and text records are objects of their own.
class NVLPodcastIndexChannelAttributes final : public NVLPodcastIndexChannelAttributesAccessors,
                                               public NVLXMLReadingWriting,
                                               public NVLFeedValidation {
public:
    static constexpr int GUIDLength = 36;
    static constexpr int GUIDHyphenCount = 4;

    // The GUID the Podcast Index gives a feed at this address: a name-based UUID of the address
    // without its scheme and trailing slashes, in the podcast namespace. Empty for an empty address.
    static QString guidForFeedURL(const QUrl& feedURL);

    // Before a reload: every attribute back to its default, so that what the document no longer
    // says is gone.
    void prepareForReload();

    // "guid" and "locked" (with its owner); funding and text records do not come here.
    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    // podcast:guid when there is one, then always podcast:locked.
    void writeToElement(nvl::XMLElement& element) override;

    bool validate() override;
};
