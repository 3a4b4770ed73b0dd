/*
 * Answers the pane's questions from plain values passed in, and keeps nothing between calls. A
 * command identifier is turned into a command by a lookup in one table, and the caller then passes
 * that command with a snapshot of the image's state to be validated. The file test is the one part
 * that reads the disk.
 */
#include "feedsettingscore/FeedImagePaneRules.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace FeedImagePaneRules {

namespace {

struct NamedCommand {
    ImageCommand command;
    const char* identifier;
};

// The row order is the order imageCommandIdentifiers returns. A command without a row here is
// looked up as Other, and so is enabled whatever the image's state.
constexpr NamedCommand kCommands[] = {
    {ImageCommand::ChooseUploadFile, "chooseFeedImageUploadFile"},
    {ImageCommand::OpenURL, "openFeedImageURL"},
    {ImageCommand::ShowUploadSettings, "showFeedImageUploadSettings"},
    {ImageCommand::CopyURL, "copyFeedImageURL"},
};

} // namespace

ImageCommand imageCommandNamed(const QString& identifier)
{
    for (const NamedCommand& named : kCommands) {
        if (identifier == QLatin1String(named.identifier)) {
            return named.command;
        }
    }
    return ImageCommand::Other;
}

QStringList imageCommandIdentifiers()
{
    QStringList identifiers;
    for (const NamedCommand& named : kCommands) {
        identifiers.append(QLatin1String(named.identifier));
    }
    return identifiers;
}

CommandValidation validateImageCommand(ImageCommand command, const ImageState& state)
{
    switch (command) {
    case ImageCommand::ChooseUploadFile:
        // A false in the second value clears the check mark, whereas nullopt in the cases below
        // leaves it alone.
        return {true, state.hasUpload && state.uploadHasFileURL};
    case ImageCommand::OpenURL:
        return {true, !state.hasUpload && state.hasURL};
    case ImageCommand::ShowUploadSettings:
        return {state.hasUpload, std::nullopt};
    case ImageCommand::CopyURL:
        return {state.hasURL, std::nullopt};
    case ImageCommand::Other:
        break;
    }
    return {true, std::nullopt};
}

QStringList acceptedImageMimeTypes()
{
    return {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/gif")};
}

bool acceptsImageFile(const QString& path)
{
    const QFileInfo info(path);
    // Tested before the type lookup, because the MIME database can name a type from the file name
    // alone, even for a missing file.
    if (!info.isFile() || !info.isReadable()) {
        return false;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (!type.isValid()) {
        return false;
    }
    for (const QString& accepted : acceptedImageMimeTypes()) {
        // inherits holds for the type itself and for types derived from it, so a subtype of PNG
        // passes too.
        if (type.inherits(accepted)) {
            return true;
        }
    }
    return false;
}

bool showsFetchProgress(bool operationForPaneFeed, bool fetchesFeedImage, bool imageHasCachedData)
{
    return operationForPaneFeed && fetchesFeedImage && !imageHasCachedData;
}

NewImageSource newImageSourceForTag(int tag)
{
    return tag == 0 ? NewImageSource::OpenFromURL : NewImageSource::UploadFile;
}

} // namespace FeedImagePaneRules
