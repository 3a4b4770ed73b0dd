/*
 * Hands a folder to the file promise machinery and casts the provided item back to a folder on
 * request.
 */
#include "model/NVLFolderPasteboardWriter.h"

#include "model/NVLFolder.h"

NVLFolderPasteboardWriter::NVLFolderPasteboardWriter(NVLFolder* folder, const QString& stagingDirectory)
    : NVLFilePromiseProvider(folder, stagingDirectory)
{
}

NVLFolder* NVLFolderPasteboardWriter::folder() const
{
    return dynamic_cast<NVLFolder*>(item());
}
