#pragma once

#include "itemeditorcore/ItemFieldChoices.h"
#include "widgets/FieldBinding.h"

class QComboBox;
class QHBoxLayout;
class QWidget;

// What the rows of the item's own values share.
namespace ItemValueRowSupport {

// Fills a pop-up with the items of a mapping, each holding its stored value.
void fillPopUp(QComboBox* popUp, const QList<ItemFieldChoices::Choice>& choices);
// The row's controls side by side, without margins.
QHBoxLayout* rowLayout(QWidget* row);
// A binding's options naming the undo step.
FieldBinding::Options named(const QString& actionName);

} // namespace ItemValueRowSupport
