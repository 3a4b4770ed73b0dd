#pragma once

#include "model/NVLFilePromiseProvider.h"

class NVLFolder;

// A dragged folder: its object reference under the folder type, and the folder with its feeds
// as files for drops outside the application.
class NVLFolderPasteboardWriter final : public NVLFilePromiseProvider {
    Q_OBJECT

public:
    explicit NVLFolderPasteboardWriter(NVLFolder* folder, const QString& stagingDirectory = QString());

    // Null once the folder is deleted or its library closed.
    NVLFolder* folder() const;
};
