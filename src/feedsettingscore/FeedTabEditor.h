#pragma once

#include "feedsettingscore/FeedSectionRules.h"
#include "useroperations/EditorServices.h"

#include <QPointer>
#include <QUrl>

#include <functional>

class NVLFeed;
class NVLFeedImage;

// What the Feed tab's optional sections do to the selected feed, without a display: the state its
// section commands are validated against, and the edits behind them, each one undo step. Showing a
// section sets its view flag; removing one that holds data asks first (through UserInteraction)
// and then clears its values or deletes its objects, else only hides it; the object the question
// was asked for is the one changed, whatever is selected meanwhile. A new feed image takes the
// channel's title and link and shows the Apple Podcasts note again. done runs after an edit made
// after a question, so that the tab validates its commands again.
class FeedTabEditor final {
public:
    // window: what questions and alerts are shown over.
    FeedTabEditor(EditorServices services, QObject* window);

    NVLFeed* feed() const { return m_feed; }
    void setFeed(NVLFeed* feed) { m_feed = feed; }

    nvl::feedsettings::ChannelSectionState sectionState() const;

    // Each true when the section was hidden and shows now.
    bool showSkipHoursDays();
    bool showFeedAdditionalInfo();
    // Also shows the Apple Podcasts note of the categories again.
    bool showFeedCategories();
    bool showStylesheets();
    // Only while the feed uses the extension of the group.
    bool showPodcastLegacy();
    bool showPodcastIndexFunding();
    bool showPodcastIndexTextEntries();

    void removeSkipHoursDays(std::function<void()> done);
    void removeFeedAdditionalInfo(std::function<void()> done);
    void removeFeedCategories(std::function<void()> done);
    void removeStylesheets(std::function<void()> done);
    void removePodcastLegacy(std::function<void()> done);
    void removePodcastIndexFunding(std::function<void()> done);
    void removePodcastIndexTextEntries(std::function<void()> done);

    // False when the channel has a cloud already.
    bool addFeedCloud();
    // Ask, then remove; nothing without a cloud.
    void removeFeedCloud(std::function<void()> done);
    void removeFeedImage(std::function<void()> done);

    // A new channel image for the feed (still selected, without one), from an address's data or
    // a local file; none, with an alert, when the picture is refused.
    NVLFeedImage* addFeedImageFromURL(NVLFeed* feed, const QUrl& url, const QByteArray& data);
    NVLFeedImage* addFeedImageFromFile(NVLFeed* feed, const QUrl& fileURL);

private:
    struct ShownSection;
    struct RemovedSection;
    bool showFlaggedSection(const ShownSection& section);
    void removeFlaggedSection(const RemovedSection& section, bool asks, std::function<void()> done);
    void confirmDeletion(const QString& alertName, const QString& message, const QString& actionName,
                         std::function<void()> done, bool isImage);
    void showRefusal(const QString& name, const QString& message, const QString& reason) const;
    // The new image's title and link from the channel, and the podcasts note shown again.
    void didAddFeedImage(NVLFeedImage* image) const;

    EditorServices m_services;
    QPointer<QObject> m_window;
    NVLFeed* m_feed = nullptr;
};
