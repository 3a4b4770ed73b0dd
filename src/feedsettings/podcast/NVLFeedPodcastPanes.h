#pragma once

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettingscore/ArtworkWellEditor.h"
#include "widgets/CommandTarget.h"

#include <QPointer>

class NVLFeedAssetsManager;
class NVLFeedAssetsProgress;
class NVLFeedPodcastAdvisoryViewController;
class NVLFeedPodcastCategoryViewController;
class NVLFeedPodcastTypeViewController;
class MultiLineFieldBinding;
class NVLPodcastChannelAttributes;
class NVLResizingTextField;
class NVLUploadSettingsController;
class QAction;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QMenu;

// The Apple Podcasts overview: the podcast artwork well with its options menu (choose a file to
// upload, open an image by address, the upload's settings, copy the artwork address) above a form
// whose first rows hold the author and the category, type and advisory choosers. Refused artwork
// goes to the fix-up alert; a background fetch of the artwork shows its progress in the well. The
// artwork commands are also the content sheet's image commands while the feed is a podcast.
class NVLFeedPodcastsOverviewViewController final : public NVLFeedViewSectionDetailViewController,
                                                    public NVLArtworkImageViewControllerDelegate,
                                                    public CommandTarget {
    Q_OBJECT

public:
    explicit NVLFeedPodcastsOverviewViewController(EditorServices services, QWidget* parent = nullptr);
    ~NVLFeedPodcastsOverviewViewController() override;

    NVLPodcastChannelAttributes* podcastAttributes() const;
    void setFeedAssetsManager(NVLFeedAssetsManager* manager);

    const ArtworkWellEditor& editor() const { return m_editor; }
    NVLArtworkImageViewController* artworkController() const { return m_artwork; }
    QMenu* artworkOptionsMenu() const { return m_optionsMenu; }
    QGridLayout* gridView() const { return m_grid; }
    NVLFeedPodcastCategoryViewController* categoryController() const { return m_category; }
    NVLFeedPodcastTypeViewController* typeController() const { return m_type; }
    NVLFeedPodcastAdvisoryViewController* advisoryController() const { return m_advisory; }
    NVLOpenImageURLController* imageURLPanelController() const { return m_imageURLPanel; }
    NVLUploadSettingsController* uploadSettingsController() const { return m_uploadSettings; }
    NVLFeedAssetsProgress* fetchProgress() const { return m_progress; }
    QAction* artworkAction(const QString& identifier) const;

    // The artwork commands.
    void choosePodcastImageUploadFile();
    bool uploadPodcastImageFile(const QUrl& fileURL);
    void openPodcastImageURL();
    void showPodcastImageUploadSettings();
    void copyPodcastImageURL();
    void checkForFeedAssetsOperation();
    // Enables and checks the menu's items.
    void validateArtworkMenu();

    // CommandTarget: the artwork commands by identifier.
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    // The well's delegate: PNG or JPEG files; a drop sets the artwork; retry fetches it alone.
    bool artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController* controller) override;

protected:
    void feedDidChange() override;
    void showEvent(QShowEvent* event) override;

private:
    void setChooserAttributes();

    ArtworkWellEditor m_editor;
    NVLArtworkImageViewController* m_artwork;
    QMenu* m_optionsMenu;
    QGridLayout* m_grid;
    QLineEdit* m_author;
    NVLFeedPodcastCategoryViewController* m_category;
    NVLFeedPodcastTypeViewController* m_type;
    NVLFeedPodcastAdvisoryViewController* m_advisory;
    QPointer<NVLOpenImageURLController> m_imageURLPanel;
    NVLUploadSettingsController* m_uploadSettings = nullptr;
    NVLFeedAssetsProgress* m_progress;
};

// The podcast's owner: name and e-mail address.
class NVLFeedPodcastOwnerViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedPodcastOwnerViewController(QWidget* parent = nullptr);
    QLineEdit* ownerNameField() const { return m_name; }
    QLineEdit* ownerEmailField() const { return m_email; }

private:
    QLineEdit* m_name;
    QLineEdit* m_email;
};

// The store's options: the podcast's own title (the channel title shows as placeholder, the
// title the directory falls back to), the new feed address, and the block and complete switches.
class NVLFeedPodcastStoreOptionsViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedPodcastStoreOptionsViewController(QWidget* parent = nullptr);
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* newFeedURLField() const { return m_newFeedURL; }
    QCheckBox* blockSwitch() const { return m_block; }
    QCheckBox* completeSwitch() const { return m_complete; }

private:
    QLineEdit* m_title;
    QLineEdit* m_newFeedURL;
    QCheckBox* m_block;
    QCheckBox* m_complete;
};

// The legacy values the directory no longer reads: keywords, subtitle and the wrapping summary.
class NVLFeedPodcastLegacyViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedPodcastLegacyViewController(QWidget* parent = nullptr);
    QLineEdit* keywordsField() const { return m_keywords; }
    QLineEdit* subtitleField() const { return m_subtitle; }
    NVLResizingTextField* summaryField() const { return m_summary; }

protected:
    void feedDidChange() override;

private:
    QLineEdit* m_keywords;
    QLineEdit* m_subtitle;
    NVLResizingTextField* m_summary;
    MultiLineFieldBinding* m_summaryBinding;
};
