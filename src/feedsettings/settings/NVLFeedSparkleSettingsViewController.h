#pragma once

#include "feedsettings/framework/NVLFeedViewSectionDetailViewController.h"

class NVLPathControl;
class QCheckBox;
class QComboBox;
class QPushButton;

// The feed-wide appcast settings: the generation of the update framework the appcast is written
// for, whether update files are signed automatically (DSA, and Ed25519 where the generation has
// it), and the private DSA key file, shown as a path whose components open the file manager.
class NVLFeedSparkleSettingsViewController final : public NVLFeedViewSectionDetailViewController {
    Q_OBJECT

public:
    explicit NVLFeedSparkleSettingsViewController(QWidget* parent = nullptr);

    // The choose button: a file dialog as a sheet on the pane's window, in the key file's folder.
    void choosePrivateDSAFile();

    QComboBox* generationPopUp() const { return m_generation; }
    QCheckBox* dsaSwitch() const { return m_dsa; }
    QCheckBox* edDSASwitch() const { return m_edDSA; }
    NVLPathControl* keyFilePath() const { return m_keyFile; }
    QPushButton* chooseButton() const { return m_choose; }

private:
    QComboBox* m_generation;
    QCheckBox* m_dsa;
    QCheckBox* m_edDSA;
    NVLPathControl* m_keyFile;
    QPushButton* m_choose;
};
