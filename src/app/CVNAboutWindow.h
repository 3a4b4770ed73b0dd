#pragma once

#include "corvantine/CVNAboutPanel.h"

#include <QDialog>

class QLabel;

// The about panel's window: the icon, name, version, copyright and system of the running build.
class CVNAboutWindow final : public QDialog {
    Q_OBJECT

public:
    explicit CVNAboutWindow(QWidget* parent = nullptr);

    void setContents(const CVNAboutPanel::Contents& contents);

private:
    QLabel* m_name;
    QLabel* m_version;
    QLabel* m_copyright;
    QLabel* m_system;
};
