/*
 * Shows an episode's artwork, titles and buttons, plays its media and follows its chapters.
 * loadPlayer makes the player when it is first needed, dropPlayer takes it down, and
 * m_timeControlStatus mirrors it for the button. Chapters are read by an operation on the shared
 * queue and come back on the main queue to updateForFetchedChapters; from then on the player's
 * position picks the current chapter, whose picture may replace the episode's artwork. setItem
 * takes down the player, the read and the chapters of the former item before it fills in the new
 * one.
 */
#include "preview/podcast/NVLPodcastPreviewHeaderViewController.h"

#include "appcore/ItemDisplayValues.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/PodcastPreviewImage.h"
#include "model/feed/PodcastPreviewValues.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/podcast/NVLPodcastChapterListController.h"
#include "preview/podcast/NVLPodcastPlayButton.h"
#include "preview/podcast/NVLVideoPodcastPreviewController.h"
#include "previewcore/NVLLoadPreviewChaptersOperation.h"
#include "previewcore/PodcastEpisodePage.h"
#include "widgets/Alert.h"
#include "widgets/NVLIcons.h"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(podcastPreviewLog, "nivolo.preview.podcast")

// The headless rules take the player's states as numbers; they must be Qt's.
static_assert(int(QMediaPlayer::PlayingState) == PodcastPlayback::PlayingState &&
              int(QMediaPlayer::PausedState) == PodcastPlayback::PausedState &&
              int(QMediaPlayer::StoppedState) == PodcastPlayback::StoppedState);
// updateTimeControlStatus casts Qt's values straight to these enums. A difference would go
// unnoticed at run time, so it stops the build here.
static_assert(int(QMediaPlayer::LoadingMedia) == PodcastPlayback::LoadingMedia &&
              int(QMediaPlayer::StalledMedia) == PodcastPlayback::StalledMedia &&
              int(QMediaPlayer::BufferedMedia) == PodcastPlayback::BufferedMedia &&
              int(QMediaPlayer::InvalidMedia) == PodcastPlayback::InvalidMedia);

namespace {

const QString PreviewColorKey = QStringLiteral("NVLPodcastPreviewColor");
constexpr int ArtworkSide = 160;

} // namespace

NVLPodcastPreviewHeaderViewController::NVLPodcastPreviewHeaderViewController(EditorServices services, QWidget* parent)
    : QWidget(parent), m_defaults(services.defaults), m_imageView(new QLabel(this)),
      m_episodeTitleField(new QLabel(this)), m_podcastTitleField(new QLabel(this)),
      m_dateAndDurationLabel(new QLabel(this)), m_playPauseButton(new NVLPodcastPlayButton(this)),
      m_chaptersButton(new QToolButton(this)), m_chaptersQueue(services.queue)
{
    setObjectName(QStringLiteral("podcastPreviewHeader"));

    m_imageView->setObjectName(QStringLiteral("podcastArtwork"));
    m_imageView->setFixedSize(ArtworkSide, ArtworkSide);
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imageView->setStyleSheet(
        QStringLiteral("#podcastArtwork { border: 1px solid palette(mid); border-radius: 8px; }"));
    m_imageView->setAccessibleName(tr("Artwork"));

    QFont titleFont = m_episodeTitleField->font();
    titleFont.setBold(true);
    // A label font of 10 points gives a title of 16.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    m_episodeTitleField->setObjectName(QStringLiteral("podcastEpisodeTitle"));
    m_podcastTitleField->setObjectName(QStringLiteral("podcastShowTitle"));
    m_dateAndDurationLabel->setObjectName(QStringLiteral("podcastDateAndDuration"));
    m_episodeTitleField->setFont(titleFont);
    m_episodeTitleField->setWordWrap(true);
    m_episodeTitleField->setTextFormat(Qt::PlainText);
    // At most two lines.
    m_episodeTitleField->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);
    m_podcastTitleField->setTextFormat(Qt::PlainText);
    m_dateAndDurationLabel->setTextFormat(Qt::PlainText);

    m_playPauseButton->setObjectName(QStringLiteral("podcastPlayButton"));
    m_playPauseButton->setIcon(NVLIcons::icon(QStringLiteral("media-playback-start")));
    m_playPauseButton->setMinimumHeight(fontMetrics().height() * 2);
    m_playPauseButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_playPauseButton, &QPushButton::clicked, this, &NVLPodcastPreviewHeaderViewController::togglePlay);

    m_chaptersButton->setObjectName(QStringLiteral("podcastChaptersButton"));
    m_chaptersButton->setText(tr("Chapters"));
    m_chaptersButton->setToolTip(tr("Chapters"));
    m_chaptersButton->setIcon(NVLIcons::icon(QStringLiteral("view-list-symbolic")));
    m_chaptersButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Off until a read has found chapters; clearChapters switches it off again.
    m_chaptersButton->setEnabled(false);
    connect(m_chaptersButton, &QToolButton::clicked, this, &NVLPodcastPreviewHeaderViewController::showChaptersPopover);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_playPauseButton);
    buttons->addWidget(m_chaptersButton);
    buttons->addStretch(1);
    auto* texts = new QVBoxLayout;
    texts->addStretch(1);
    texts->addWidget(m_episodeTitleField);
    texts->addWidget(m_podcastTitleField);
    texts->addSpacing(28);
    texts->addWidget(m_dateAndDurationLabel);
    texts->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(17, 17, 17, 0);
    layout->setSpacing(17);
    layout->addWidget(m_imageView, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);

    connect(&services.defaults, &nvl::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == PreviewColorKey) {
            updateTint();
        }
    });
    updateTint();
    updatePlayButton();
}

NVLPodcastPreviewHeaderViewController::~NVLPodcastPreviewHeaderViewController()
{
    // A read in progress stops at its next check; its answer finds no header and is dropped.
    cancelChapterOperations();
    clearChapters();
}

NVLPodcastChapterListController* NVLPodcastPreviewHeaderViewController::chaptersController() const
{
    return m_chaptersController;
}

NVLVideoPodcastPreviewController* NVLPodcastPreviewHeaderViewController::videoPreviewController() const
{
    return m_videoPreviewController;
}

// Setting the same item again must not stop its playback, so it returns at once. For another item
// m_item is changed before the teardown, because dropPlayer and clearChapters may refresh the
// button and the artwork, and these should already be the new item's.
void NVLPodcastPreviewHeaderViewController::setItem(NVLFeedItem* item)
{
    if (item == m_item) {
        return;
    }
    m_item = item;
    dropPlayer();
    cancelChapterOperations();
    clearChapters();
    m_playableURLObservation.reset();
    m_textObservations.clear();
    m_artworkObservation.reset();
    if (item != nullptr && item->managedObjectContext() != nullptr) {
        nvl::ManagedObjectContext* context = item->managedObjectContext();
        // A changed address updates the button and may start another chapter read. A player that
        // already exists keeps the source it was given.
        m_playableURLObservation = context->observe(item, PodcastPreview::PlayableURLKey, [this] {
            updatePlayButton();
            loadChaptersIfNecessary();
        });
        // These values go into the labels; a change to one of them fills the labels again through
        // reloadItem.
        QStringList shown{QStringLiteral("title"), QStringLiteral("podcastAttributes.season"),
                          QStringLiteral("podcastAttributes.episode"), QStringLiteral("podcastAttributes.episodeType")};
        shown += PodcastEpisodePage::factDependencies();
        for (const QString& keyPath : shown) {
            m_textObservations.push_back(context->observe(item, keyPath, [this] { reloadItem(); }));
        }
        // The picture is followed apart from the texts, so its change leaves the labels alone.
        m_artworkObservation = context->observe(item, PodcastPreview::ImageKey, [this] { updateArtwork(); });
    }
    reloadItem();
    loadChaptersIfNecessary();
}

void NVLPodcastPreviewHeaderViewController::reloadItem()
{
    if (m_item == nullptr) {
        m_episodeTitleField->clear();
        m_podcastTitleField->clear();
        m_dateAndDurationLabel->clear();
        updateArtwork();
        return;
    }
    m_episodeTitleField->setText(m_item->title());
    // An item without a feed gets an empty podcast title.
    m_podcastTitleField->setText(m_item->feed() != nullptr ? m_item->feed()->podcastTitleForPreview() : QString());
    // The episode's season and number or its date, and its duration.
    m_dateAndDurationLabel->setText(ItemDisplayValues::previewEpisodeNumberOrDate(m_item));
    updateArtwork();
    updatePlayButton();
}

// The tint is copied into the button and the label's palette, so it has to be put in again when
// the default or the surrounding palette changes.
void NVLPodcastPreviewHeaderViewController::updateTint()
{
    const QColor tint = PodcastPreview::previewColor(m_defaults);
    m_playPauseButton->setContentTintColor(tint);
    QPalette tinted = m_podcastTitleField->palette();
    tinted.setColor(QPalette::WindowText, tint);
    tinted.setColor(QPalette::Text, tint);
    m_podcastTitleField->setPalette(tinted);
    m_podcastTitleField->setForegroundRole(QPalette::WindowText);
}

void NVLPodcastPreviewHeaderViewController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new palette (the desktop's, or a window's style) reaches the labels: the tint goes back on.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updateTint();
    }
}

// Answers a press by the kind of enclosure: a PDF is opened by the desktop without a player, a
// video goes to its sheet, and the rest plays or pauses here.
void NVLPodcastPreviewHeaderViewController::togglePlay()
{
    if (m_item == nullptr) {
        return;
    }
    const NVLItemEnclosure* enclosure = m_item->enclosure();
    if (enclosure != nullptr && enclosure->isPDFEnclosureFile()) {
        const QUrl url = m_item->playablePodcastEnclosureURL();
        if (PodcastPlayback::isPlayableSource(url)) {
            QDesktopServices::openUrl(url);
        } else {
            showError(nvl::Error(ErrorDomain, NoPlayableURLError));
        }
        return;
    }
    // The player is kept between presses, so a pause keeps its position. It is loaded when there
    // is none yet or the last one was dropped.
    if (m_player == nullptr) {
        const nvl::Result<void> loaded = loadPlayer();
        if (!loaded) {
            showError(loaded.error());
            return;
        }
    }
    if (enclosure != nullptr && enclosure->isVideoEnclosureFile()) {
        if (!m_videoPreviewController) {
            m_videoPreviewController = new NVLVideoPodcastPreviewController(window());
        }
        // Marks a press by the person: playerDidFail shows its alert only while this is set, and
        // with m_errorShown reset each press can report one failure.
        m_playRequested = true;
        m_errorShown = false;
        m_videoPreviewController->showPreviewAsSheetOnWindow(window(), m_player);
        // The sheet has the player from here on, so the toggle and the read of remote chapters
        // below are not reached for a video.
        return;
    }
    // A press in a status other than Paused pauses, whether or not the media is already running.
    if (m_timeControlStatus != PodcastPlayback::Paused) {
        m_player->pause();
        return;
    }
    m_playRequested = true;
    m_errorShown = false;
    m_player->play();
    const QUrl url = m_item->playablePodcastEnclosureURL();
    // Chapters of a remote file are first read when the person plays it, not when it is merely
    // selected.
    if (!url.isLocalFile() && !m_didFetchRemoteChapters) {
        loadChapters();
    }
}

// Makes a player for the item's address, or returns an error and leaves m_player null. Callers
// first check that there is none, since a second call would overwrite the pointer without dropping
// the former player.
nvl::Result<void> NVLPodcastPreviewHeaderViewController::loadPlayer()
{
    const QUrl url = m_item != nullptr ? m_item->playablePodcastEnclosureURL() : QUrl();
    if (url.isEmpty() || !PodcastPlayback::isPlayableSource(url)) {
        return nvl::Unexpected(nvl::Error(ErrorDomain, NoPlayableURLError));
    }
    m_player = new QMediaPlayer(this);
    // A child of the player, so it is deleted along with it; dropPlayer just forgets the pointer.
    m_audioOutput = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_audioOutput);
    // Playback state and media status both feed updateTimeControlStatus, which works out one
    // status from the two together.
    connect(m_player, &QMediaPlayer::playbackStateChanged, this,
            &NVLPodcastPreviewHeaderViewController::updateTimeControlStatus);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            &NVLPodcastPreviewHeaderViewController::updateTimeControlStatus);
    connect(m_player, &QMediaPlayer::positionChanged, this,
            &NVLPodcastPreviewHeaderViewController::updateChapterForCurrentTime);
    // The lambda keeps the player it was made for, so playerDidFail can tell whether the signal
    // comes from the present one.
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this, player = m_player](QMediaPlayer::Error, const QString& message) {
                qCWarning(podcastPreviewLog, "Error with audio player: %s", qUtf8Printable(message));
                playerDidFail(player);
            });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player = m_player](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    playerDidFail(player);
                }
            });
    m_player->setSource(url);
    if (m_player->error() != QMediaPlayer::NoError) {
        const QString message = m_player->errorString();
        qCWarning(podcastPreviewLog, "Error with audio player: %s", qUtf8Printable(message));
        dropPlayer();
        return nvl::Unexpected(nvl::Error(QStringLiteral("QMediaPlayer"), 1, message));
    }
    updateTimeControlStatus();
    // Does nothing for a local file whose chapters were already asked for.
    loadChaptersIfNecessary();
    return {};
}

void NVLPodcastPreviewHeaderViewController::playerDidFail(QMediaPlayer* player)
{
    // A player that was dropped or replaced has no say any more.
    if (player != m_player) {
        return;
    }
    // The error and the media's status arrive in either order: the person hears why once per press
    // of play, and a player that cannot play is dropped (the next press tries again), while one
    // that can go on (a seek the server refused) stays.
    if (m_playRequested && !m_errorShown) {
        // This comes before the drop below, which clears both flags and lets go of the player
        // whose error is read here. A player that was loaded just for its chapters fails without
        // an alert, as nobody asked it to play.
        m_errorShown = true;
        const QString message = player->errorString();
        showError(nvl::Error(QStringLiteral("QMediaPlayer"), int(player->error()),
                             message.isEmpty() ? tr("The episode’s media cannot be played.") : message));
    }
    if (player->mediaStatus() == QMediaPlayer::InvalidMedia || player->playbackState() == QMediaPlayer::StoppedState) {
        dropPlayer();
    }
}

// Takes the player down and returns the button to its idle look. Without a player it does nothing.
void NVLPodcastPreviewHeaderViewController::dropPlayer()
{
    if (m_player == nullptr) {
        return;
    }
    // The sheet was given this player, so it is closed before the player goes.
    if (m_videoPreviewController && m_videoPreviewController->isVisible()) {
        m_videoPreviewController->finish();
    }
    QMediaPlayer* player = m_player;
    // Cleared before the player is stopped, so code that runs from here on sees no player.
    m_player = nullptr;
    m_playRequested = false;
    m_errorShown = false;
    m_audioOutput = nullptr;
    // Cut off first: stop() changes the playback state, and the signal would otherwise come back
    // to this header.
    disconnect(player, nullptr, this, nullptr);
    player->stop();
    // Deleted later and not at once, because playerDidFail can bring us here from inside one of
    // the player's own signals.
    player->deleteLater();
    m_timeControlStatus = PodcastPlayback::Paused;
    updatePlayButton();
}

// Stores the status that togglePlay, the button and updateChapterForCurrentTime go by; without a
// player it is Paused.
void NVLPodcastPreviewHeaderViewController::updateTimeControlStatus()
{
    const PodcastPlayback::TimeControlStatus status =
        m_player == nullptr
            ? PodcastPlayback::Paused
            : PodcastPlayback::timeControlStatus(static_cast<PodcastPlayback::PlaybackState>(m_player->playbackState()),
                                                 static_cast<PodcastPlayback::MediaStatus>(m_player->mediaStatus()));
    m_timeControlStatus = status;
    updatePlayButton();
}

int NVLPodcastPreviewHeaderViewController::playButtonState() const
{
    return PodcastPlayback::playButtonState(m_player != nullptr, m_timeControlStatus);
}

QString NVLPodcastPreviewHeaderViewController::playButtonTitle() const
{
    // The position goes along because a paused player that has left zero offers to resume; without
    // a player it counts as 0.
    return PodcastPlayback::playButtonTitle(m_player != nullptr, m_timeControlStatus,
                                            m_player != nullptr ? m_player->position() : 0);
}

QString NVLPodcastPreviewHeaderViewController::playButtonLabel() const
{
    return PodcastPlayback::playButtonLabel(m_player != nullptr, m_timeControlStatus);
}

// Works out the button from m_player, m_item and m_timeControlStatus, so it has to run after a
// change to them.
void NVLPodcastPreviewHeaderViewController::updatePlayButton()
{
    // An episode without an address to play has nothing to start (the page says it has no enclosure).
    m_playPauseButton->setEnabled(
        m_player != nullptr ||
        (m_item != nullptr && PodcastPlayback::isPlayableSource(m_item->playablePodcastEnclosureURL())));
    m_playPauseButton->setText(playButtonTitle());
    m_playPauseButton->setAccessibleName(playButtonLabel());
    m_playPauseButton->setIcon(NVLIcons::icon(playButtonState() == 1 ? QStringLiteral("media-playback-pause")
                                                                     : QStringLiteral("media-playback-start")));
    // The button has a fixed size policy and takes its width from sizeHint, so the layout has to
    // ask again after a new title.
    m_playPauseButton->updateGeometry();
}

// The current chapter's picture goes before the episode's. The range test covers -1, which means
// no current chapter, and an index left over from a longer list.
QImage NVLPodcastPreviewHeaderViewController::artworkToShow() const
{
    if (m_currentChapter >= 0 && m_currentChapter < m_chapters.size() &&
        !m_chapters.at(m_currentChapter).image.isNull()) {
        return m_chapters.at(m_currentChapter).image;
    }
    return m_item != nullptr ? m_item->podcastImageForPreview() : QImage();
}

void NVLPodcastPreviewHeaderViewController::updateArtwork()
{
    const QImage artwork = artworkToShow();
    if (artwork.isNull()) {
        m_imageView->clear();
        // Forgotten together with the picture, so the same artwork is set again when it returns.
        m_shownArtworkKey = 0;
    } else {
        // Episodes of one podcast mostly show the same artwork: it is scaled once, not at each
        // selection (preview_bench_podcast).
        const QSize size = m_imageView->size() - QSize(2, 2);
        if (artwork.cacheKey() != m_shownArtworkKey || size != m_shownArtworkSize) {
            // Fits the picture into 158 by 158, inside the 1 pixel border: one of 3000 by 1500
            // becomes 158 by 79.
            m_imageView->setPixmap(
                QPixmap::fromImage(artwork.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            m_shownArtworkKey = artwork.cacheKey();
            m_shownArtworkSize = size;
        }
    }
    // Sent at each call, also when the picture was cleared or kept as it was.
    Q_EMIT artworkDidChange();
}

// Decides whether the address needs a read now. A local file does when its address differs from
// the last one asked for. A remote one does only after play has started a first read of it.
void NVLPodcastPreviewHeaderViewController::loadChaptersIfNecessary()
{
    if (m_item == nullptr) {
        return;
    }
    const QUrl url = m_item->playablePodcastEnclosureURL();
    if (url.isEmpty()) {
        return;
    }
    if (url.isLocalFile()) {
        if (url.toString() != m_fileURLForLastChapterExtraction.toString()) {
            loadChapters();
        }
    } else if (m_didFetchRemoteChapters) {
        loadChapters();
    }
}

// Starts a read whatever was read before, and makes it the current one. The answer comes later, in
// updateForFetchedChapters.
void NVLPodcastPreviewHeaderViewController::loadChapters()
{
    const QUrl url = m_item != nullptr ? m_item->playablePodcastEnclosureURL() : QUrl();
    if (!PodcastPlayback::isPlayableSource(url)) {
        return;
    }
    const NVLItemEnclosure* enclosure = m_item->enclosure();
    // Pictures are left out for video alone; an item without an enclosure object still asks for
    // them.
    const bool includeImages = enclosure == nullptr || !enclosure->isVideoEnclosureFile();
    // One read at a time: the former one is cancelled, and the checks below drop its answer if it
    // still comes.
    cancelChapterOperations();
    auto operation = NVLLoadPreviewChaptersOperation::loadChaptersOperationForURL(url, includeImages);
    m_chaptersOperation = operation;
    const QPointer<NVLPodcastPreviewHeaderViewController> guard(this);
    // The completion block belongs to the operation, so a strong pointer inside it would make the
    // operation keep itself alive.
    const std::weak_ptr<NVLLoadPreviewChaptersOperation> weak = operation;
    operation->setCompletionBlock([guard, weak] {
        // The header is touched on the main queue alone. By then it may be gone, or the read
        // cancelled or replaced by a newer one, and each of these drops the answer.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([guard, weak] {
            const std::shared_ptr<NVLLoadPreviewChaptersOperation> finished = weak.lock();
            if (!guard || !finished || finished->isCancelled() || guard->m_chaptersOperation != finished) {
                return;
            }
            // Let go before the chapters are taken up: that may call loadPlayer, which can start
            // another read and store it in this very pointer, and a later reset would lose it.
            guard->m_chaptersOperation.reset();
            // A read that brought no list is treated as an episode without chapters.
            guard->updateForFetchedChapters(finished->chapters().value_or(QList<NVLPodcastPreviewChapter>()));
        });
    });
    // Counts the reads started since clearChapters last ran.
    ++m_chapterReadCount;
    m_chaptersQueue.addOperation(operation);
    // Noted when the read starts and not when it ends, so loadChaptersIfNecessary does not start
    // the same local file again in the meantime.
    m_fileURLForLastChapterExtraction = url;
    m_didFetchRemoteChapters = !url.isLocalFile();
}

void NVLPodcastPreviewHeaderViewController::updateForFetchedChapters(const QList<NVLPodcastPreviewChapter>& chapters)
{
    m_chapters = chapters;
    m_chaptersButton->setEnabled(!chapters.isEmpty());
    if (!chapters.isEmpty() && m_player == nullptr) {
        // Without a player the chapters still show; its errors show when the person plays.
        (void)loadPlayer();
    }
    // If there is still no player, the position counts as 0 and the chapter for that time is
    // looked up.
    updateChapterForCurrentTime();
    Q_EMIT chaptersDidLoad();
}

void NVLPodcastPreviewHeaderViewController::updateChapterForCurrentTime()
{
    // The player counts in milliseconds, the chapters in seconds: a position of 95500 is looked up
    // as 95.5.
    const double seconds = m_player != nullptr ? m_player->position() / 1000.0 : 0.0;
    const int index = m_chapters.isEmpty() ? -1 : NVLPodcastPreviewChapter::indexOfChapterAtTime(m_chapters, seconds);
    // The position changes often during playback; the chapter, and perhaps the artwork, is set
    // just when the index is another one.
    if (index != m_currentChapter) {
        setCurrentChapter(index);
    }
    if (m_player != nullptr && m_timeControlStatus == PodcastPlayback::Paused) {
        // "Play" becomes "Resume" once the position leaves zero, and back after a seek to it.
        updatePlayButton();
    }
}

// Puts the chapter state back to that of an item not yet read. With the address and the remote
// flag forgotten, the next item is judged afresh by loadChaptersIfNecessary.
void NVLPodcastPreviewHeaderViewController::clearChapters()
{
    // Noted before the reset: if a chapter was current, its picture may be on show and has to give
    // way to the episode's.
    const bool hadArtwork = m_currentChapter >= 0;
    m_chapters.clear();
    m_fileURLForLastChapterExtraction.clear();
    m_currentChapter = -1;
    m_didFetchRemoteChapters = false;
    m_chapterReadCount = 0;
    m_chaptersButton->setEnabled(false);
    if (m_chaptersController) {
        m_chaptersController->hide();
    }
    if (hadArtwork) {
        updateArtwork();
    }
}

void NVLPodcastPreviewHeaderViewController::cancelChapterOperations()
{
    // The queue is shared with the window's other work: only this header's read is cancelled.
    if (m_chaptersOperation) {
        m_chaptersOperation->cancel();
    }
    // The completion block compares its operation with this pointer, so clearing it also shuts out
    // an answer already on its way.
    m_chaptersOperation.reset();
}

void NVLPodcastPreviewHeaderViewController::showChaptersPopover()
{
    if (!m_chaptersController) {
        m_chaptersController = new NVLPodcastChapterListController(this);
        connect(m_chaptersController, &NVLPodcastChapterListController::didSelectChapter, this,
                &NVLPodcastPreviewHeaderViewController::podcastChapterListControllerDidSelectChapter);
    }
    // The popover is kept between openings, so it gets the present chapters each time.
    // updateHeight needs both them and the limit, and comes last.
    m_chaptersController->setChapters(m_chapters);
    m_chaptersController->setMaxHeight(window()->height());
    m_chaptersController->updateHeight();
    // The rectangle is in screen coordinates, hence the mapping of the button's corner.
    const QRect button(m_chaptersButton->mapToGlobal(QPoint(0, 0)), m_chaptersButton->size());
    m_chaptersController->showRelativeToRect(button);
}

// Moves to the chosen chapter without starting playback. If there is no player one is loaded, and
// a failure to do so ends the jump without an alert.
void NVLPodcastPreviewHeaderViewController::podcastChapterListControllerDidSelectChapter(int index)
{
    if (m_chaptersController) {
        m_chaptersController->hide();
    }
    if (index < 0 || index >= m_chapters.size()) {
        return;
    }
    if (m_player == nullptr && !loadPlayer()) {
        return;
    }
    // Seconds become whole milliseconds: a start of 62.5 gives 62500.
    m_player->setPosition(static_cast<qint64>(m_chapters.at(index).timeRange.start * 1000.0));
    // The chapter becomes current at once, without waiting for the player to report its new
    // position.
    setCurrentChapter(index);
}

// The artwork is shown again only when the new chapter brings other artwork.
void NVLPodcastPreviewHeaderViewController::setCurrentChapter(int index)
{
    // QImage compares contents, so two chapters with equal pictures leave the label and its
    // listeners alone.
    const QImage before = artworkToShow();
    m_currentChapter = index;
    if (artworkToShow() != before) {
        updateArtwork();
    }
}

void NVLPodcastPreviewHeaderViewController::showError(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("podcastPlaybackAlert");
    // The header's own error gets its sentence here, built from domain and code; other errors
    // bring their own description.
    alert.message = error.domain() == ErrorDomain && error.code() == NoPlayableURLError
                        ? tr("The operation couldn’t be completed. (%1 error %2.)").arg(ErrorDomain).arg(error.code())
                        : error.localizedDescription();
    Alert::show(alert, window(), {});
}

void NVLPodcastPreviewHeaderViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Left the screen: the pane shows another child, or the window went away. A window that the
    // desktop minimises (a spontaneous hide) keeps playing, and so does a video in its sheet.
    if (event->spontaneous() || (m_videoPreviewController && m_videoPreviewController->isVisible())) {
        return;
    }
    // Paused but kept, so the position is still there when the header comes back. showEvent does
    // not resume it.
    if (m_player != nullptr) {
        m_player->pause();
    }
    if (m_chaptersOperation) {
        // The read is dropped; it starts again when the header shows.
        cancelChapterOperations();
        // With the address forgotten, showEvent takes a local file as unread. A remote read starts
        // again because m_didFetchRemoteChapters stays set.
        m_fileURLForLastChapterExtraction.clear();
    }
}

// Starts the read that hideEvent dropped. A local file whose read was finished is not read again.
void NVLPodcastPreviewHeaderViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    loadChaptersIfNecessary();
}
