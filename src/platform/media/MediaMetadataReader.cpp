/*
 * Turns a local path or web address into a filled MediaMetadata. read() opens the media through
 * FFmpeg, probes its streams, then gathers tags, cover, duration and chapters from the one open
 * context; for local files with chapters it also consults the ID3 chapter frames. An Interruption
 * on read()'s stack is polled from inside FFmpeg's blocking calls and carries both the caller's
 * cancel flag and a time limit. Failures to open or probe come back as errors, while absent tags,
 * covers or chapters just leave their fields empty.
 */
#include "platform/media/MediaMetadataReader.h"

#include "platform/media/FFmpegHandles.h"
#include "platform/media/ID3ChapterReader.h"
#include "platform/media/MediaLogging.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <cmath>

extern "C" {
#include <libavutil/log.h>
}

namespace nvl {

const QString MediaMetadataReader::errorDomain = QStringLiteral("MediaMetadataReader");

namespace {

using Clock = std::chrono::steady_clock;

QString translated(const char* text)
{
    return QCoreApplication::translate("MediaMetadataReader", text);
}

QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Writes a generic text with the number for a code it does not know, so the result can be
    // shown either way.
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// What FFmpeg's blocking calls poll: the caller's cancel and the overall deadline.
struct Interruption {
    // Null when the caller passed no flag; then only the deadline can stop the reading.
    const std::atomic<bool>* cancelled = nullptr;
    Clock::time_point deadline;
    // Set once a stop was requested, so that read() can tell it from a failure of FFmpeg's own.
    bool interrupted = false;

    // FFmpeg calls this with the opaque pointer stored beside it; any nonzero result makes the
    // blocking call give up with an error.
    static int callback(void* context)
    {
        auto* self = static_cast<Interruption*>(context);
        if ((self->cancelled && self->cancelled->load()) || Clock::now() > self->deadline) {
            self->interrupted = true;
            return 1;
        }
        return 0;
    }
};

QString tag(const AVFormatContext& format, const char* key)
{
    // Flags of 0 match the whole key without regard to case. An entry on the container wins over
    // the streams, even if its value is blank.
    if (const AVDictionaryEntry* entry = av_dict_get(format.metadata, key, nullptr, 0)) {
        return QString::fromUtf8(entry->value).trimmed();
    }
    // Ogg and some others keep the tags on the stream.
    for (unsigned index = 0; index < format.nb_streams; ++index) {
        if (const AVDictionaryEntry* entry = av_dict_get(format.streams[index]->metadata, key, nullptr, 0)) {
            return QString::fromUtf8(entry->value).trimmed();
        }
    }
    return {};
}

// FFmpeg knows an attached picture by its codec, not by a MIME type; a JPEG shows up as MJPEG.
// Other codecs get the generic type, so the picture's bytes are still kept.
QString pictureType(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_PNG:
        return QStringLiteral("image/png");
    case AV_CODEC_ID_MJPEG:
        return QStringLiteral("image/jpeg");
    case AV_CODEC_ID_GIF:
        return QStringLiteral("image/gif");
    case AV_CODEC_ID_BMP:
        return QStringLiteral("image/bmp");
    default:
        return QStringLiteral("application/octet-stream");
    }
}

void readStreams(const AVFormatContext& format, MediaMetadata& metadata)
{
    for (unsigned index = 0; index < format.nb_streams; ++index) {
        const AVStream* stream = format.streams[index];
        // Tested before the codec type, because FFmpeg presents a cover as a video stream too; the
        // other way round, a song with a cover would count as video.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            // The first picture with data becomes the artwork; later ones are ignored.
            if (metadata.artwork.isEmpty() && stream->attached_pic.size > 0) {
                // A deep copy: the packet's bytes are freed with the format context.
                metadata.artwork.data =
                    QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data), stream->attached_pic.size);
                metadata.artwork.type = pictureType(stream->codecpar->codec_id);
            }
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            metadata.hasVideo = true;
        }
    }
}

QList<MediaChapter> chaptersOf(const AVFormatContext& format)
{
    QList<MediaChapter> chapters;
    for (unsigned index = 0; index < format.nb_chapters; ++index) {
        const AVChapter* chapter = format.chapters[index];
        MediaChapter mark;
        // Starts are counted in the chapter's own time base: 90000 at 1/1000 is 90 seconds.
        mark.startTime = double(chapter->start) * av_q2d(chapter->time_base);
        if (const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0)) {
            mark.title = QString::fromUtf8(title->value);
        }
        // A time base with a zero denominator gives infinity or NaN, which could be neither shown
        // nor matched by start; such a chapter is dropped.
        if (std::isfinite(mark.startTime)) {
            chapters.append(mark);
        }
    }
    return chapters;
}

// The end of the last packet, for files whose head only estimates the duration.
double demuxedDuration(AVFormatContext& format)
{
    AVPacketHandle packet(av_packet_alloc());
    double end = 0;
    // Reads to the end of the media, or until a read fails or is interrupted. A failed allocation
    // skips the loop and returns 0, on which read() keeps the estimate.
    while (packet && av_read_frame(&format, packet.get()) >= 0) {
        const AVStream* stream = format.streams[packet->stream_index];
        if (packet->pts != AV_NOPTS_VALUE) {
            // Timestamps may begin above zero, and the offset is not part of the length. With a
            // start of 1000, a time of 61000 and a duration of 26 at 1/1000, the end is 60.026
            // seconds.
            const qint64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            // The maximum is needed because packets of several streams are interleaved and times
            // within a stream can step back.
            end = std::max(end, double(packet->pts - start + packet->duration) * av_q2d(stream->time_base));
        }
        // Releases the packet's data before the next read reuses the packet.
        av_packet_unref(packet.get());
    }
    return end;
}

// Titles, links and pictures of ID3 chapters, matched to FFmpeg's chapters by start.
void addID3ChapterDetails(const QString& path, QList<MediaChapter>& chapters, bool withPictures)
{
    // Empty for a file without an ID3v2 tag, which leaves FFmpeg's chapters as they are.
    const QList<MediaChapter> frames = ID3ChapterReader::chaptersOfFile(path);
    for (MediaChapter& chapter : chapters) {
        for (const MediaChapter& frame : frames) {
            // Allows for rounding between the two readers: starts of 12.345 and 12.346 match,
            // 12.345 and 12.347 do not.
            if (std::abs(frame.startTime - chapter.startTime) < 0.0015) {
                // FFmpeg names a chapter without a title frame after its element identifier.
                chapter.title = frame.title;
                chapter.link = frame.link;
                if (withPictures) {
                    chapter.picture = frame.picture;
                }
                break;
            }
        }
    }
}

} // namespace

Result<MediaMetadata> MediaMetadataReader::read(const QUrl& url, const MediaReadOptions& options)
{
    // Runs once, on the first read, and is safe under concurrent first calls. The level holds for
    // the whole process, so other users of FFmpeg in it go quiet as well.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET); // failures come back as errors, not as console noise
        return true;
    }();
    Q_UNUSED(quiet);

    const QString scheme = url.scheme().toLower();
    if (!url.isLocalFile() && scheme != QLatin1StringView("http") && scheme != QLatin1StringView("https")) {
        return Unexpected(
            Error(errorDomain, OpenFailed, translated("Cannot open the media at %1.").arg(url.toString())));
    }
    // The explicit "file:" keeps FFmpeg from taking part of a path for a protocol name. A web
    // address loses its user name and password here.
    const QByteArray address = url.isLocalFile() ? QByteArray("file:") + QFile::encodeName(url.toLocalFile())
                                                 : url.toEncoded(QUrl::RemoveUserInfo);
    // Declared before the format handle so that it is destroyed after it: FFmpeg may still poll it
    // while closing. The ten minutes span the opening, the probing and a full read for the
    // duration.
    Interruption interruption{options.cancelled, Clock::now() + std::chrono::minutes(10)};
    AVFormatContextHandle format(avformat_alloc_context());
    if (!format) {
        return Unexpected(Error(errorDomain, OpenFailed, translated("Not enough memory to open the media.")));
    }
    format->interrupt_callback = {&Interruption::callback, &interruption};
    AVDictionaryHandle openOptions;
    // FFmpeg refuses protocols outside this list; tcp and tls are on it because http and https run
    // over them.
    openOptions.set("protocol_whitelist", "file,http,https,tcp,tls");
    openOptions.set("probesize", QByteArray::number(options.maximumProbeSize).constData());
    // Recognising the format gets at most 1 MiB of the probe budget: with the default of 5 MiB
    // this passes 1048576, with a smaller budget that budget itself.
    openOptions.set("formatprobesize",
                    QByteArray::number(std::min<qint64>(options.maximumProbeSize, 1 << 20)).constData());
    // FFmpeg counts this in microseconds: the default 30 seconds are 30000 ms, passed as 30000000.
    openOptions.set("rw_timeout", QByteArray::number(qint64(options.networkTimeout.count()) * 1000).constData());
    openOptions.set("tls_verify", "1");
    openOptions.set("reconnect", "0");

    AVFormatContext* opened = format.release(); // avformat_open_input frees it on failure
    if (const int status = avformat_open_input(&opened, address.constData(), nullptr, openOptions.address());
        status < 0) {
        // Only the caller's own cancel is reported as cancelled; a passed deadline falls through
        // to the ordinary error below.
        if (interruption.interrupted && options.cancelled && options.cancelled->load()) {
            return Unexpected(Error::cancelled());
        }
        return Unexpected(
            Error(errorDomain, OpenFailed, translated("Cannot open the media file: %1").arg(ffmpegErrorText(status))));
    }
    // Takes ownership back after the successful open, so each return from here on closes the
    // media.
    format.reset(opened);
    if (const int status = avformat_find_stream_info(format.get(), nullptr); status < 0) {
        if (interruption.interrupted && options.cancelled && options.cancelled->load()) {
            return Unexpected(Error::cancelled());
        }
        return Unexpected(Error(errorDomain, StreamInfoFailed,
                                translated("Cannot read the media's streams: %1").arg(ffmpegErrorText(status))));
    }

    MediaMetadata metadata;
    metadata.title = tag(*format, "title");
    metadata.artist = tag(*format, "artist");
    readStreams(*format, metadata);
    // FFmpeg gives the duration in AV_TIME_BASE units, microseconds; an unknown one leaves 0.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        metadata.duration = double(format->duration) / AV_TIME_BASE;
    }
    if (options.readChapters) {
        metadata.chapters = chaptersOf(*format);
        if (url.isLocalFile() && !metadata.chapters.isEmpty()) {
            addID3ChapterDetails(url.toLocalFile(), metadata.chapters, options.readChapterPictures);
        }
    }
    // Comes last as it reads the packets through to the end. Durations that FFmpeg took from the
    // container or from timestamps are kept without this cost.
    if (options.preciseDuration && format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
        if (const double precise = demuxedDuration(*format); precise > 0) {
            metadata.duration = precise;
        }
    }
    // A cancel during the full read only ends its loop, just like the end of the file; this check
    // keeps a result cut short from passing as complete.
    if (options.cancelled && options.cancelled->load()) {
        return Unexpected(Error::cancelled());
    }
    return metadata;
}

// Ogg and MP4 are named one by one because they can also be labelled as application types. Case
// and outer spaces do not matter: " Audio/MPEG " gives true.
bool MediaMetadataReader::isAudiovisualMIMEType(const QString& mimeType)
{
    const QString type = mimeType.trimmed().toLower();
    return type.startsWith(QLatin1StringView("audio/")) || type.startsWith(QLatin1StringView("video/")) ||
           type == QLatin1StringView("application/ogg") || type == QLatin1StringView("application/mp4");
}

// Goes by the label alone, so "application/mp4" is false here though isAudiovisualMIMEType()
// accepts it.
bool MediaMetadataReader::isMovieMIMEType(const QString& mimeType)
{
    return mimeType.trimmed().toLower().startsWith(QLatin1StringView("video/"));
}

} // namespace nvl
