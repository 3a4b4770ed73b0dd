#pragma once

#include "itemeditor/NVLItemEditorCustomFieldViewController.h"
#include "itemeditorcore/ItemFieldChoices.h"
#include "platform/store/ObservationHandle.h"

class FieldBinding;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

// "Episode Advisory:": the advisory pop-up and the episode's block check box. Both mirror the
// podcast attributes; a change is one undo step and undo moves the controls back.
class NVLItemPodcastAdvisoryViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemPodcastAdvisoryViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QComboBox* advisoryPopUp() const { return m_advisoryPopUp; }
    QCheckBox* blockCheckBox() const { return m_blockCheckBox; }
    QWidget* initialFirstResponder() const override;

private:
    QComboBox* m_advisoryPopUp;
    QCheckBox* m_blockCheckBox;
};

// "Episode Type:": the type pop-up (a type no item stands for shows "Full" and is not rewritten)
// with the season and episode numbers.
class NVLItemPodcastEpisodeTypeViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemPodcastEpisodeTypeViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QComboBox* typePopUp() const { return m_typePopUp; }
    QSpinBox* seasonField() const { return m_season; }
    QSpinBox* episodeField() const { return m_episode; }
    QWidget* initialFirstResponder() const override;

private:
    QComboBox* m_typePopUp;
    QSpinBox* m_season;
    QSpinBox* m_episode;
};

// "Episode Duration:": hours, minutes and seconds of the stored duration. A changed part writes
// the whole duration as one undo step; the model's value then shows normalised (60 seconds
// typed become one more minute), and an empty part counts as 0.
class NVLItemPodcastDurationViewController final : public NVLItemEditorCustomFieldViewController {
    Q_OBJECT

public:
    explicit NVLItemPodcastDurationViewController(NVLFeedItem* item, QWidget* parent = nullptr);

    QLineEdit* hoursField() const { return m_hoursField; }
    QLineEdit* minutesField() const { return m_minutesField; }
    QLineEdit* secondsField() const { return m_secondsField; }
    const ItemFieldChoices::DurationParts& parts() const { return m_parts; }
    void setHours(qint64 hours);
    void setMinutes(qint64 minutes);
    void setSeconds(qint64 seconds);

    QWidget* initialFirstResponder() const override;
    nvl::Result<void> commitEditing() override;
    void discardEditing() override { updateViewValues(); }

private:
    void updateViewValues();
    void updateModelValues();
    void fieldDidEndEditing(QLineEdit* field);

    QLineEdit* m_hoursField;
    QLineEdit* m_minutesField;
    QLineEdit* m_secondsField;
    ItemFieldChoices::DurationParts m_parts;
    nvl::ObservationHandle m_observation;
};
