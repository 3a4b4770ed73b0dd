#pragma once

#include <QMimeData>

class NVLFolder;

// A folder on a drag pasteboard: its object reference under the folder type.
class NVLFolderPasteboardWriter final : public QMimeData {
    Q_OBJECT

public:
    explicit NVLFolderPasteboardWriter(NVLFolder* folder);

    NVLFolder* folder() const { return m_folder; }

private:
    NVLFolder* m_folder;
};
