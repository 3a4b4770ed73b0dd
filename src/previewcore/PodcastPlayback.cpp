/*
 * Maps the player's state to what the play button shows, and decides which addresses may be
 * played. timeControlStatus reduces playback state and media status to three cases, from which the
 * button's state, title and label are chosen. No state is kept here.
 */
#include "previewcore/PodcastPlayback.h"

#include "platform/foundation/FileUtilities.h"

#include <QCoreApplication>

namespace PodcastPlayback {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("PodcastPlayback", text);
}

} // namespace

bool isPlayableSource(const QUrl& url)
{
    // Local files come first because they usually have no host and would fail the test for web
    // addresses.
    if (url.isLocalFile()) {
        return nvl::FileUtilities::regularFileForURL(url).has_value();
    }
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

TimeControlStatus timeControlStatus(PlaybackState state, MediaStatus status)
{
    // Loading shows as waiting only after play was asked for; a stopped or paused player is paused
    // whatever its media does.
    if (state != PlayingState) {
        return Paused;
    }
    switch (status) {
    case LoadingMedia:
    case StalledMedia:
    case BufferingMedia:
    case NoMedia:
        return WaitingToPlayAtSpecifiedRate;
    case LoadedMedia:
    case BufferedMedia:
        return Playing;
    case EndOfMedia:
    case InvalidMedia:
        return Paused;
    }
    // Reached when the status is a number outside the enumeration.
    return Paused;
}

int playButtonState(bool hasPlayer, TimeControlStatus status)
{
    return hasPlayer && status != Paused ? 1 : 0;
}

QString playButtonTitle(bool hasPlayer, TimeControlStatus status, qint64 positionMilliseconds)
{
    if (!hasPlayer) {
        return tr("Play");
    }
    switch (status) {
    case Playing:
        return tr("Pause");
    case WaitingToPlayAtSpecifiedRate:
        return tr("Loading…");
    case Paused:
        break;
    }
    // A position under one millisecond reads as zero seconds.
    return positionMilliseconds > 0 ? tr("Resume") : tr("Play");
}

QString playButtonLabel(bool hasPlayer, TimeControlStatus status)
{
    // The label names the state where the title names the action: "Playing" against "Pause". A
    // paused player reads "Play" here even when the title is "Resume".
    if (hasPlayer && status == Playing) {
        return tr("Playing");
    }
    if (hasPlayer && status == WaitingToPlayAtSpecifiedRate) {
        return tr("Loading…");
    }
    return tr("Play");
}

} // namespace PodcastPlayback
