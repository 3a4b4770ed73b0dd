#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/MediaMetadata.h"

#include <QUrl>

#include <atomic>
#include <chrono>

namespace nvl {

struct MediaReadOptions {
    // Read the whole stream for the duration where the file's head gives only an estimate.
    bool preciseDuration = false;
    bool readChapters = true;
    // The pictures of a local file's ID3 chapter frames (their links are always read).
    bool readChapterPictures = false;
    // How long the reader may wait for the network at one time (web addresses).
    std::chrono::milliseconds networkTimeout{std::chrono::seconds(30)};
    // How many bytes the reader may look at to recognise the format and its streams.
    qint64 maximumProbeSize = 5 * 1024 * 1024;
    // Set from another thread to stop the reader; it then fails with Error::cancelled().
    const std::atomic<bool>* cancelled = nullptr;
};

// Reads duration, tags, cover and chapters of a media file (a local file, or an http or https
// address that it reads itself, with TLS certificates checked) through FFmpeg, and the ID3 chapter
// frames' links and pictures through TagLib. A malformed file gives an error, never a crash.
class MediaMetadataReader final {
public:
    static const QString errorDomain; // "MediaMetadataReader"
    enum ErrorCode {
        OpenFailed = 1,       // no format recognised, or the file could not be opened
        StreamInfoFailed = 2, // the streams could not be read
    };

    [[nodiscard]] static Result<MediaMetadata> read(const QUrl& url, const MediaReadOptions& options = {});

    // Whether the reader handles media of that MIME type (audio and video).
    static bool isAudiovisualMIMEType(const QString& mimeType);
    // Whether the MIME type names moving pictures.
    static bool isMovieMIMEType(const QString& mimeType);
};

} // namespace nvl
