#pragma once

#include "feedsettingscore/PasswordNote.h"

#include <QLabel>

// The line under a password field that says where the password is kept or that it is missing:
// a plain note, or an error mark as validation errors show; hidden while there is nothing to say.
class PasswordNoteLabel final : public QLabel {
    Q_OBJECT

public:
    explicit PasswordNoteLabel(QWidget* parent = nullptr);
    void showNote(const nvl::feedsettings::PasswordNote& note);
    // The same in a dialog of its own, which grows to show the note whole.
    void showNoteInDialog(const nvl::feedsettings::PasswordNote& note);
};
