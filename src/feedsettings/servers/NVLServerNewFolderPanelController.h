#pragma once

#include <QDialog>

#include <functional>

class QLineEdit;

// Asks for the name of a new folder on the server. Application-modal, opened without a nested
// event loop; it deletes itself once answered.
class NVLServerNewFolderPanelController final : public QDialog {
    Q_OBJECT

public:
    explicit NVLServerNewFolderPanelController(QWidget* parent = nullptr);

    // Shows the panel; created gets the trimmed name after Create, nothing after Cancel.
    void showPanel(std::function<void(const QString& name)> created);
    QString folderName() const;
    QLineEdit* nameField() const { return m_name; }

private:
    QLineEdit* m_name;
};
