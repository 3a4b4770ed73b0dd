#include "model/NVLLibrary.h"

#include "model/NVLRootFolder.h"
#include "platform/store/ManagedObjectContext.h"

QString NVLLibrary::defaultIdentifier() const
{
    return QStringLiteral("Library");
}

void NVLLibrary::awakeFromInsert()
{
    NVLLibraryAccessors::awakeFromInsert();
    if (auto* root = managedObjectContext()->insertNewObject<NVLRootFolder>(NVLRootFolder::entityName())) {
        setRootFolder(root);
    }
}
