#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// The artwork the podcast preview shows for a feed and its episodes.
namespace PodcastPreview {

inline const QString ImageKey = QStringLiteral("podcastImageForPreview");

// What podcastImageForPreview is computed from, for its observers.
QStringList feedImageDependencies();
QStringList itemImageDependencies();

// "PodcastMissingArtwork": the picture of a podcast without artwork, drawn once.
QImage missingArtworkImage();

} // namespace PodcastPreview
