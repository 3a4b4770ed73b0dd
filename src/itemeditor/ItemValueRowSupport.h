#pragma once

#include "itemeditorcore/ItemFieldChoices.h"
#include "widgets/FieldBinding.h"

#include <functional>

class NVLTokenField;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QWidget;

// What the rows of the item's own values share.
namespace ItemValueRowSupport {

// Fills a pop-up with the items of a mapping, each holding its stored value.
void fillPopUp(QComboBox* popUp, const QList<ItemFieldChoices::Choice>& choices);
// The row's controls side by side, without margins.
QHBoxLayout* rowLayout(QWidget* row);
// A binding's options naming the undo step.
FieldBinding::Options named(const QString& actionName);

// A WordPress tags field: tokens cleaned as typed, completed from the weblog's tags.
void setUpTagsField(NVLTokenField* field, std::function<QStringList()> weblogTags);

// The controls of an informational-update row (the item's and the template's): the type pop-up
// with every type, the listed versions as tokens and the version limit, side by side.
struct InformationalUpdateControls {
    QComboBox* typePopUp;
    NVLTokenField* versionsField;
    QLineEdit* belowVersionField;

    explicit InformationalUpdateControls(QWidget* row);
    // The fields of the type show; the fourth type is offered only when the generation has it.
    void showForType(qint64 type, const QVariant& generation) const;
    static bool offersBelowVersionType(const QVariant& generation);
    // Moves the focus to the field of the chosen type, if it has one.
    void focusFieldOfType(int index) const;
};

} // namespace ItemValueRowSupport
