#pragma once

#include <functional>

class QDialog;

// Sheets are window-modal dialogs opened with open(), never exec() inside business logic: the
// completion gets the dialog's result code once it is done, and the dialog is deleted after.
namespace Sheet {

void open(QDialog* dialog, std::function<void(int result)> completion);

} // namespace Sheet
