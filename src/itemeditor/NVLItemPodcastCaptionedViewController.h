#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "platform/store/ObservationHandle.h"

class QCheckBox;

// The "Episode Captioned:" row: a check box mirroring the episode's closed-captioned flag; each
// change is one undo step, and undo and redo move the box with the model.
class NVLItemPodcastCaptionedViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemPodcastCaptionedViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    bool isCloseCaptioned() const { return m_closeCaptioned; }
    // Writes the flag when it differs; the mirror follows the model's change.
    void setCloseCaptioned(bool closeCaptioned);
    QCheckBox* checkBox() const { return m_checkBox; }
    QWidget* initialFirstResponder() const override;

private:
    void modelDidChange();

    QCheckBox* m_checkBox;
    bool m_closeCaptioned = false;
    nvl::ObservationHandle m_observation;
};
