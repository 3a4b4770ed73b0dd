#pragma once

#include <QString>
#include <QUrl>

// What the podcast page's play button shows, decided from the player's state alone. The player's
// playback state and media status are passed as the numbers of QMediaPlayer's enumerations
// (this module does not link the media library; the header that does checks the numbers).
namespace PodcastPlayback {

// QMediaPlayer::PlaybackState.
enum PlaybackState { StoppedState = 0, PlayingState = 1, PausedState = 2 };
// QMediaPlayer::MediaStatus.
enum MediaStatus {
    NoMedia = 0,
    LoadingMedia = 1,
    LoadedMedia = 2,
    StalledMedia = 3,
    BufferingMedia = 4,
    BufferedMedia = 5,
    EndOfMedia = 6,
    InvalidMedia = 7
};

// What may reach the player and the chapter reader: a local regular file, or an http or https
// address. Anything else (other schemes, folders, FIFOs, devices) is refused.
bool isPlayableSource(const QUrl& url);

// Paused (also stopped), waiting to play (asked to play, the media is not ready yet), playing.
enum TimeControlStatus { Paused = 0, WaitingToPlayAtSpecifiedRate = 1, Playing = 2 };

// Asked to play, the player waits while it loads, stalls or fills its buffer; it plays once it
// has loaded or buffered enough.
TimeControlStatus timeControlStatus(PlaybackState state, MediaStatus status);

// 1 (the button's "on" state) with a player that plays or waits to play, else 0.
int playButtonState(bool hasPlayer, TimeControlStatus status);
// "Play" without a player; with one "Pause" while playing, "Loading…" while waiting, and when
// paused "Resume" once the position has left zero, else "Play".
QString playButtonTitle(bool hasPlayer, TimeControlStatus status, qint64 positionMilliseconds);
// The button's accessible label: "Playing", "Loading…", else "Play".
QString playButtonLabel(bool hasPlayer, TimeControlStatus status);

} // namespace PodcastPlayback
