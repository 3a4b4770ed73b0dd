/*
 * Reads a media file's chapters as a background operation and keeps them for the page to fetch.
 * main checks the source, lets the media reader do its work and turns the metadata into chapter
 * records. The result is passed between threads under a mutex, while an atomic flag carries a
 * cancel into the running read.
 */
#include "previewcore/NVLLoadPreviewChaptersOperation.h"

#include "platform/media/MediaMetadataReader.h"
#include "previewcore/PodcastPlayback.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(previewChaptersLog, "nivolo.previewcore.chapters")

std::shared_ptr<NVLLoadPreviewChaptersOperation>
NVLLoadPreviewChaptersOperation::loadChaptersOperationForURL(const QUrl& url, bool includeImages)
{
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<NVLLoadPreviewChaptersOperation>(new NVLLoadPreviewChaptersOperation(url, includeImages));
}

NVLLoadPreviewChaptersOperation::NVLLoadPreviewChaptersOperation(const QUrl& url, bool includeImages)
    : m_assetURL(url), m_includeImages(includeImages)
{
}

std::optional<QList<NVLPodcastPreviewChapter>> NVLLoadPreviewChaptersOperation::chapters() const
{
    const std::lock_guard lock(m_mutex);
    return m_chapters;
}

void NVLLoadPreviewChaptersOperation::cancel()
{
    // The reader watches this flag through the pointer set in main, so a read under way can stop
    // early.
    m_stop = true;
    nvl::Operation::cancel();
}

void NVLLoadPreviewChaptersOperation::main()
{
    if (isCancelled() || !PodcastPlayback::isPlayableSource(m_assetURL)) {
        return;
    }
    nvl::MediaReadOptions options;
    options.readChapters = true;
    options.readChapterPictures = m_includeImages;
    options.cancelled = &m_stop;
    const nvl::Result<nvl::MediaMetadata> metadata = nvl::MediaMetadataReader::read(m_assetURL, options);
    if (!metadata) {
        // A cancelled read also ends here, and is not worth a log line.
        if (!isCancelled()) {
            qCInfo(previewChaptersLog) << "No chapters read from" << m_assetURL << metadata.error().debugDescription();
        }
        return;
    }
    QList<NVLPodcastPreviewChapter> chapters =
        NVLPodcastPreviewChapter::chaptersFromMetadata(*metadata, m_includeImages);
    // Leaves the result unset, so a caller sees "none" and not an empty list.
    if (chapters.isEmpty()) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    m_chapters = std::move(chapters);
}
