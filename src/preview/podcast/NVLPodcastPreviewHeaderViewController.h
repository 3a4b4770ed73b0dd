#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ObservationHandle.h"
#include "previewcore/NVLPodcastPreviewChapter.h"
#include "previewcore/PodcastPlayback.h"
#include "useroperations/EditorServices.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class NVLFeedItem;
class NVLLoadPreviewChaptersOperation;
class NVLPodcastChapterListController;
class NVLPodcastPlayButton;
class NVLVideoPodcastPreviewController;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QToolButton;

namespace nvl {
class OperationQueue;
}

// The head of the podcast page: artwork, episode and show titles, date and duration, and the
// play button. Audio plays in place (QMediaPlayer on the GStreamer backend), a video plays in a
// sheet, a PDF opens in its application. The episode's chapters are read on the header's own
// queue; while audio plays, the chapter at the position switches the artwork, and the chapters
// button lists them to jump to. Only local regular files and web addresses reach the player.
class NVLPodcastPreviewHeaderViewController final : public QWidget {
    Q_OBJECT

public:
    static inline const QString ErrorDomain = QStringLiteral("NVLPodcastPreviewHeaderErrorDomain");
    enum ErrorCode { NoPlayableURLError = 10001 };

    // The chapters are read on the services' queue; the tint follows their defaults.
    explicit NVLPodcastPreviewHeaderViewController(EditorServices services, QWidget* parent = nullptr);
    ~NVLPodcastPreviewHeaderViewController() override;

    NVLFeedItem* item() const { return m_item; }
    // Another item stops playback, drops the player and the chapters, and reads the chapters of
    // a local file at once.
    void setItem(NVLFeedItem* item);
    // Shows the item's titles, artwork and colours again.
    void reloadItem();

    // The play button's action.
    void togglePlay();
    void showChaptersPopover();
    void podcastChapterListControllerDidSelectChapter(int index);

    QMediaPlayer* player() const { return m_player; }
    PodcastPlayback::TimeControlStatus timeControlStatus() const { return m_timeControlStatus; }
    int playButtonState() const;
    QString playButtonTitle() const;
    QString playButtonLabel() const;
    QImage artworkToShow() const;
    QList<NVLPodcastPreviewChapter> chapters() const { return m_chapters; }
    // -1 when no chapter holds the position.
    int currentChapterIndex() const { return m_currentChapter; }
    NVLPodcastPlayButton* playPauseButton() const { return m_playPauseButton; }
    QToolButton* chaptersButton() const { return m_chaptersButton; }
    NVLPodcastChapterListController* chaptersController() const;
    NVLVideoPodcastPreviewController* videoPreviewController() const;
    QLabel* imageView() const { return m_imageView; }
    // How many chapter reads were started for the current item.
    int chapterReadCount() const { return m_chapterReadCount; }

Q_SIGNALS:
    // The chapters arrived (possibly none) for the current item.
    void chaptersDidLoad();
    void artworkDidChange();

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    [[nodiscard]] nvl::Result<void> loadPlayer();
    void dropPlayer();
    void playerDidFail(QMediaPlayer* player);
    void loadChaptersIfNecessary();
    void loadChapters();
    void updateForFetchedChapters(const QList<NVLPodcastPreviewChapter>& chapters);
    void updateChapterForCurrentTime();
    void setCurrentChapter(int index);
    void clearChapters();
    void cancelChapterOperations();
    void updateTimeControlStatus();
    void updatePlayButton();
    void updateArtwork();
    void updateTint();
    void showError(const nvl::Error& error);

    // The page's colours and limits.
    nvl::UserDefaults& m_defaults;
    NVLFeedItem* m_item = nullptr;
    nvl::ObservationHandle m_playableURLObservation;
    // The titles, the episode's label and its duration.
    std::vector<nvl::ObservationHandle> m_textObservations;
    nvl::ObservationHandle m_artworkObservation;
    // The artwork the image view shows, scaled to the size it was scaled for.
    qint64 m_shownArtworkKey = 0;
    QSize m_shownArtworkSize;

    QLabel* m_imageView;
    QLabel* m_episodeTitleField;
    QLabel* m_podcastTitleField;
    QLabel* m_dateAndDurationLabel;
    NVLPodcastPlayButton* m_playPauseButton;
    QToolButton* m_chaptersButton;
    QPointer<NVLPodcastChapterListController> m_chaptersController;
    QPointer<NVLVideoPodcastPreviewController> m_videoPreviewController;

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audioOutput = nullptr;
    PodcastPlayback::TimeControlStatus m_timeControlStatus = PodcastPlayback::Paused;
    // The person pressed play on this player (a player made for the chapters plays nothing yet).
    bool m_playRequested = false;
    // The alert for this press of play was shown.
    bool m_errorShown = false;

    nvl::OperationQueue& m_chaptersQueue;
    std::shared_ptr<NVLLoadPreviewChaptersOperation> m_chaptersOperation;
    QList<NVLPodcastPreviewChapter> m_chapters;
    int m_currentChapter = -1;
    QUrl m_fileURLForLastChapterExtraction;
    bool m_didFetchRemoteChapters = false;
    int m_chapterReadCount = 0;
};
