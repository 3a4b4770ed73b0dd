/*
 * Hands one selected feed to the followers and then to the sections, in the order they were added.
 * A hidden section that follows while shown gets null instead, and sectionDidShow gives it the
 * feed later, so that call must be made when the section appears. Sections are held by plain
 * pointer and not owned.
 */
#include "feedsettingscore/FeedSectionHost.h"

void FeedSectionHost::addSection(Section* section, Follow follow)
{
    section->setSectionFeed(m_selectedFeed);
    m_sections.append({section, follow});
}

// Changes the policy alone; the section keeps its present feed until the next selection.
void FeedSectionHost::setFollowsWhileShown(Section* section)
{
    for (Hosted& hosted : m_sections) {
        if (hosted.section == section) {
            hosted.follow = Follow::WhileShown;
        }
    }
}

// The follower is not called here, but first at the next change of feed.
void FeedSectionHost::addFollower(Follower follower)
{
    m_followers.append(std::move(follower));
}

QList<FeedSectionHost::Section*> FeedSectionHost::sections() const
{
    QList<Section*> sections;
    for (const Hosted& hosted : m_sections) {
        sections.append(hosted.section);
    }
    return sections;
}

bool FeedSectionHost::setSelectedFeed(NVLFeed* feed)
{
    if (feed == m_selectedFeed) {
        return false;
    }
    // Stored first, so that a follower or section that asks for selectedFeed() during the calls
    // gets the new one.
    m_selectedFeed = feed;
    for (const Follower& follower : std::as_const(m_followers)) {
        follower(feed);
    }
    for (const Hosted& hosted : std::as_const(m_sections)) {
        NVLFeed* target = hosted.follow == Follow::WhileShown && hosted.section->isSectionHidden() ? nullptr : feed;
        if (hosted.section->sectionFeed() != target) {
            hosted.section->setSectionFeed(target);
        }
    }
    return true;
}

void FeedSectionHost::sectionDidShow(Section* section)
{
    for (const Hosted& hosted : std::as_const(m_sections)) {
        if (hosted.section == section && hosted.follow == Follow::WhileShown &&
            section->sectionFeed() != m_selectedFeed) {
            section->setSectionFeed(m_selectedFeed);
        }
    }
}
