#pragma once

#include <QList>

#include <functional>

class NVLFeed;

// What a tab of feed sections (the Feed tab, the Settings tab) does when another feed is selected,
// without a display: it holds the selected feed, then retargets its state followers (which
// sections show is the new feed's state, so it is known first), then each section, which commits
// its fields' pending text to the feed it was typed for before it follows the new one. A section
// that follows only while shown lets go of the old feed while hidden and takes the selected feed
// when it shows, so that its panes cost a switch between other feeds nothing.
class FeedSectionHost final {
public:
    // A section as the host sees it.
    class Section {
    public:
        virtual NVLFeed* sectionFeed() const = 0;
        virtual void setSectionFeed(NVLFeed* feed) = 0;
        virtual bool isSectionHidden() const = 0;

    protected:
        ~Section() = default;
    };
    enum class Follow { Always, WhileShown };
    // Follows the selected feed: a binding of the tab's state, made on the feed selected then.
    using Follower = std::function<void(NVLFeed* feed)>;

    NVLFeed* selectedFeed() const { return m_selectedFeed; }
    // A new section takes the selected feed at once.
    void addSection(Section* section, Follow follow = Follow::Always);
    void setFollowsWhileShown(Section* section);
    void addFollower(Follower follower);
    QList<Section*> sections() const;

    // False, with nothing done, when the feed is the one selected already.
    bool setSelectedFeed(NVLFeed* feed);
    // A section that follows while shown has shown: it takes the selected feed.
    void sectionDidShow(Section* section);

private:
    struct Hosted {
        Section* section;
        Follow follow;
    };

    NVLFeed* m_selectedFeed = nullptr;
    QList<Hosted> m_sections;
    QList<Follower> m_followers;
};
