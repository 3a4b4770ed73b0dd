#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the Apple Podcasts overview pane decides, without a display: its artwork commands'
// enabled and checked states, which files its well takes, and a fetch's progress as the well
// shows it.
namespace PodcastOverviewRules {

enum class ArtworkCommand { ChooseUploadFile, OpenURL, ShowUploadSettings, CopyURL, Other };

ArtworkCommand artworkCommandNamed(const QString& identifier);
// The identifiers of the four commands, in menu order.
QStringList artworkCommandIdentifiers();

struct ArtworkState {
    bool hasUpload = false;
    bool hasImageURL = false;
};

struct CommandValidation {
    bool enabled = true;
    // Set when the command shows a check mark.
    std::optional<bool> checked;
};

// Choose file: always, checked while there is an artwork upload. Open URL: always. Upload
// settings: while there is an upload. Copy URL: while there is an artwork address.
CommandValidation validateArtworkCommand(ArtworkCommand command, const ArtworkState& state);

// PNG and JPEG, in that order: the drag types of the well and the open dialog's filter.
QStringList acceptedArtworkMimeTypes();
// Whether the path names one regular file (links followed) whose content type is PNG or JPEG; a
// FIFO, device or folder is refused without being opened.
bool acceptsArtworkFile(const QString& path);

// A fetch's progress as the well shows it: the fraction done, or a negative value while the
// amount of work is unknown.
double wellProgress(qint64 completedUnitCount, qint64 totalUnitCount);

} // namespace PodcastOverviewRules
