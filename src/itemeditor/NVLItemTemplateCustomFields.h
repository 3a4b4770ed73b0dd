#pragma once

#include "itemeditor/ItemValueRowSupport.h"
#include "platform/store/ObservationHandle.h"

#include <QWidget>

#include <vector>

class NVLFeed;
class NVLTokenField;
class QComboBox;
class QLineEdit;
class QSpinBox;

// The template's twins of item rows that a text field cannot edit. Each edits the default values
// of the feed in the template sheet's context with plain assignments (no undo: the sheet is saved
// or rolled back as a whole) and follows the model through observation.

// "Tags:" of the WordPress section: the default tags as tokens, completed from the tags of the
// feed's weblog like the item's row, cleaned the same way.
class NVLItemTemplateWordPressTagsViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemTemplateWordPressTagsViewController(NVLFeed* feed, QWidget* parent = nullptr);

    NVLTokenField* tokenField() const { return m_tokenField; }
    // The tags the feed's weblog holds; none without a weblog.
    QStringList weblogTags() const;

private:
    void modelDidChange();

    NVLFeed* m_feed;
    NVLTokenField* m_tokenField;
    nvl::ObservationHandle m_observation;
};

// "Informational Update:" of the appcast section: the default type, the listed versions as tokens
// (stored joined by ",") and the version limit; the type for versions below a limit is offered
// only for an appcast generation above 2, and appears as soon as the generation is raised.
class NVLItemTemplateSparkleInformationalUpdateViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemTemplateSparkleInformationalUpdateViewController(NVLFeed* feed, QWidget* parent = nullptr);

    QComboBox* typePopUp() const { return m_controls.typePopUp; }
    NVLTokenField* versionsField() const { return m_controls.versionsField; }
    QLineEdit* belowVersionField() const { return m_controls.belowVersionField; }
    // Whether the pop-up offers the type (its item is not hidden).
    bool offersType(int type) const;

private:
    void updateFields();
    void changeType(int index);

    NVLFeed* m_feed;
    ItemValueRowSupport::InformationalUpdateControls m_controls;
    std::vector<nvl::ObservationHandle> m_observations;
};

// "Phased Rollout Interval:": the default interval in seconds.
class NVLItemTemplateSparklePhasedRolloutIntervalViewController final : public QWidget {
    Q_OBJECT

public:
    explicit NVLItemTemplateSparklePhasedRolloutIntervalViewController(NVLFeed* feed, QWidget* parent = nullptr);

    QSpinBox* intervalField() const { return m_interval; }

private:
    NVLFeed* m_feed;
    QSpinBox* m_interval;
    nvl::ObservationHandle m_observation;
};
