#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace nvl {
class Trash;
} // namespace nvl

// Before the feeds of this computer are replaced by the cloud's, a copy of the library folder goes
// to the Trash, from where the user can still take them back.
namespace LibraryFolderCopy {

// The copy's name beside the library folder.
inline const QString CopyName = QStringLiteral("Nivolo Files");

// Copies the folder to a sibling named CopyName (numbered when that name is taken) and moves the
// copy to the Trash; the copy's path in the Trash. On a failure of either step no copy is left
// beside the folder, and the error says what failed.
[[nodiscard]] nvl::Result<QString> trashCopyOfFolder(const QString& folder, nvl::Trash& trash);

} // namespace LibraryFolderCopy
