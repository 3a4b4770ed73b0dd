#pragma once

#include <QString>

// The keys of a file-list entry (one remote item of a listing) and the values of its "fileType".
namespace NVLFileListEntry {
inline const QString FileName = QStringLiteral("filename");
inline const QString LinkDestination = QStringLiteral("linkDestination");
inline const QString FileSize = QStringLiteral("fileSize");
inline const QString DateCreated = QStringLiteral("dateCreated");
inline const QString DateModified = QStringLiteral("dateModified");
inline const QString FileType = QStringLiteral("fileType");
} // namespace NVLFileListEntry

namespace NVLFileType {
inline const QString Regular = QStringLiteral("NSFileTypeRegular");
inline const QString Directory = QStringLiteral("NSFileTypeDirectory");
inline const QString SymbolicLink = QStringLiteral("NSFileTypeSymbolicLink");
inline const QString BlockSpecial = QStringLiteral("NSFileTypeBlockSpecial");
inline const QString CharacterSpecial = QStringLiteral("NSFileTypeCharacterSpecial");
inline const QString Socket = QStringLiteral("NSFileTypeSocket");
inline const QString Unknown = QStringLiteral("NSFileTypeUnknown");
} // namespace NVLFileType
