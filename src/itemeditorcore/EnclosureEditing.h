#pragma once

#include "platform/foundation/Error.h"

#include <QLocale>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// What the enclosure editors decide about a probe's result and their file dialog, without a
// widget.
namespace EnclosureEditing {

// The user default under which the enclosure file dialog remembers its folder.
inline const QString FileDialogIdentifier = QStringLiteral("NVLItemEnclosure");

// Whether a probe's error ends it without a word: the user or the editor cancelled it.
bool isCancellation(const nvl::Error& error);
// The title an item gets after a probe: the media's track name, but only while the title still is
// the upload's file name without extension (the title was never typed); nothing otherwise, and
// nothing without an upload or without a track name.
std::optional<QString> titleAfterProbe(const QString& title, const QUrl& uploadFileURL, const QString& trackName);
// The episode duration in whole seconds from a probe's attributes; 0 when absent.
qint64 durationFromAttributes(const QVariantMap& attributes);
// The folder the file dialog opens in: the remembered one while it still exists, else none (the
// dialog's own default).
QString startFolder(const QString& rememberedFolder);
// Copying the enclosure's address and downloading it need an address.
bool canCopyOrDownload(const QUrl& enclosureURL);

// The length typed into the manual editor: empty is 0, else a whole number of bytes, not negative
// (digits only, surrounding spaces ignored); nothing for anything else.
std::optional<qint64> lengthFromText(const QString& text);
// The address typed into the manual editor: empty for blank text.
QUrl urlFromText(const QString& text);

// The width an enclosure field asks for to show its whole value (the text, else the placeholder),
// given the width the text needs and the field's own frame and margins; with a limit (a URL) at
// most that, beyond which the value scrolls.
int fieldWidthForValue(int textWidth, int frameWidth, int limit = 0);
// Whether the enclosure's fields go below the episode's artwork rather than beside it: they
// would get less than they need there.
bool fieldsGoBelowArtwork(int rowWidth, int artworkWidth, int fieldsWidth);

// What the uploaded-enclosure editor says of its file: the size (the locale's data size), the type
// and the duration (minutes and seconds, with hours from an hour on), each left out while unknown
// (a length of 0, an empty type, no duration), joined by " · ".
QString attributesSummary(qint64 length, const QString& type, std::optional<qint64> durationSeconds,
                          const QLocale& locale);

// The enclosure editors' commands, as menus and buttons send them.
enum class Command {
    ChooseFile,        // "chooseEnclosureFileToUpload"
    Download,          // "downloadEnclosureFile"
    CopyURL,           // "copyEnclosureURL"
    FetchFromWeb,      // "fetchAttributesFromWeb"
    FetchFromFile,     // "fetchAttributesFromFile"
    StopFetching,      // "stopFetchingAttributes"
    UploadSettings,    // "showEnclosureUploadSettings"
    RefreshFromUpload, // "refreshEnclosureAttributesFromUpload"
    RemoveUpload,      // "removeEnclosureUpload"
};
QString commandIdentifier(Command command);
std::optional<Command> commandForIdentifier(const QString& identifier);

// What the enabling of the enclosure commands depends on.
struct EditorState {
    bool hasURL = false;
    bool fetchInProgress = false;
    bool hasUpload = false;
    // The upload's file can be reached (it exists and is readable).
    bool uploadFileReachable = false;
    // The download sheet can be shown.
    bool downloadAvailable = true;
};
// Whether a command is enabled in an editor of that state: copying and downloading need an
// address; fetching from the web needs an address and no probe running, from a file no probe
// running; stopping needs a probe; the upload's commands need the upload, refreshing also its file.
bool isEnabled(Command command, const EditorState& state);

// The episode artwork's commands.
enum class ArtworkCommand {
    UseFeedImage,   // "usePodcastFeedImage"
    ChooseFile,     // "choosePodcastImageUploadFile"
    UploadSettings, // "showImageUploadSettings"
    CopyURL,        // "copyPodcastImageURL"
    OpenURL,        // "openPodcastImageURL"
};
QString artworkCommandIdentifier(ArtworkCommand command);
std::optional<ArtworkCommand> artworkCommandForIdentifier(const QString& identifier);

struct ArtworkState {
    bool podcastsExtension = false;
    bool episodeHasArtworkURL = false;
    bool episodeHasArtworkUpload = false;
    bool feedHasArtworkURL = false;
};
struct CommandState {
    bool enabled = false;
    // The check mark; nothing leaves it as it is.
    std::optional<bool> checked;
};
// The feed image is checked while the episode has no artwork of its own; the chosen-file item while
// it has an upload; the podcast commands need the podcasts extension; copying needs an address of
// the episode or the feed; the upload settings need the upload.
CommandState artworkCommandState(ArtworkCommand command, const ArtworkState& state);

} // namespace EnclosureEditing
