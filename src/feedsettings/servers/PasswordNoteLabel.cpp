/*
 * Shows a note about the keyring under a password field, in red for an error and in the
 * placeholder colour otherwise. It starts hidden and hides again when given an empty note.
 */
#include "feedsettings/servers/PasswordNoteLabel.h"

#include <QLayout>

PasswordNoteLabel::PasswordNoteLabel(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("passwordNote"));
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    hide();
}

void PasswordNoteLabel::showNote(const nvl::feedsettings::PasswordNote& note)
{
    setText(note.text);
    setAccessibleName(note.text);
    // Starts from the parent's palette, so the red of an earlier error does not linger.
    QPalette shown = parentWidget() ? parentWidget()->palette() : palette();
    if (note.isError) {
        shown.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
        setForegroundRole(QPalette::WindowText);
    } else {
        setForegroundRole(QPalette::PlaceholderText);
    }
    setPalette(shown);
    setHidden(note.text.isEmpty());
}

void PasswordNoteLabel::showNoteInDialog(const nvl::feedsettings::PasswordNote& note)
{
    showNote(note);
    QWidget* dialog = window();
    if (QLayout* layout = dialog->layout()) {
        layout->activate();
    }
    const int needed =
        dialog->hasHeightForWidth() ? dialog->heightForWidth(dialog->width()) : dialog->sizeHint().height();
    // The dialog only grows: at 200 high with 240 needed it becomes 240, and at 300 it stays.
    if (needed > dialog->height()) {
        dialog->resize(dialog->width(), needed);
    }
}
