#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace nvl {
struct MediaMetadata;
}

// One chapter of the episode being played in the podcast page: where it lies in the media, its
// title (never empty), its link and its picture. A plain record, made on the chapter reader's
// thread and handed to the page.
struct NVLPodcastPreviewChapter {
    // The chapter's position in the media, in seconds; the last chapter lasts to the end of the
    // media, or without end when the media's length is unknown.
    struct TimeRange {
        double start = 0;
        double duration = 0;
        bool containsTime(double seconds) const;
        bool operator==(const TimeRange&) const = default;
    };

    TimeRange timeRange;
    QString title;
    QUrl link;
    QImage image;

    // The start as "04:07", or "1:04:07" from an hour on.
    QString timeString() const;
    // The same for any time.
    static QString timeString(double seconds);

    // The chapters of the media's metadata that have a title, in order of their start: the link of the
    // user-URL frame or of the title's HREF (the media layer merged them) and, with images, the
    // chapter's picture. A chapter's range ends where the next mark starts, untitled or not.
    static QList<NVLPodcastPreviewChapter> chaptersFromMetadata(const nvl::MediaMetadata& metadata, bool includeImages);
    // The index of the first chapter whose range contains the time, found by a binary search over
    // the starts (the chapters are in order of their start); -1 when none does.
    static int indexOfChapterAtTime(const QList<NVLPodcastPreviewChapter>& chapters, double seconds);
    // The chapter list's height for a window content of maxHeight: as many rows as there are
    // chapters, as far as they fit (one at least), and 20 for the frame; none while maxHeight is
    // not positive (the list keeps its height).
    static std::optional<double> chapterListHeight(double maxHeight, qsizetype chapterCount, double rowHeight);
};
