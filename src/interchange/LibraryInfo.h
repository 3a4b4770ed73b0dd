#pragma once

#include <QString>

// The library info file the application writes for the share tool: "LibraryInfo.plist" in the
// library folder's "Sharlet", a dictionary of
//   Info:  { UseCloud: whether the library lives in the cloud (imports go there as records) }
//   Feeds: [ { Name, Identifier }, ... ] in the order the tool offers them
namespace nvl::interchange::LibraryInfo {

inline const QString FolderName = QStringLiteral("Sharlet");
inline const QString FileName = QStringLiteral("LibraryInfo.plist");

inline const QString InfoKey = QStringLiteral("Info");
inline const QString UseCloudKey = QStringLiteral("UseCloud");
inline const QString FeedsKey = QStringLiteral("Feeds");
inline const QString FeedNameKey = QStringLiteral("Name");
inline const QString FeedIdentifierKey = QStringLiteral("Identifier");

} // namespace nvl::interchange::LibraryInfo
