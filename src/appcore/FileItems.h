#pragma once

#include <QString>

// Copying and removing a file or a folder with everything in it, for the repairs and the support
// files that work on the log folder and library packages. Symbolic links are not followed.
namespace FileItems {

// False when any part could not be copied (what was copied stays for the caller to remove).
bool copyItem(const QString& source, const QString& destination);
// False when it is still there.
bool removeItem(const QString& path);

} // namespace FileItems
