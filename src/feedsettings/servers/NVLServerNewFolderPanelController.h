#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the name of a new folder on the server. Application-modal.
class NVLServerNewFolderPanelController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLServerNewFolderPanelController(QWidget* parent = nullptr);

    // True after Create.
    bool runModal();
    QString folderName() const;
    QLineEdit* nameField() const { return m_name; }

private:
    QLineEdit* m_name;
};
