#pragma once

#include <QFileDialog>
#include <QUrl>

class NVLLegacyImportPermissionProxyModel;

// The dialog in which the user gives the import permission to read one file or folder outside the
// older library: Qt's own dialog (never the desktop's, which cannot be limited), opened in the
// item's folder, with only the item and the folders on its path enabled. It ends with OK only
// when the chosen entry is that item: another one, typed by name, is refused with a beep.
class NVLLegacyImportOpenPanel final : public QFileDialog {
    Q_OBJECT

public:
    NVLLegacyImportOpenPanel(const QUrl& askedURL, bool isFolder, QWidget* parent = nullptr);

    const QUrl& askedURL() const { return m_askedURL; }
    NVLLegacyImportPermissionProxyModel* permissionModel() const { return m_model; }

    void accept() override;

private:
    QUrl m_askedURL;
    bool m_isFolder;
    NVLLegacyImportPermissionProxyModel* m_model;
};
