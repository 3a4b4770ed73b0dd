#pragma once

#include "model/NVLFeedValidation.h"
#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLFeedChannelAttributesAccessors.h"

#include <functional>

// The core RSS 2.0 channel elements of a feed: title, link, description, language and the other
// channel fields, the categories, the cloud element, the image and the skip hours and days.
class NVLFeedChannelAttributes final : public NVLFeedChannelAttributesAccessors,
                                       public NVLXMLReadingWriting,
                                       public NVLFeedValidation {
public:
    void awakeFromInsert() override;
    // Base behaviour (validates itself), then in a main-queue context the feed validates again,
    // so the editors see fresh errors.
    void didSave() override;

    // An RSS channel element (RSS 2.0, or the channel of an RSS 1.0 document). Never fails.
    nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element) override;
    // The channel part of an Atom feed element. Never fails.
    nvl::Result<void> readChannelFromAtomFeed(const nvl::XMLElement& element);
    // Resets the channel, its image and its cloud object and deletes the categories.
    void prepareForReload();
    nvl::Result<void> reloadFromXMLElement(const nvl::XMLElement& element);
    nvl::Result<void> reloadChannelFromAtomFeed(const nvl::XMLElement& element);
    // Appends the channel's elements to the channel element; sets pubDate and lastBuildDate to now.
    void writeToElement(nvl::XMLElement& element) override;

    bool validate() override;

    // Keeps the feed's name in step while it still equals the title.
    void setTitle(const QString& title) override;

    // The clock that pubDate and lastBuildDate are taken from when the channel is written.
    static void setCurrentDateProvider(std::function<QDateTime()> provider);

    static const QString GeneratorWebPage;
    static const QString DocsAddress;

private:
    // A feed whose name followed the title before the reload follows the reloaded title.
    void keepFeedNameInStepAfterReload(const QString& previousTitle);
};
