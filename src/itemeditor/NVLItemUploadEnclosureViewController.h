#pragma once

#include "itemeditor/NVLItemEnclosureViewController.h"
#include "widgets/NVLPathControl.h"

class NVLItemEditorErrorPopoverController;
class NVLUploadSettingsController;
class QCheckBox;
class QLabel;
class QToolButton;

// The enclosure row while the enclosure is a local file uploaded with the next publish: the file as
// a path (its menu gains Choose File, Upload Settings and Refresh Attributes), whether it goes into
// the next publish (one undo step per click), the file's error with three ways out, the upload
// settings sheet, and one dropped file replacing the upload. Shown only while the enclosure has an
// upload; its manual twin shows otherwise.
class NVLItemUploadEnclosureViewController final : public NVLItemEnclosureViewController,
                                                   public NVLPathControlDelegate {
    Q_OBJECT

public:
    NVLItemUploadEnclosureViewController(NVLFeedItem* item, const EditorServices& services,
                                         EnclosureProbeNotifier& probes, QWidget* parent = nullptr);
    ~NVLItemUploadEnclosureViewController() override;

    NVLEnclosureBox* enclosureBox() const { return m_box; }
    NVLPathControl* pathControl() const { return m_pathControl; }
    QCheckBox* uploadCheckBox() const { return m_uploadCheckBox; }
    QToolButton* errorButton() const { return m_errorButton; }
    QToolButton* downloadButton() const { return m_downloadButton; }
    QToolButton* chooseFileButton() const { return m_chooseFileButton; }
    // The file's size, type and duration.
    QLabel* summaryLabel() const { return m_summaryLabel; }
    // Made on first use, with its three buttons.
    NVLItemEditorErrorPopoverController* errorPopoverController();
    // Made on first use and kept.
    NVLUploadSettingsController* uploadSettingsController();

    // A click of the check box: one undo step.
    void uploadClicked(bool checked);
    // The upload settings sheet; after OK the enclosure's address is the upload's new address.
    void showEnclosureUploadSettings();
    // Probes the upload's file again.
    void refreshEnclosureAttributesFromUpload();
    // Asks, then detaches the upload (URL, type and length stay); one undo step.
    void removeEnclosureUpload();
    void showUploadError();
    // Shows the file in the desktop's file manager.
    void showPathItem(const QUrl& url);

    std::optional<bool> validateCommand(const CommandID& command) const override;
    void performCommand(const CommandID& command) override;

    void pathControlWillPopUpMenu(NVLPathControl* control, QMenu* menu) override;
    bool pathControlValidateDrop(NVLPathControl* control, const QMimeData* data) override;
    bool pathControlAcceptDrop(NVLPathControl* control, const QMimeData* data) override;

private:
    void uploadDidChange();
    void updateSummary();

    NVLEnclosureBox* m_box;
    NVLPathControl* m_pathControl;
    QCheckBox* m_uploadCheckBox;
    QToolButton* m_errorButton;
    QToolButton* m_downloadButton;
    QToolButton* m_chooseFileButton;
    QLabel* m_summaryLabel;
    NVLItemEditorErrorPopoverController* m_errorPopover = nullptr;
    NVLUploadSettingsController* m_uploadSettings = nullptr;
    std::vector<nvl::ObservationHandle> m_observations;
};
