/*
 * Builds a QMessageBox from an alert description, opens it without blocking and reports the answer
 * through a callback. The overload that takes button names does the building; the other two
 * forward to it, and the accessory one then rearranges the layout of the box that is already open.
 * The order of the description's buttons matters throughout: it gives the default button, the
 * object names and the index in the answer.
 */
#include "widgets/Alert.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace Alert {

namespace {

QMessageBox::Icon iconFor(UserInteraction::AlertStyle style)
{
    switch (style) {
    case UserInteraction::AlertStyle::Informational:
        return QMessageBox::Information;
    case UserInteraction::AlertStyle::Warning:
        return QMessageBox::Warning;
    case UserInteraction::AlertStyle::Critical:
        return QMessageBox::Critical;
    }
    // Reached only by a value outside the enumeration.
    return QMessageBox::Warning;
}

QMessageBox::ButtonRole roleFor(UserInteraction::ButtonRole role)
{
    switch (role) {
    case UserInteraction::ButtonRole::Default:
        return QMessageBox::AcceptRole;
    case UserInteraction::ButtonRole::Cancel:
        return QMessageBox::RejectRole;
    case UserInteraction::ButtonRole::Destructive:
        return QMessageBox::DestructiveRole;
    case UserInteraction::ButtonRole::Other:
        return QMessageBox::ActionRole;
    }
    return QMessageBox::AcceptRole;
}

} // namespace

UserInteraction::Alert confirmation(const QString& name, const QString& title, const QString& message,
                                    const QString& actionTitle)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.title = title;
    alert.message = message;
    // The order is what the completion sees: index 0 is the action, index 1 is Cancel. The empty
    // title makes show use Qt's standard Cancel button with its own text.
    alert.buttons = {{actionTitle, UserInteraction::ButtonRole::Destructive},
                     {QString(), UserInteraction::ButtonRole::Cancel}};
    return alert;
}

QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, UserInteraction::AlertCompletion completion)
{
    return show(alert, window, std::move(completion), {});
}

QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, UserInteraction::AlertCompletion completion,
                  const QStringList& buttonNames)
{
    // The alert's title goes to the window title and falls back to the message when it is empty.
    auto* box = new QMessageBox(iconFor(alert.style), alert.title.isEmpty() ? alert.message : alert.title,
                                alert.message, QMessageBox::NoButton, window);
    box->setObjectName(alert.name);
    box->setInformativeText(alert.informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<UserInteraction::AlertButton> buttons = alert.buttons;
    if (buttons.isEmpty()) {
        // Without this the list would be empty and the calls to first() below would have no
        // element. The added button answers as index 0.
        buttons.append({QMessageBox::tr("OK"), UserInteraction::ButtonRole::Default});
    }
    // Runs parallel to the buttons list, so that a position in it is the position in the
    // description.
    QList<QAbstractButton*> made;
    for (const UserInteraction::AlertButton& button : std::as_const(buttons)) {
        if (button.role == UserInteraction::ButtonRole::Cancel && button.title.isEmpty()) {
            made.append(box->addButton(QMessageBox::Cancel));
        } else {
            made.append(box->addButton(button.title, roleFor(button.role)));
        }
        // Names may be fewer than buttons: with one name and two buttons, only the first button
        // gets a name.
        if (made.size() <= buttonNames.size()) {
            made.last()->setObjectName(buttonNames.at(made.size() - 1));
        }
        if (button.role == UserInteraction::ButtonRole::Cancel) {
            // Escape and closing the box then count as a click on this button, so the completion
            // gets its index.
            box->setEscapeButton(made.last());
        }
    }
    if (auto* first = qobject_cast<QPushButton*>(made.first())) {
        box->setDefaultButton(first);
    }
    if (!alert.checkBoxTitle.isEmpty()) {
        auto* checkBox = new QCheckBox(alert.checkBoxTitle, box);
        checkBox->setObjectName(alert.checkBoxName);
        checkBox->setChecked(alert.checkBoxChecked);
        box->setCheckBox(checkBox);
        // The first button says what it does while the box is ticked.
        if (!alert.firstButtonWhenChecked.isEmpty()) {
            QAbstractButton* first = made.first();
            const QString unchecked = buttons.first().title;
            const QString checked = alert.firstButtonWhenChecked;
            first->setText(alert.checkBoxChecked ? checked : unchecked);
            // The button is the context object, so the connection ends with it and the lambda
            // never touches a deleted button.
            QObject::connect(checkBox, &QCheckBox::toggled, first,
                             [first, checked, unchecked](bool on) { first->setText(on ? checked : unchecked); });
        }
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, made, completion = std::move(completion)] {
        UserInteraction::AlertAnswer answer;
        // Gives -1 when the clicked button is not one of those made here, or when there is none,
        // so callers should compare with the index they act on.
        answer.button = int(made.indexOf(box->clickedButton()));
        answer.checkBoxChecked = box->checkBox() && box->checkBox()->isChecked();
        if (completion) {
            completion(answer);
        }
    });
    // Returns at once; the answer arrives later through finished.
    box->open();
    return box;
}

QMessageBox* show(const UserInteraction::Alert& alert, QWidget* window, QWidget* accessory,
                  UserInteraction::AlertCompletion completion)
{
    // The box is already open here, but its completion cannot run before control returns to the
    // event loop, so the accessory is in place by then.
    QMessageBox* box = show(alert, window, std::move(completion));
    if (!accessory) {
        return box;
    }
    accessory->setParent(box);
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    auto* buttons = box->findChild<QDialogButtonBox*>();
    // The button row is found by its widget, not by a fixed row number; -1 leads to the fallback
    // below.
    const int at = grid && buttons ? grid->indexOf(buttons) : -1;
    if (at >= 0) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
        grid->removeWidget(buttons);
        // The accessory takes the buttons' old row at full width and the buttons move one down:
        // from row 3, say, the accessory is in row 3 and the buttons in row 4.
        grid->addWidget(accessory, row, 0, 1, grid->columnCount());
        grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    } else if (grid) {
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

} // namespace Alert
