#pragma once

#include "useroperations/UserInteraction.h"

#include <QStringList>

class QMessageBox;
class QWidget;

// The one way a window shows an alert: a QMessageBox built from UserInteraction's description,
// window-modal over the window (opened with open(), never exec()), deleted once answered. The
// completion gets the index of the button chosen and the state of the check box.
namespace Alert {

// A question whose first button does what the title says and cannot be taken back lightly (a
// removal), with Cancel beside it.
UserInteraction::Alert confirmation(const QString& name, const QString& title, const QString& message,
                                    const QString& actionTitle);

// The box, shown; named after the alert so that tests and accessibility find it.
QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, UserInteraction::AlertCompletion completion);
// The same with an accessory (owned by the box) under the text, above the buttons; the completion
// runs while the accessory is still there, so that it reads what the person chose in it.
QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, QWidget* accessory,
                  UserInteraction::AlertCompletion completion);
// The same, with the buttons named in the order of the alert's buttons.
QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, UserInteraction::AlertCompletion completion,
                  const QStringList& buttonNames);

} // namespace Alert
