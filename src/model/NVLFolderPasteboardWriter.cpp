#include "model/NVLFolderPasteboardWriter.h"

#include "model/NVLFolder.h"
#include "model/NVLPasteboard.h"

NVLFolderPasteboardWriter::NVLFolderPasteboardWriter(NVLFolder* folder) : m_folder(folder)
{
    for (const QString& type : folder->writableTypesForPasteboard()) {
        setData(type, folder->pasteboardPropertyListForType(type).toUtf8());
    }
}
