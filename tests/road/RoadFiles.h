#pragma once

#include "../platform/media/MediaFixtures.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>

// The files a person has at hand on a road: a show's artwork and its episodes' audio.
namespace RoadFiles {

// A square picture as the directories want it: 1400 pixels, 72 DPI.
inline bool makeArtwork(const QString& path)
{
    QImage image(1400, 1400, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QPainter(&image).fillRect(200, 200, 600, 600, QColor(240, 200, 40));
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image.save(path);
}

// A show's files in the folder: its artwork cover.png and two tagged episodes of five seconds,
// one.mp3 and two.mp3, of other tones.
inline bool makeShow(const QDir& folder)
{
    return makeArtwork(folder.filePath(QStringLiteral("cover.png"))) &&
           MediaFixtures::makeTaggedAudio(folder, QStringLiteral("one.mp3"), QStringLiteral("libmp3lame")) &&
           MediaFixtures::makeTaggedAudio(folder, QStringLiteral("two.mp3"), QStringLiteral("libmp3lame"), true, 660);
}

} // namespace RoadFiles
