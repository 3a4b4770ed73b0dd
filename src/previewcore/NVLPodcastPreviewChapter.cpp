/*
 * Turns the chapter marks of a media file into the records the podcast page shows, and answers
 * questions about them. chaptersFromMetadata sorts the marks and gives each titled one a range;
 * indexOfChapterAtTime relies on that order for its binary search. The rest formats start times
 * and works out the height of the list.
 */
#include "previewcore/NVLPodcastPreviewChapter.h"

#include "platform/media/MediaMetadata.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

bool NVLPodcastPreviewChapter::TimeRange::containsTime(double seconds) const
{
    // The end is excluded, so a time on a boundary belongs to the next chapter: start 10 with
    // duration 5 contains 10 and 14.9 but not 15.
    return seconds >= start && seconds < start + duration;
}

QString NVLPodcastPreviewChapter::timeString() const
{
    return timeString(timeRange.start);
}

QString NVLPodcastPreviewChapter::timeString(double seconds)
{
    // Negative times and NaN count as zero, because the comparison fails for both. 3847.6 becomes
    // 3847, which is 1 hour, 4 minutes and 7 seconds: "1:04:07".
    const qint64 total = seconds > 0 ? static_cast<qint64>(std::floor(seconds)) : 0;
    const qint64 hours = total / 3600;
    const qint64 minutes = (total - hours * 3600) / 60;
    const qint64 rest = total - hours * 3600 - minutes * 60;
    const QLocale locale;
    auto twoDigits = [&locale](qint64 value) {
        const QString digits = locale.toString(value);
        // Pads with the locale's own zero, so that both digits come from the same script.
        return value < 10 ? locale.zeroDigit() + digits : digits;
    };
    QStringList parts;
    if (hours > 0) {
        parts.append(locale.toString(hours));
    }
    parts.append(twoDigits(minutes));
    parts.append(twoDigits(rest));
    return parts.join(QLatin1Char(':'));
}

QList<NVLPodcastPreviewChapter> NVLPodcastPreviewChapter::chaptersFromMetadata(const nvl::MediaMetadata& metadata,
                                                                               bool includeImages)
{
    QList<NVLPodcastPreviewChapter> chapters;
    // Files list their chapter frames in any order (the tag writer's); the page, the list and
    // the search take them by start.
    QList<nvl::MediaChapter> marks = metadata.chapters;
    // The stable sort keeps marks with the same start in file order, which settles which of them
    // comes last and gets the time.
    std::stable_sort(marks.begin(), marks.end(), [](const nvl::MediaChapter& left, const nvl::MediaChapter& right) {
        return left.startTime < right.startTime;
    });
    for (qsizetype index = 0; index < marks.size(); ++index) {
        const nvl::MediaChapter& mark = marks.at(index);
        // Skipped here and not before the loop, because an untitled mark still ends the chapter
        // before it. With A at 0, an untitled mark at 60 and B at 90, A lasts 60 seconds and 60 to
        // 90 belongs to no chapter.
        if (mark.title.isEmpty()) {
            continue;
        }
        NVLPodcastPreviewChapter chapter;
        chapter.timeRange.start = mark.startTime;
        double end = std::numeric_limits<double>::infinity();
        if (index + 1 < marks.size()) {
            end = marks.at(index + 1).startTime;
        } else if (metadata.duration > 0) {
            end = metadata.duration;
        }
        // A last mark that starts beyond the media's reported length would get a negative
        // duration; it gets 0 and then contains no time.
        chapter.timeRange.duration = std::max(0.0, end - mark.startTime);
        chapter.title = mark.title;
        if (!mark.link.isEmpty()) {
            chapter.link = QUrl(mark.link);
        }
        if (includeImages && !mark.picture.isEmpty()) {
            // A picture that is no image leaves the chapter without one.
            chapter.image = QImage::fromData(mark.picture.data);
        }
        chapters.append(chapter);
    }
    return chapters;
}

int NVLPodcastPreviewChapter::indexOfChapterAtTime(const QList<NVLPodcastPreviewChapter>& chapters, double seconds)
{
    // The last chapter starting at or before the time; chapters that start together leave only
    // the last of them a range that is not empty.
    const auto after = std::upper_bound(
        chapters.cbegin(), chapters.cend(), seconds,
        [](double time, const NVLPodcastPreviewChapter& chapter) { return time < chapter.timeRange.start; });
    if (after == chapters.cbegin()) {
        return -1;
    }
    const auto candidate = std::prev(after);
    // The chapter found may already have ended. In a gap left by an untitled mark the answer is
    // -1, not the chapter before it.
    return candidate->timeRange.containsTime(seconds) ? static_cast<int>(candidate - chapters.cbegin()) : -1;
}

std::optional<double> NVLPodcastPreviewChapter::chapterListHeight(double maxHeight, qsizetype chapterCount,
                                                                  double rowHeight)
{
    if (maxHeight <= 0 || rowHeight <= 0) {
        return std::nullopt;
    }
    const qsizetype fitting = static_cast<qsizetype>(std::floor(maxHeight / rowHeight));
    // With maxHeight 100 and rows of 24, four rows fit: ten chapters give 4 * 24 + 20 = 116, two
    // give 68. Without chapters one row remains, so 44.
    const qsizetype rows = std::max<qsizetype>(1, std::min(chapterCount, fitting));
    return rowHeight * static_cast<double>(rows) + 20.0;
}
