#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace nvl {

struct MediaPicture {
    QByteArray data;
    // "image/jpeg", "image/png", ... as the file labels it.
    QString type;

    bool isEmpty() const { return data.isEmpty(); }
};

// One chapter mark as the file holds it; the title may be empty.
struct MediaChapter {
    double startTime = 0; // seconds
    QString title;
    // The chapter's link (an ID3 user URL frame, or a title frame's HREF); empty when none.
    QString link;
    MediaPicture picture;
};

// What a media file says about itself.
struct MediaMetadata {
    double duration = 0; // seconds; 0 when unknown
    QString title;
    QString artist;
    // The cover picture of the file, when it has one.
    MediaPicture artwork;
    // In order of their start.
    QList<MediaChapter> chapters;
    // A moving picture track (a cover picture is not one).
    bool hasVideo = false;
};

} // namespace nvl
