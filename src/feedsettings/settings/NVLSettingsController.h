#pragma once

#include "feedsettingscore/FeedSectionHost.h"
#include "useroperations/EditorServices.h"

#include <QList>
#include <QWidget>

class NVLFeed;
class NVLFeedSectionHeaderViewController;
class NVLFeedSectionViewController;
class NVLFeedViewSectionDetailViewController;
class NVLLibrary;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The library window's Settings tab: one scrolling stack of group headers and sections that shows,
// for the feed selected in the sidebar, its extensions, its appcast settings, its publishing options,
// where its files are published, its weblog and whom it notifies after a publish.
// Built once; a new selection re-targets every section and pane (pending text goes to the feed it
// was typed for first). The appcast group follows the feed's appcast switch and the transcripts
// section its Podcast Index switch.
class NVLSettingsController final : public QWidget {
    Q_OBJECT

public:
    NVLSettingsController(NVLLibrary* library, EditorServices services, QWidget* parent = nullptr);

    NVLFeed* selectedFeed() const { return m_host.selectedFeed(); }
    void setSelectedFeed(NVLFeed* feed);

    NVLFeedSectionHeaderViewController* generalHeader() const { return m_generalHeader; }
    NVLFeedSectionHeaderViewController* sparkleHeader() const { return m_sparkleHeader; }
    NVLFeedSectionHeaderViewController* publishingHeader() const { return m_publishingHeader; }
    NVLFeedSectionViewController* extensionsSection() const { return m_extensionsSection; }
    NVLFeedSectionViewController* itemsSection() const { return m_itemsSection; }
    NVLFeedSectionViewController* sparkleSection() const { return m_sparkleSection; }
    NVLFeedSectionViewController* publishingOptionsSection() const { return m_publishingOptionsSection; }
    NVLFeedSectionViewController* feedPublishingSection() const { return m_feedPublishingSection; }
    NVLFeedSectionViewController* enclosurePublishingSection() const { return m_enclosurePublishingSection; }
    NVLFeedSectionViewController* redirectsSection() const { return m_redirectsSection; }
    NVLFeedSectionViewController* imagePublishingSection() const { return m_imagePublishingSection; }
    NVLFeedSectionViewController* transcriptPublishingSection() const { return m_transcriptPublishingSection; }
    NVLFeedSectionViewController* weblogSection() const { return m_weblogSection; }
    NVLFeedSectionViewController* pingsSection() const { return m_pingsSection; }
    NVLFeedSectionViewController* webSubHubsSection() const { return m_webSubHubsSection; }
    QList<NVLFeedSectionViewController*> sections() const { return m_sections; }
    QScrollArea* scrollArea() const { return m_scrollArea; }

private:
    NVLFeedSectionHeaderViewController* addSectionHeader(const QString& title, const QString& iconName);
    NVLFeedSectionViewController* addSection(const QString& title, NVLFeedViewSectionDetailViewController* pane);
    void bindHidden(QWidget* view, const QString& keyPath);

    NVLLibrary* m_library;
    EditorServices m_services;
    FeedSectionHost m_host;
    QStackedWidget* m_pages;
    QLabel* m_noFeed;
    QScrollArea* m_scrollArea;
    QVBoxLayout* m_stackView;
    NVLFeedSectionHeaderViewController* m_generalHeader = nullptr;
    NVLFeedSectionHeaderViewController* m_sparkleHeader = nullptr;
    NVLFeedSectionHeaderViewController* m_publishingHeader = nullptr;
    NVLFeedSectionViewController* m_extensionsSection = nullptr;
    NVLFeedSectionViewController* m_itemsSection = nullptr;
    NVLFeedSectionViewController* m_sparkleSection = nullptr;
    NVLFeedSectionViewController* m_publishingOptionsSection = nullptr;
    NVLFeedSectionViewController* m_feedPublishingSection = nullptr;
    NVLFeedSectionViewController* m_enclosurePublishingSection = nullptr;
    NVLFeedSectionViewController* m_redirectsSection = nullptr;
    NVLFeedSectionViewController* m_imagePublishingSection = nullptr;
    NVLFeedSectionViewController* m_transcriptPublishingSection = nullptr;
    NVLFeedSectionViewController* m_weblogSection = nullptr;
    NVLFeedSectionViewController* m_pingsSection = nullptr;
    NVLFeedSectionViewController* m_webSubHubsSection = nullptr;
    QList<NVLFeedSectionViewController*> m_sections;
};
