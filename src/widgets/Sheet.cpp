/*
 * Shows a dialog without blocking its caller, then hands the result to the completion and disposes
 * of the dialog.
 */
#include "widgets/Sheet.h"

#include <QDialog>

namespace Sheet {

void open(QDialog* dialog, std::function<void(int result)> completion)
{
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
        if (completion) {
            completion(result);
        }
        // Deferred, as the dialog is still emitting finished here.
        dialog->deleteLater();
    });
    dialog->open();
}

} // namespace Sheet
