#pragma once

#include <QToolButton>

class NVLItemEditorErrorPopoverController;

// The error button of a form row: hidden while its field has no validation message; a click shows
// the message in the error popover beside it, which follows the message while it is open and closes
// when the message goes.
class NVLFieldErrorButton final : public QToolButton {
    Q_OBJECT

public:
    // fieldTitle names the button for accessibility ("Error for Author:").
    explicit NVLFieldErrorButton(const QString& fieldTitle, QWidget* parent = nullptr);

    QString message() const { return m_message; }
    void setMessage(const QString& message);
    void showMessage();
    // Made on the first click.
    NVLItemEditorErrorPopoverController* popoverController() const { return m_popover; }

private:
    QString m_message;
    NVLItemEditorErrorPopoverController* m_popover = nullptr;
};
