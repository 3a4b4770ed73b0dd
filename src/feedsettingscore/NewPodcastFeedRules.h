#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the new podcast editor and the Podcast Index panes decide without a display.
namespace NewPodcastFeedRules {

// The key paths under the feed's errors that name the missing information of a new podcast, in
// the order the missing-information alert looks them up.
const QStringList& missingInformationKeyPaths();
// Whether the podcast attributes' errors say the artwork is missing or unusable.
bool isArtworkMissing(const QVariantMap& feedErrors);
// The alert's informative text: the first message found along the key paths, else the general
// request to enter everything.
QString missingInformationText(const QVariantMap& feedErrors);

// A font of the given one's size whose ten digits are all equally wide: the font itself when its
// digits are, else the system's fixed-pitch font at that size.
QFont fontWithEqualWidthDigits(const QFont& font);
bool hasEqualWidthDigits(const QFont& font);

} // namespace NewPodcastFeedRules
