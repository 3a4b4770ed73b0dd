#include "model/NVLLibraryObject.h"

#include "model/generated/NivoloEntityTable.h"

nvl::Result<std::shared_ptr<nvl::ManagedObjectModel>> NVLLibraryObject::loadLibraryModel(const QString& path)
{
    return NivoloEntityTable::loadModel(path);
}
