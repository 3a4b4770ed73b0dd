/*
 * Answers the overview pane's questions about artwork from plain values. A command's identifier
 * becomes an enum value through its position in one list, and that value with the current artwork
 * state gives the enabled and checked states. Files are judged by type and progress is reduced to
 * a fraction, both apart from the commands.
 */
#include "feedsettingscore/PodcastOverviewRules.h"

#include "platform/foundation/FileUtilities.h"

#include <QMimeDatabase>
#include <QUrl>

namespace PodcastOverviewRules {

namespace {

// The order must match ArtworkCommand, because a position is cast straight to the enum: position 2
// becomes ShowUploadSettings.
const QStringList Identifiers{QStringLiteral("choosePodcastImageUploadFile"), QStringLiteral("openPodcastImageURL"),
                              QStringLiteral("showPodcastImageUploadSettings"), QStringLiteral("copyPodcastImageURL")};

} // namespace

ArtworkCommand artworkCommandNamed(const QString& identifier)
{
    const qsizetype index = Identifiers.indexOf(identifier);
    return index < 0 ? ArtworkCommand::Other : static_cast<ArtworkCommand>(index);
}

QStringList artworkCommandIdentifiers()
{
    return Identifiers;
}

CommandValidation validateArtworkCommand(ArtworkCommand command, const ArtworkState& state)
{
    switch (command) {
    case ArtworkCommand::ChooseUploadFile:
        // The check state is set to true or false here, never left out as it is for the other
        // commands.
        return {true, state.hasUpload};
    case ArtworkCommand::OpenURL:
        return {true, std::nullopt};
    case ArtworkCommand::ShowUploadSettings:
        return {state.hasUpload, std::nullopt};
    case ArtworkCommand::CopyURL:
        return {state.hasImageURL, std::nullopt};
    case ArtworkCommand::Other:
        break;
    }
    return {true, std::nullopt};
}

QStringList acceptedArtworkMimeTypes()
{
    return {QStringLiteral("image/png"), QStringLiteral("image/jpeg")};
}

bool acceptsArtworkFile(const QString& path)
{
    const nvl::Result<QString> regular = nvl::FileUtilities::regularFileForURL(QUrl::fromLocalFile(path));
    if (!regular) {
        return false;
    }
    // Comes after the regular file check because finding the type may read the file's content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(*regular);
    for (const QString& accepted : acceptedArtworkMimeTypes()) {
        if (type.isValid() && type.inherits(accepted)) {
            return true;
        }
    }
    return false;
}

double wellProgress(qint64 completedUnitCount, qint64 totalUnitCount)
{
    if (totalUnitCount <= 0) {
        return -1.0;
    }
    // The clamp keeps a known total from giving the negative value that means unknown: -5 of 100
    // gives 0.0, and 150 of 100 gives 1.0.
    return qBound(0.0, double(completedUnitCount) / double(totalUnitCount), 1.0);
}

} // namespace PodcastOverviewRules
