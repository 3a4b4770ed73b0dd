#include "widgets/NVLFilenameTextField.h"

#include <QFocusEvent>
#include <QTimer>

NVLFilenameTextField::NVLFilenameTextField(QWidget* parent) : QLineEdit(parent)
{
}

qsizetype NVLFilenameTextField::baseNameLength(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    return dot > 0 ? dot : fileName.size();
}

void NVLFilenameTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the base class, which selects everything on a tab focus.
    QTimer::singleShot(0, this, [this] { setSelection(0, int(baseNameLength(text()))); });
}
