#pragma once

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"
#include "feedsettingscore/ArtworkWellEditor.h"
#include "widgets/CommandTarget.h"

#include <QPointer>

class MultiLineFieldBinding;
class NVLFeedAssetsManager;
class NVLFeedAssetsProgress;
class NVLFeedImage;
class NVLFeedSectionInfoViewController;
class NVLResizingTextField;
class NVLUploadSettingsController;
class QAction;
class QLineEdit;
class QMenu;
class QSpinBox;

// The channel image of the feed: a well with the cached picture (PNG, JPEG or GIF; a dropped file
// becomes the upload), the image's fields and error rows, and a note that Apple Podcasts uses its
// own artwork. The options menu chooses a file to upload, fetches an image from an address, edits
// the upload's settings or copies the image's address; a background fetch of the image shows its
// progress in the well, and Retry fetches the image alone. The commands are also the content
// sheet's image commands while the feed is no podcast.
class NVLFeedImageViewController final : public NVLFeedViewSectionDetailViewController,
                                         public NVLArtworkImageViewControllerDelegate,
                                         public CommandTarget {
    Q_OBJECT

public:
    explicit NVLFeedImageViewController(EditorServices services, QWidget* parent = nullptr);
    ~NVLFeedImageViewController() override;

    NVLFeedImage* image() const;
    void setFeedAssetsManager(NVLFeedAssetsManager* manager);

    const ArtworkWellEditor& editor() const { return m_editor; }
    NVLArtworkImageViewController* artworkController() const { return m_artwork; }
    QMenu* artworkOptionsMenu() const { return m_optionsMenu; }
    QLineEdit* urlField() const { return m_url; }
    QLineEdit* titleField() const { return m_title; }
    QLineEdit* linkField() const { return m_link; }
    NVLResizingTextField* descriptionField() const { return m_description; }
    NVLFeedSectionInfoViewController* infoViewController() const { return m_info; }
    NVLOpenImageURLController* imageURLPanelController() const { return m_imageURLPanel; }
    NVLUploadSettingsController* uploadSettingsController() const { return m_uploadSettings; }
    NVLFeedAssetsProgress* fetchProgress() const { return m_progress; }
    QAction* imageAction(const QString& identifier) const;
    QList<QWidget*> infoViews() const override;

    void chooseFeedImageUploadFile();
    bool uploadImageFile(const QUrl& fileURL);
    void openFeedImageURL();
    void showFeedImageUploadSettings();
    void copyFeedImageURL();
    void checkForFeedAssetsOperation();
    void validateImageMenu();

    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    bool artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController* controller) override;

protected:
    void feedDidChange() override;
    void showEvent(QShowEvent* event) override;

private:
    void updateInfo();

    ArtworkWellEditor m_editor;
    NVLArtworkImageViewController* m_artwork;
    QMenu* m_optionsMenu;
    QLineEdit* m_url;
    QLineEdit* m_title;
    QLineEdit* m_link;
    QSpinBox* m_width;
    QSpinBox* m_height;
    NVLResizingTextField* m_description;
    NVLFeedSectionInfoViewController* m_info;
    QPointer<NVLOpenImageURLController> m_imageURLPanel;
    NVLUploadSettingsController* m_uploadSettings = nullptr;
    NVLFeedAssetsProgress* m_progress;
    MultiLineFieldBinding* m_descriptionBinding;
};
