/*
 * Turns the state and input of the enclosure editors into plain answers: parsed fields, layout
 * choices, a summary line, and which commands are enabled or checked. Commands travel as
 * identifier strings; two tables translate them to enum values and back, and the enum value with a
 * snapshot of the editor's state then decides the enabling. Nothing here keeps state between
 * calls, and input that does not fit is answered with an empty value or nothing.
 */
#include "itemeditorcore/EnclosureEditing.h"

#include "platform/net/URLError.h"

#include <QFileInfo>

#include <algorithm>

namespace EnclosureEditing {

// A cancellation can come from either of two error domains, so both are tested.
bool isCancellation(const nvl::Error& error)
{
    return error.is(nvl::ErrorDomain::Cocoa, nvl::CocoaError::UserCancelled) ||
           error.is(nvl::ErrorDomain::URL, nvl::URLError::Cancelled);
}

std::optional<QString> titleAfterProbe(const QString& title, const QUrl& uploadFileURL, const QString& trackName)
{
    if (trackName.isEmpty() || !uploadFileURL.isLocalFile()) {
        return std::nullopt;
    }
    // Only the last suffix is dropped: for "Show 12.final.mp3" the title must still be "Show
    // 12.final" to be replaced. The comparison is exact, including case.
    if (title != QFileInfo(uploadFileURL.toLocalFile()).completeBaseName()) {
        return std::nullopt;
    }
    return trackName;
}

qint64 durationFromAttributes(const QVariantMap& attributes)
{
    // The fraction is cut off, not rounded: 83.9 gives 83. A missing entry converts to 0.
    return qint64(attributes.value(QStringLiteral("duration")).toDouble());
}

QString startFolder(const QString& rememberedFolder)
{
    if (rememberedFolder.isEmpty() || !QFileInfo(rememberedFolder).isDir()) {
        return {};
    }
    return rememberedFolder;
}

bool canCopyOrDownload(const QUrl& enclosureURL)
{
    return !enclosureURL.isEmpty();
}

std::optional<qint64> lengthFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // Blank text is a valid length of 0, which callers must tell apart from the empty optional
        // that means invalid input.
        return 0;
    }
    // toLongLong alone would accept a sign, as in "+5" or "-5"; testing each character first
    // refuses both.
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // Digits alone can still be too large: 9223372036854775807 is the greatest accepted value, and
    // one more fails here.
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

QUrl urlFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Tolerant parsing mends common slips, for example encoding a space in a path as %20.
    return trimmed.isEmpty() ? QUrl() : QUrl(trimmed, QUrl::TolerantMode);
}

int fieldWidthForValue(int textWidth, int frameWidth, int limit)
{
    const int wanted = textWidth + frameWidth;
    // A limit of 0 or less means no limit. Text of 300 with a frame of 12 asks for 312, or for 250
    // under a limit of 250.
    return limit > 0 ? std::min(wanted, limit) : wanted;
}

bool fieldsGoBelowArtwork(int rowWidth, int artworkWidth, int fieldsWidth)
{
    // A row of 500 with artwork of 140 leaves 360: fields needing 380 go below, fields needing
    // exactly 360 stay beside it.
    return rowWidth - artworkWidth < fieldsWidth;
}

QString attributesSummary(qint64 length, const QString& type, std::optional<qint64> durationSeconds,
                          const QLocale& locale)
{
    QStringList parts;
    if (length > 0) {
        parts.append(locale.formattedDataSize(length));
    }
    if (!type.isEmpty()) {
        parts.append(type);
    }
    // Unlike a length of 0, a duration of 0 counts as known and is shown as "0:00".
    if (durationSeconds && *durationSeconds >= 0) {
        const qint64 hours = *durationSeconds / 3600;
        const qint64 minutes = (*durationSeconds % 3600) / 60;
        const qint64 seconds = *durationSeconds % 60;
        // Pads to two digits. 3725 seconds become "1:02:05" and 125 become "2:05"; the leading
        // part is not padded.
        const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
        parts.append(hours > 0 ? QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(seconds))
                               : QStringLiteral("%1:%2").arg(minutes).arg(two(seconds)));
    }
    return parts.join(QStringLiteral(" · "));
}

namespace {

struct Named {
    Command command;
    const char* identifier;
};
// Both lookups scan this table, so a new command needs a row here. Without one its identifier is
// empty and its string is not recognised.
constexpr Named CommandNames[] = {
    {Command::ChooseFile, "chooseEnclosureFileToUpload"},
    {Command::Download, "downloadEnclosureFile"},
    {Command::CopyURL, "copyEnclosureURL"},
    {Command::FetchFromWeb, "fetchAttributesFromWeb"},
    {Command::FetchFromFile, "fetchAttributesFromFile"},
    {Command::StopFetching, "stopFetchingAttributes"},
    {Command::UploadSettings, "showEnclosureUploadSettings"},
    {Command::RefreshFromUpload, "refreshEnclosureAttributesFromUpload"},
    {Command::RemoveUpload, "removeEnclosureUpload"},
};

struct ArtworkNamed {
    ArtworkCommand command;
    const char* identifier;
};
// The artwork commands have their own table because their enum is separate; the same rule of one
// row per command holds.
constexpr ArtworkNamed ArtworkCommandNames[] = {
    {ArtworkCommand::UseFeedImage, "usePodcastFeedImage"},
    {ArtworkCommand::ChooseFile, "choosePodcastImageUploadFile"},
    {ArtworkCommand::UploadSettings, "showImageUploadSettings"},
    {ArtworkCommand::CopyURL, "copyPodcastImageURL"},
    {ArtworkCommand::OpenURL, "openPodcastImageURL"},
};

} // namespace

QString commandIdentifier(Command command)
{
    for (const Named& named : CommandNames) {
        if (named.command == command) {
            return QString::fromLatin1(named.identifier);
        }
    }
    return {};
}

std::optional<Command> commandForIdentifier(const QString& identifier)
{
    for (const Named& named : CommandNames) {
        if (identifier == QLatin1StringView(named.identifier)) {
            return named.command;
        }
    }
    return std::nullopt;
}

bool isEnabled(Command command, const EditorState& state)
{
    // There is no default label, so a compiler can warn when a new enumerator is left out. A value
    // outside the enum reaches the return below and is disabled.
    switch (command) {
    case Command::ChooseFile:
        return true;
    case Command::Download:
        return state.hasURL && state.downloadAvailable;
    case Command::CopyURL:
        return state.hasURL;
    case Command::FetchFromWeb:
        return state.hasURL && !state.fetchInProgress;
    case Command::FetchFromFile:
        return !state.fetchInProgress;
    case Command::StopFetching:
        return state.fetchInProgress;
    case Command::UploadSettings:
    case Command::RemoveUpload:
        return state.hasUpload;
    case Command::RefreshFromUpload:
        // Refreshing reads the file again, so an upload whose file has been moved away leaves this
        // disabled while removing stays possible.
        return state.hasUpload && state.uploadFileReachable;
    }
    return false;
}

QString artworkCommandIdentifier(ArtworkCommand command)
{
    for (const ArtworkNamed& named : ArtworkCommandNames) {
        if (named.command == command) {
            return QString::fromLatin1(named.identifier);
        }
    }
    return {};
}

std::optional<ArtworkCommand> artworkCommandForIdentifier(const QString& identifier)
{
    for (const ArtworkNamed& named : ArtworkCommandNames) {
        if (identifier == QLatin1StringView(named.identifier)) {
            return named.command;
        }
    }
    return std::nullopt;
}

CommandState artworkCommandState(ArtworkCommand command, const ArtworkState& state)
{
    switch (command) {
    case ArtworkCommand::UseFeedImage:
        // The second value is the check mark: on as long as the episode has no artwork address.
        return {state.podcastsExtension, !state.episodeHasArtworkURL};
    case ArtworkCommand::ChooseFile:
        return {true, state.episodeHasArtworkUpload};
    case ArtworkCommand::UploadSettings:
        // An empty second value means that this command has no say over its check mark, which
        // differs from false.
        return {state.episodeHasArtworkUpload, std::nullopt};
    case ArtworkCommand::CopyURL:
        return {state.podcastsExtension && (state.episodeHasArtworkURL || state.feedHasArtworkURL), std::nullopt};
    case ArtworkCommand::OpenURL:
        return {state.podcastsExtension, std::nullopt};
    }
    return {};
}

} // namespace EnclosureEditing
