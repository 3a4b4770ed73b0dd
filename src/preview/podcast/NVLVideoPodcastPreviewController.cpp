/*
 * Plays a video in a window-modal dialog with a player handed in by the caller. Showing the sheet
 * attaches the video output and marks a start as pending; playback begins from zero once the media
 * is ready, at once or on a later status change.
 */
#include "preview/podcast/NVLVideoPodcastPreviewController.h"

#include <QDialogButtonBox>
#include <QMediaPlayer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

NVLVideoPodcastPreviewController::NVLVideoPodcastPreviewController(QWidget* parent)
    : QDialog(parent), m_playerView(new QVideoWidget(this))
{
    setObjectName(QStringLiteral("videoPodcastPreview"));
    setWindowTitle(tr("Video Preview"));
    m_playerView->setMinimumSize(fontMetrics().averageCharWidth() * 80, fontMetrics().averageCharWidth() * 45);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &NVLVideoPodcastPreviewController::finish);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_playerView, 1);
    layout->addWidget(buttons);
}

void NVLVideoPodcastPreviewController::showPreviewAsSheetOnWindow(QWidget* window, QMediaPlayer* player)
{
    // Showing the same player again keeps its single connection; a replaced player is disconnected
    // so its status changes no longer arrive here.
    if (m_player != player) {
        if (m_player) {
            disconnect(m_player, nullptr, this, nullptr);
        }
        m_player = player;
        connect(player, &QMediaPlayer::mediaStatusChanged, this,
                &NVLVideoPodcastPreviewController::playFromStartWhenReady);
    }
    player->setVideoOutput(m_playerView);
    if (window != nullptr && parentWidget() != window) {
        // Passing the flags keeps the dialog a window; setParent without them would embed it as a
        // child widget.
        setParent(window, windowFlags());
    }
    setWindowModality(Qt::WindowModal);
    m_startPending = true;
    open();
    playFromStartWhenReady();
}

void NVLVideoPodcastPreviewController::playFromStartWhenReady()
{
    if (!m_player || !m_startPending) {
        return;
    }
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    const bool ready = status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                       status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia;
    if (!ready) {
        // Loading: a later status change starts it.
        return;
    }
    // Cleared before playing, so a later status such as EndOfMedia doesn't rewind and restart the
    // video.
    m_startPending = false;
    m_player->setPosition(0);
    m_player->play();
}

void NVLVideoPodcastPreviewController::finish()
{
    // Otherwise media that finishes loading after Done would start playing with the sheet closed.
    m_startPending = false;
    if (m_player) {
        m_player->pause();
    }
    done(1);
}
