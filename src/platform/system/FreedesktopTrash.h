#pragma once

#include "platform/system/Trash.h"

namespace nvl {

// The desktop's shared Trash, the one its file manager shows and
// restores from: $XDG_DATA_HOME/Trash for files on the home's file system, the trash at the top of
// their own file system for files on other mounts ($topdir/.Trash/$uid, else $topdir/.Trash-$uid),
// so that a file never crosses file systems on its way in. Each file has its info/NAME.trashinfo
// record (its original path, escaped as in URLs, and the deletion date); creating the record first
// claims the name, so two programs trashing files of one name at once keep both.
class FreedesktopTrash final : public Trash {
public:
    [[nodiscard]] Result<QString> moveToTrash(const QString& path) override;
    bool isInTrash(const QUrl& url) const override;
};

} // namespace nvl
