#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the feed image pane decides, without a display: which of its four image commands are
// enabled and checked, which files its well takes, when the well shows a fetch's progress, and
// which way the content sheet's "add a feed image" question leads.
namespace FeedImagePaneRules {

// The pane's image commands (the well's options menu; the content sheet forwards the same ones).
enum class ImageCommand { ChooseUploadFile, OpenURL, ShowUploadSettings, CopyURL, Other };

// The command behind a command identifier; Other for any identifier the pane does not know.
ImageCommand imageCommandNamed(const QString& identifier);
// The identifiers of the four commands, in menu order.
QStringList imageCommandIdentifiers();

// What of the channel image the commands look at.
struct ImageState {
    bool hasUpload = false;
    bool uploadHasFileURL = false;
    bool hasURL = false;
};

struct CommandValidation {
    bool enabled = true;
    // Set when the command shows a check mark; nothing leaves the mark as it is.
    std::optional<bool> checked;
};

// Choose file: always, checked while the upload has a file. Open URL: always, checked while there
// is no upload and there is an address. Upload settings: while there is an upload. Copy URL: while
// there is an address. Anything else: enabled, mark unchanged.
CommandValidation validateImageCommand(ImageCommand command, const ImageState& state);

// The MIME type names the well and the open dialog take: PNG, JPEG and GIF.
QStringList acceptedImageMimeTypes();
// Whether a file's content type (by its name and, where the name says nothing, its content)
// conforms to PNG, JPEG or GIF; a missing or unreadable file, or a folder, is refused.
bool acceptsImageFile(const QString& path);

// Whether the well shows a fetch's progress: the fetch is for the pane's feed, fetches the feed
// image, and the image has no cached data yet (once data arrives the well shows the image itself).
bool showsFetchProgress(bool operationForPaneFeed, bool fetchesFeedImage, bool imageHasCachedData);

// The two ways of adding a feed image the content sheet's question offers; the radio buttons'
// tags are 0 and 1.
enum class NewImageSource { OpenFromURL = 0, UploadFile = 1 };
// A radio button's tag as a source: 0 opens an address, any other value chooses a file.
NewImageSource newImageSourceForTag(int tag);

} // namespace FeedImagePaneRules
