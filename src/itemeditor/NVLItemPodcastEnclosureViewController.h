#pragma once

#include "feedsettings/NVLArtworkImageViewController.h"
#include "feedsettings/NVLOpenImageURLController.h"
#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "platform/store/ManagedObjectContext.h"
#include "useroperations/EditorServices.h"

#include <QPointer>
#include <QUrl>

#include <vector>

class EnclosureProbeNotifier;
class EpisodeArtworkEditor;
class NVLItemManualEnclosureViewController;
class NVLItemUploadEnclosureViewController;
class NVLPodcastItemAttributes;
class NVLUploadSettingsController;
class QFileDialog;
class QBoxLayout;
class QMenu;

namespace nvl {
class Clock;
class Error;
} // namespace nvl

// The "Episode Enclosure:" row of a podcast's item: the episode artwork well (a JPEG or PNG file
// chosen or dropped, an image address, or the feed's image; its upload settings; copying its
// address), then the manual or the uploaded-enclosure editor, whichever the enclosure's upload
// calls for. Commands the row does not take itself go to the editor shown.
class NVLItemPodcastEnclosureViewController final : public NVLItemEditorCustomFieldViewController,
                                                    public NVLArtworkImageViewControllerDelegate {
    Q_OBJECT

public:
    NVLItemPodcastEnclosureViewController(NVLFeedItem* item, nvl::Clock& clock, const EditorServices& services,
                                          EnclosureProbeNotifier& probes, QWidget* parent = nullptr);
    ~NVLItemPodcastEnclosureViewController() override;

    NVLArtworkImageViewController* artworkController() const { return m_artwork; }
    QMenu* artworkMenu() const { return m_artworkMenu; }
    NVLItemManualEnclosureViewController* manualEnclosureController() const { return m_manual; }
    NVLItemUploadEnclosureViewController* uploadEnclosureController() const { return m_upload; }
    NVLOpenImageURLController* imageURLPanelController() const { return m_imageURLPanel; }

    // The file goes to the editor shown (the upload editor while there is an upload).
    bool attachEnclosureFromURL(const QUrl& fileURL);

    // The feed's artwork applies again (the episode's own is removed); one undo step.
    void usePodcastFeedImage();
    // A window-modal file dialog for a JPEG or PNG file, remembering its folder.
    void choosePodcastImageUploadFile();
    // The file becomes the episode artwork's upload after the artwork rules; one undo step.
    bool uploadImageFile(const QUrl& fileURL);
    void showImageUploadSettings();
    // The image address sheet; the fetched image becomes the episode artwork.
    void openPodcastImageURL();
    // The episode's artwork address, else the feed's, on the clipboard as a URL and as text.
    void copyPodcastImageURL();
    // The open artwork file dialog, while it is open.
    QFileDialog* imageFileDialog() const { return m_imageDialog; }

    EnclosureEditing::ArtworkState artworkState() const;
    // The editor of the two that is shown.
    NVLItemEditorCustomFieldViewController* visibleEnclosureController() const;

    nvl::Result<void> commitEditing() override;
    void discardEditing() override;
    QWidget* initialFirstResponder() const override;
    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    bool artworkImageViewControllerCanAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerDidAcceptFileURL(NVLArtworkImageViewController* controller,
                                                    const QString& filePath) override;
    bool artworkImageViewControllerRetryImageLoad(NVLArtworkImageViewController* controller) override;

Q_SIGNALS:
    // The well's picture was brought up to date.
    void artworkImageChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NVLPodcastItemAttributes* podcastAttributes() const;
    // The fields beside the artwork while they fit there, else below it.
    void placeFields();
    void updateEnclosureEditors();
    void updateArtworkImage();
    void updateArtworkMenu();
    // The fix-up offer of the artwork rules; a fixed image is one undo step.
    void handleArtworkError(const nvl::Error& error, const QUrl& imageURL, const QByteArray& imageData);

    QBoxLayout* m_stack = nullptr;
    QBoxLayout* m_editors = nullptr;
    NVLArtworkImageViewController* m_artwork;
    QMenu* m_artworkMenu;
    EpisodeArtworkEditor* m_artworkEditor;
    NVLItemManualEnclosureViewController* m_manual;
    NVLItemUploadEnclosureViewController* m_upload;
    QPointer<NVLOpenImageURLController> m_imageURLPanel;
    NVLUploadSettingsController* m_uploadSettings = nullptr;
    QFileDialog* m_imageDialog = nullptr;
    std::vector<nvl::ObservationHandle> m_observations;
    // The window's services: the address sheet's fetches, the file dialog's remembered folder.
    EditorServices m_services;
};
