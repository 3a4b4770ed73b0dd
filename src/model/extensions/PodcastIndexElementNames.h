#pragma once

#include <QString>

// The element names of the Podcast Index ("podcast"), Spotify ("spotify") and Podlove Simple
// Chapters ("psc") vocabularies, shared by their element objects and the feed reader's dispatch so
// that reading and writing name the same elements. The writer binds the prefixes to their
// namespaces; the reader gives a document's namespaces these prefixes before it reads.
namespace PodcastIndexElementNames {

inline const QString Prefix = QStringLiteral("podcast");
inline const QString Guid = QStringLiteral("guid");
inline const QString Locked = QStringLiteral("locked");
inline const QString Funding = QStringLiteral("funding");
inline const QString Txt = QStringLiteral("txt");
inline const QString Transcript = QStringLiteral("transcript");

} // namespace PodcastIndexElementNames

namespace SpotifyElementNames {

inline const QString Prefix = QStringLiteral("spotify");
inline const QString CountryOfOrigin = QStringLiteral("countryOfOrigin");
inline const QString Limit = QStringLiteral("limit");

} // namespace SpotifyElementNames

namespace PodloveElementNames {

// Qualified names: chapters are found by them, after the reader has given the namespace its prefix.
inline const QString Chapters = QStringLiteral("psc:chapters");
inline const QString Chapter = QStringLiteral("psc:chapter");

} // namespace PodloveElementNames
