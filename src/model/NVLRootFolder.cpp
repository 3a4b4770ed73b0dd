#include "model/NVLRootFolder.h"

QString NVLRootFolder::defaultIdentifier() const
{
    return QStringLiteral("RootFolder");
}

void NVLRootFolder::awakeFromInsert()
{
    // The folder names itself first; the root folder then takes its own name.
    NVLRootFolderAccessors::awakeFromInsert();
    setName(QStringLiteral("Feeds"));
}
