#pragma once

#include "editors/NVLEditorTextField.h"
#include "itemeditor/ItemValueRowSupport.h"
#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"

class FieldBinding;
class NVLTokenField;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace nvl {
class Clock;
}

// "Installation Type:": the appcast installation type pop-up (a stored type no item stands for
// shows the first item and is not rewritten); a change is one undo step.
class NVLItemSparkleInstallationTypeViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemSparkleInstallationTypeViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QComboBox* installationTypePopUp() const { return m_popUp; }
    QWidget* initialFirstResponder() const override;

private:
    QComboBox* m_popUp;
};

// "App Version:": the enclosure's appcast version, offering the versions of the feed's other items,
// and the item's critical-update check box.
class NVLItemSparkleVersionViewController final : public NVLItemEditorCustomFieldViewController,
                                                  public NVLEditorTextFieldDelegate {
    Q_OBJECT

public:
    NVLItemSparkleVersionViewController(NVLFeedItem* item, nvl::Clock& clock, QWidget* parent = nullptr);

    NVLEditorTextField* versionField() const { return m_versionField; }
    QCheckBox* criticalUpdateCheckBox() const { return m_criticalUpdate; }
    QWidget* initialFirstResponder() const override;
    nvl::Result<void> commitEditing() override;
    QStringList completionsForTextField(NVLEditorTextField* field) override;

private:
    NVLEditorTextField* m_versionField;
    QCheckBox* m_criticalUpdate;
    FieldBinding* m_versionBinding;
};

// "Phased Rollout Interval:": the interval in seconds; a change is one undo step.
class NVLItemSparklePhasedRolloutIntervalViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemSparklePhasedRolloutIntervalViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QSpinBox* intervalField() const { return m_interval; }
    QWidget* initialFirstResponder() const override;

private:
    QSpinBox* m_interval;
};

// "Informational Update:": the type pop-up, whose type for versions below a limit is offered only
// for an appcast generation above 2 (and appears as soon as the generation is raised), the listed
// versions as tokens (stored joined by ",") and the version limit; each shows with its type, and
// choosing a type with a field moves the focus there.
class NVLItemSparkleInformationalUpdateViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemSparkleInformationalUpdateViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QComboBox* typePopUp() const { return m_controls.typePopUp; }
    NVLTokenField* versionsField() const { return m_controls.versionsField; }
    QLineEdit* belowVersionField() const { return m_controls.belowVersionField; }
    bool showBelowVersionOption() const;

    QWidget* initialFirstResponder() const override;
    nvl::Result<void> commitEditing() override;

private:
    void updateFields();
    void changeType(int index);

    ItemValueRowSupport::InformationalUpdateControls m_controls;
    FieldBinding* m_belowVersionBinding;
    nvl::ObservationHandle m_typeObservation;
    nvl::ObservationHandle m_generationObservation;
};
