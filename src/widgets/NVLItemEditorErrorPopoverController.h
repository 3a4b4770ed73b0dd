#pragma once

#include "widgets/NVLPopover.h"

// The popover in which a form row or a table cell of the editors shows its field's validation
// message, next to the row's error button.
class NVLItemEditorErrorPopoverController final : public NVLPopover {
    Q_OBJECT

public:
    explicit NVLItemEditorErrorPopoverController(QWidget* parent = nullptr);

    // The message shown (the holder keeps it current while the popover is open).
    void setTitle(const QString& message);
    // Appends a control of the caller's below the message.
    void addCustomView(QWidget* view);
    // Opens below the button (above it where the screen ends).
    void showRelativeToButton(const QWidget* button);
};
