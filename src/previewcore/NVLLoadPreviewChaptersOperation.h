#pragma once

#include "platform/foundation/Operation.h"
#include "previewcore/NVLPodcastPreviewChapter.h"

#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// Reads the chapters of the episode's media on the podcast page's queue, through the media
// layer with its limits (probe size, network time-out; web addresses and local files only).
// Cancelling stops a read in progress. No chapters when the media has none or cannot be read;
// nothing is shown for that.
class NVLLoadPreviewChaptersOperation final : public nvl::Operation {
    Q_OBJECT

public:
    static std::shared_ptr<NVLLoadPreviewChaptersOperation> loadChaptersOperationForURL(const QUrl& url,
                                                                                        bool includeImages);

    QUrl assetURL() const { return m_assetURL; }
    bool includeImages() const { return m_includeImages; }
    // The result once finished; none when the media has no chapters or reading failed.
    std::optional<QList<NVLPodcastPreviewChapter>> chapters() const;

    void cancel() override;

protected:
    void main() override;

private:
    NVLLoadPreviewChaptersOperation(const QUrl& url, bool includeImages);

    const QUrl m_assetURL;
    const bool m_includeImages;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::optional<QList<NVLPodcastPreviewChapter>> m_chapters;
};
