#pragma once

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class NVLLibraryManager;

namespace nvl {
class Trash;
} // namespace nvl

// Before the feeds of this computer are replaced by the cloud's, a copy of the library folder goes
// to the Trash, from where the user can still take them back.
namespace LibraryFolderCopy {

// The copy's name beside the library folder.
inline const QString CopyName = QStringLiteral("Nivolo Files");

// A store open in the folder: the copy takes it from copyTo (its own connection writes the copy),
// never from the file with another descriptor (closing that would drop the store's locks), and
// leaves its write-ahead log and the log's index out.
struct OpenStore {
    QString path;
    std::function<nvl::Result<void>(const QString& target)> copyTo;
};

// Copies the folder to a sibling named CopyName (numbered when that name is taken) and moves the
// copy to the Trash; the copy's path in the Trash. On a failure of either step no copy is left
// beside the folder, and the error says what failed.
[[nodiscard]] nvl::Result<QString> trashCopyOfFolder(const QString& folder, nvl::Trash& trash,
                                                     const std::optional<OpenStore>& store = std::nullopt);

// Once the copy is in the Trash: the library's own feeds and folders leave it, and the library is
// saved. What cannot be removed or saved is logged; the rest goes.
void removeLocalFeeds(NVLLibraryManager& libraryManager);

} // namespace LibraryFolderCopy
