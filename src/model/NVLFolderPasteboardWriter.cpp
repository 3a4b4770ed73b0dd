#include "model/NVLFolderPasteboardWriter.h"

#include "model/NVLFolder.h"

NVLFolderPasteboardWriter::NVLFolderPasteboardWriter(NVLFolder* folder, const QString& stagingDirectory)
    : NVLFilePromiseProvider(folder, stagingDirectory), m_folder(folder)
{
}
