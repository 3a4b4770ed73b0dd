#pragma once

#include "feedsettingscore/FeedSectionHost.h"

#include <QObject>
#include <QPointer>

#include <functional>

class NVLFeed;
class NVLFeedSectionView;
class NVLFeedViewSectionDetailViewController;
class QLabel;
class QWidget;

// One titled section of a host's stack hosting one pane: from top to bottom the title row, the
// pane, its error rows (5 points after each) and its information rows; while an information row
// shows, the section keeps a 20-point inset at its bottom. Its feed is set by the host and goes on
// to the pane and the rows. A section the user may remove has a remove handler.
class NVLFeedSectionViewController final : public QObject, public FeedSectionHost::Section {
    Q_OBJECT

public:
    // The title may be empty: the section then opens its group directly under the header.
    explicit NVLFeedSectionViewController(const QString& title, QWidget* parent = nullptr);
    ~NVLFeedSectionViewController() override;

    QString title() const { return m_title; }
    NVLFeedSectionView* view() const { return m_view; }
    NVLFeed* feed() const { return m_feed; }
    // Before the pane is attached, so that the pane sees its feed when it builds.
    void setFeed(NVLFeed* feed);

    // FeedSectionHost::Section: the feed, and whether the section's view is hidden.
    NVLFeed* sectionFeed() const override { return m_feed; }
    void setSectionFeed(NVLFeed* feed) override { setFeed(feed); }
    bool isSectionHidden() const override;

    NVLFeedViewSectionDetailViewController* detailViewController() const { return m_detail; }
    // Takes the pane (and its rows) into the section, in place of the one there.
    void setDetailViewController(NVLFeedViewSectionDetailViewController* pane);

    void setRemoveSectionHandler(std::function<void()> handler);
    // The remove button's action.
    void removeSection();

    // The bottom inset now (0 or 20 points).
    int bottomInset() const;
    void updateInsetsForInfoViews();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_title;
    NVLFeedSectionView* m_view;
    QWidget* m_headerView;
    NVLFeed* m_feed = nullptr;
    QPointer<NVLFeedViewSectionDetailViewController> m_detail;
    QList<QPointer<QWidget>> m_infoViews;
    std::function<void()> m_removeSectionHandler;
};
