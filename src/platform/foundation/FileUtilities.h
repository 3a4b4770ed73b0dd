#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace nvl::FileUtilities {

// Replaces the file at path with data in one step (write to a temporary file, then rename), so
// a crash never leaves half a file. Creates the parent folder when missing.
[[nodiscard]] Result<void> writeFileAtomically(const QString& path, const QByteArray& data);

// The contents of a regular file, refused with FileReadTooLarge when it holds more than
// maxBytes; the cap also holds for files that grow while being read.
[[nodiscard]] Result<QByteArray> readFile(const QString& path, qint64 maxBytes);

// The canonical path of the one regular file a chosen or dropped file URL names (symbolic links
// resolved); a folder, FIFO, socket or device, a missing file or a URL that is no local file is
// refused. Windows that take files from the user ask this before they read or upload one.
[[nodiscard]] Result<QString> regularFileForURL(const QUrl& url);

// A folder of the system's temporary folder that only this process uses (made on first use with
// permissions for the user alone, under a random name, and removed when the process ends); empty
// when it cannot be made. Temporary files go here, never under predictable names in a folder
// others can write in.
QString privateTemporaryFolder();

// $XDG_DATA_HOME, or ~/.local/share when it is unset or not absolute.
QString xdgDataHome();

// True when the file URL names one of the user's trash folders or anything inside one: the
// home trash ($XDG_DATA_HOME/Trash) or a trash at the top of a mounted file system
// ($topdir/.Trash/$uid, $topdir/.Trash-$uid). Compares canonical paths, so links are followed;
// false when the file does not exist or the URL is not a file URL.
bool isURLInTrash(const QUrl& url);

} // namespace nvl::FileUtilities
