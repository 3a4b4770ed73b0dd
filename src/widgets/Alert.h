#pragma once

#include "appcore/UserInteraction.h"

class QMessageBox;
class QWidget;

// The one way a window shows an alert: a QMessageBox built from UserInteraction's description,
// window-modal over the window (opened with open(), never exec()), deleted once answered. The
// completion gets the index of the button chosen and the state of the check box.
namespace Alert {

// The box, shown; named after the alert so that tests and accessibility find it.
QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, UserInteraction::AlertCompletion completion);

} // namespace Alert
