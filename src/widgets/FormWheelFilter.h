#pragma once

#include <QObject>

class QWidget;

// Keeps a turn of the mouse wheel from changing a setting by accident: over a pop-up, number field
// or date field that does not have the focus, the wheel scrolls the form around it (or nothing,
// where nothing scrolls) and leaves the value; with the focus the control takes the wheel as usual.
// One filter serves every form; install() covers the form's controls, those made later included.
class FormWheelFilter final : public QObject {
    Q_OBJECT

public:
    static void install(QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static FormWheelFilter* instance();
    void cover(QWidget* widget);
};
