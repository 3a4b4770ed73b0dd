#pragma once

#include "feedsettingscore/FeedSectionHost.h"
#include "feedsettingscore/FeedSectionRules.h"
#include "feedsettingscore/FeedTabEditor.h"
#include "useroperations/EditorServices.h"
#include "widgets/CommandTarget.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class FieldStateBinding;
class NVLFeed;
class NVLFeedChannelAttributes;
class NVLFeedChannelViewSettings;
class NVLFeedImage;
class NVLFeedAdditionalInfoViewController;
class NVLFeedCategoriesViewController;
class NVLFeedXMLStylesheetsViewController;
class NVLFeedCloudViewController;
class NVLFeedAssetsManager;
class NVLFeedImageViewController;
class NVLFeedPodcastLegacyViewController;
class NVLFeedPodcastOwnerViewController;
class NVLFeedPodcastStoreOptionsViewController;
class NVLFeedPodcastsOverviewViewController;
class NVLOpenImageURLController;
class NVLFeedOverviewViewController;
class NVLFeedPodcastIndexAttributesViewController;
class NVLFeedPodcastIndexFundingViewController;
class NVLFeedPodcastTextEntryViewController;
class NVLFeedSectionHeaderViewController;
class NVLFeedSpotifyAttributesViewController;
class NVLFeedSkipHoursDaysViewController;
class NVLFeedSectionViewController;
class NVLFeedViewSectionDetailViewController;
class NVLLibrary;
class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The library window's Feed tab: one scrolling stack of group headers and sections that edits the
// channel of the feed selected in the sidebar. Built once; a new selection re-targets every
// section and pane (pending text goes to the feed it was typed for first). Which optional sections
// show is the feed's own state (its view flags, the presence of its cloud), changed from the
// group's sections menu or the Editor menu; removing a section that holds data asks first and is
// one undo step. As a command target it takes its section commands and passes the commands that
// only image panes implement to the current image pane.
class NVLFeedController final : public QWidget, public CommandTarget {
    Q_OBJECT

public:
    NVLFeedController(NVLLibrary* library, EditorServices services, QWidget* parent = nullptr);

    NVLFeed* selectedFeed() const { return m_host.selectedFeed(); }
    void setSelectedFeed(NVLFeed* feed);

    // The Editor menu the library window shows while the Feed tab shows.
    QMenu* editorMenu() const { return m_editorMenu; }
    NVLFeedSectionHeaderViewController* standardHeader() const { return m_standardHeader; }
    NVLFeedSectionViewController* overviewSectionView() const { return m_overviewSection; }
    NVLFeedSectionViewController* skipSectionView() const { return m_skipSection; }
    NVLFeedSectionViewController* cloudSectionView() const { return m_cloudSection; }
    NVLFeedSectionViewController* additionalFeedInfoSectionView() const { return m_additionalInfoSection; }
    NVLFeedSectionViewController* feedCategoriesSectionView() const { return m_categoriesSection; }
    NVLFeedSectionViewController* stylesheetsSectionView() const { return m_stylesheetsSection; }
    NVLFeedCategoriesViewController* categoriesPane() const { return m_categories; }
    NVLFeedXMLStylesheetsViewController* stylesheetsPane() const { return m_stylesheets; }
    NVLFeedSectionHeaderViewController* podcastSectionHeader() const { return m_podcastHeader; }
    NVLFeedSectionHeaderViewController* podcastIndexSectionHeader() const { return m_podcastIndexHeader; }
    NVLFeedSectionHeaderViewController* spotifySectionHeader() const { return m_spotifyHeader; }
    NVLFeedOverviewViewController* overviewPane() const { return m_overview; }
    // The Podcast Index and Spotify groups' sections and panes.
    NVLFeedSectionViewController* podcastIndexAttributesSectionView() const { return m_podcastIndexSection; }
    NVLFeedSectionViewController* podcastIndexFundingSectionView() const { return m_fundingSection; }
    NVLFeedSectionViewController* podcastIndexTextEntriesSectionView() const { return m_textEntriesSection; }
    NVLFeedSectionViewController* spotifySectionView() const { return m_spotifySection; }
    NVLFeedPodcastIndexAttributesViewController* podcastIndexAttributesPane() const { return m_podcastIndexPane; }
    NVLFeedPodcastIndexFundingViewController* podcastIndexFundingPane() const { return m_fundingPane; }
    NVLFeedPodcastTextEntryViewController* podcastIndexTextEntriesPane() const { return m_textEntriesPane; }
    NVLFeedSpotifyAttributesViewController* spotifyPane() const { return m_spotifyPane; }
    NVLFeedSkipHoursDaysViewController* skipHoursDaysPane() const { return m_skip; }
    NVLFeedCloudViewController* cloudPane() const { return m_cloud; }
    NVLFeedAdditionalInfoViewController* additionalInfoPane() const { return m_additionalInfo; }
    QList<NVLFeedSectionViewController*> sections() const { return m_sections; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    NVLFeedSectionViewController* standardImageSectionView() const { return m_imageSection; }
    NVLFeedImageViewController* imagePane() const { return m_imagePane; }
    NVLFeedSectionViewController* podcastOverviewSectionView() const { return m_podcastOverviewSection; }
    NVLFeedSectionViewController* podcastLegacySectionView() const { return m_podcastLegacySection; }
    NVLFeedSectionViewController* podcastOwnerSectionView() const { return m_podcastOwnerSection; }
    NVLFeedSectionViewController* podcastStoreOptionsSectionView() const { return m_podcastStoreOptionsSection; }
    NVLFeedPodcastsOverviewViewController* podcastOverviewPane() const { return m_podcastOverview; }
    NVLFeedPodcastLegacyViewController* podcastLegacyPane() const { return m_podcastLegacy; }
    NVLFeedPodcastOwnerViewController* podcastOwnerPane() const { return m_podcastOwner; }
    NVLFeedPodcastStoreOptionsViewController* podcastStoreOptionsPane() const { return m_podcastStoreOptions; }
    // The open-image-URL sheet of the add-image question while it runs.
    NVLOpenImageURLController* openImageURLController() const;
    // Where the image panes' fetches are queued and followed.
    void setFeedAssetsManager(NVLFeedAssetsManager* manager);

    QAction* action(nvl::feedsettings::FeedSectionCommand command) const;
    // Enables and titles the section commands for the selected feed.
    void validateCommands();
    nvl::feedsettings::ChannelSectionState sectionState() const;

    // The panes that implement the image commands (the Standard RSS image pane and the podcast
    // overview pane); none until they are built.
    void setImageCommandTargets(CommandTarget* standardImagePane, CommandTarget* podcastOverviewPane);
    // The pane that takes image commands for the selected feed now, or none.
    CommandTarget* currentImageTarget() const;

    // CommandTarget: the section commands by their identifiers; any other command goes to the current
    // image target when that takes it.
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    // The section family's actions.
    void addFeedImage();
    // The add-image question's two ways: an image fetched from an address, or a file to upload.
    void openFeedImageFromURL();
    void openFeedImageFromFile();
    void toggleFeedImage();
    void confirmRemoveFeedImage();
    void showFeedCategories();
    void toggleFeedCategories();
    void confirmRemoveFeedCategories();
    void showStylesheets();
    void toggleStylesheets();
    void confirmRemoveStylesheets();
    void showPodcastLegacy();
    void togglePodcastLegacy();
    void confirmRemovePodcastLegacy();
    void showPodcastIndexFunding();
    void togglePodcastIndexFunding();
    void confirmRemovePodcastIndexFunding();
    void showPodcastIndexTextEntries();
    void togglePodcastIndexTextEntries();
    void confirmRemovePodcastIndexTextEntries();
    void showSkipHoursDays();
    void toggleSkipHoursDays();
    void confirmRemoveSkipHoursDays();
    void addFeedCloud();
    void toggleFeedCloud();
    void confirmRemoveFeedCloud();
    void showFeedAdditionalInfo();
    void toggleFeedAdditionalInfo();
    void confirmRemoveAdditionalInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The section follows the selected feed only while it shows.
    void followWhenShown(NVLFeedSectionViewController* section);
    // The Apple Podcasts group: header, overview, legacy values, owner and store options.
    void setupPodcastsViews();
    // A new image of the selected feed was set: its section revealed.
    void didAddFeedImage(NVLFeedImage* image);
    NVLFeedSectionViewController* addSection(const QString& title, NVLFeedViewSectionDetailViewController* pane);
    void bindHidden(QWidget* view, const QString& keyPath, bool whenNil);
    // A binding of the tab's state that follows the selected feed.
    void followSelection(FieldStateBinding* binding);
    // The Podcast Index and Spotify groups, shown while the feed uses their extensions.
    void addPodcastIndexAndSpotifyGroups();
    void updatePodcastIndexAndSpotifyGroups();
    NVLFeedSectionHeaderViewController* addSectionHeader(const QString& title, const QString& iconName, QMenu* menu);
    void runCommand(nvl::feedsettings::FeedSectionCommand command);
    // After the bindings have shown the section: its first field takes the focus and it scrolls
    // into view.
    void revealSection(NVLFeedSectionViewController* section);
    // After the editor showed a section (shown): the commands validated again and the section
    // revealed.
    void didShowSection(bool shown, NVLFeedSectionViewController* section);
    // What runs after an edit made after a question: the commands validated again.
    std::function<void()> revalidation();

    NVLLibrary* m_library;
    EditorServices m_services;
    FeedTabEditor m_editor;
    FeedSectionHost m_host;
    QStackedWidget* m_pages;
    QLabel* m_noFeed;
    QScrollArea* m_scrollArea;
    QVBoxLayout* m_stackView;
    QMenu* m_sectionsMenu;
    QMenu* m_podcastMenu;
    QMenu* m_podcastIndexMenu;
    QMenu* m_editorMenu;
    NVLFeedSectionHeaderViewController* m_standardHeader = nullptr;
    NVLFeedSectionHeaderViewController* m_podcastHeader = nullptr;
    NVLFeedSectionHeaderViewController* m_podcastIndexHeader = nullptr;
    NVLFeedSectionHeaderViewController* m_spotifyHeader = nullptr;
    NVLFeedSectionViewController* m_podcastIndexSection = nullptr;
    NVLFeedSectionViewController* m_fundingSection = nullptr;
    NVLFeedSectionViewController* m_textEntriesSection = nullptr;
    NVLFeedSectionViewController* m_spotifySection = nullptr;
    NVLFeedPodcastIndexAttributesViewController* m_podcastIndexPane = nullptr;
    NVLFeedPodcastIndexFundingViewController* m_fundingPane = nullptr;
    NVLFeedPodcastTextEntryViewController* m_textEntriesPane = nullptr;
    NVLFeedSpotifyAttributesViewController* m_spotifyPane = nullptr;
    NVLFeedSectionViewController* m_categoriesSection = nullptr;
    NVLFeedSectionViewController* m_stylesheetsSection = nullptr;
    NVLFeedCategoriesViewController* m_categories = nullptr;
    NVLFeedXMLStylesheetsViewController* m_stylesheets = nullptr;
    CommandTarget* m_standardImagePane = nullptr;
    CommandTarget* m_podcastOverviewPane = nullptr;
    NVLFeedSectionViewController* m_overviewSection = nullptr;
    NVLFeedSectionViewController* m_skipSection = nullptr;
    NVLFeedSectionViewController* m_cloudSection = nullptr;
    NVLFeedSectionViewController* m_additionalInfoSection = nullptr;
    NVLFeedOverviewViewController* m_overview = nullptr;
    NVLFeedSkipHoursDaysViewController* m_skip = nullptr;
    NVLFeedCloudViewController* m_cloud = nullptr;
    NVLFeedAdditionalInfoViewController* m_additionalInfo = nullptr;
    QList<NVLFeedSectionViewController*> m_sections;
    QList<std::pair<nvl::feedsettings::FeedSectionCommand, QAction*>> m_actions;
    QList<QAction*> m_podcastActions;
    NVLFeedSectionViewController* m_imageSection = nullptr;
    NVLFeedImageViewController* m_imagePane = nullptr;
    NVLFeedSectionViewController* m_podcastOverviewSection = nullptr;
    NVLFeedSectionViewController* m_podcastLegacySection = nullptr;
    NVLFeedSectionViewController* m_podcastOwnerSection = nullptr;
    NVLFeedSectionViewController* m_podcastStoreOptionsSection = nullptr;
    NVLFeedPodcastsOverviewViewController* m_podcastOverview = nullptr;
    NVLFeedPodcastLegacyViewController* m_podcastLegacy = nullptr;
    NVLFeedPodcastOwnerViewController* m_podcastOwner = nullptr;
    NVLFeedPodcastStoreOptionsViewController* m_podcastStoreOptions = nullptr;
    // The sheet, as a dialog so that this header need not know it.
    QPointer<QDialog> m_openImageURLController;
};
