#pragma once

#include "itemeditor/NVLItemEditorFieldViewController.h"
#include "itemeditor/NVLItemWindowController.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

// What a person types into and clicks on in an item window, found as they see it: the field of a
// form row, the description editor, an entry of the window's menus.
namespace ItemWindowInput {

// The text field of the form row that edits the key path ("title").
inline QLineEdit* rowField(NVLItemWindowController* window, const QString& modelKeyPath)
{
    for (NVLItemEditorFieldViewController* row : window->findChildren<NVLItemEditorFieldViewController*>()) {
        if (row->row().modelKeyPath == modelKeyPath) {
            return row->textField();
        }
    }
    return nullptr;
}

// The description editor that shows (the source or the rich one).
inline QWidget* descriptionEditor(NVLItemWindowController* window)
{
    for (QWidget* editor : window->findChildren<QWidget*>()) {
        if ((qobject_cast<QPlainTextEdit*>(editor) || qobject_cast<QTextEdit*>(editor)) && editor->isVisible() &&
            editor->accessibleName() == QLatin1String("Item Description")) {
            return editor;
        }
    }
    return nullptr;
}

// Clicks into the field and types the text in place of what it holds.
inline void typeInto(QWidget* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(4, field->height() / 2));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// The open pop-up menu that holds an entry with the title.
inline QMenu* shownMenuWith(const QString& title, QAction** entry)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (!menu || !menu->isVisible()) {
            continue;
        }
        for (QAction* action : menu->actions()) {
            if (action->text().remove(u'&') == title) {
                *entry = action;
                return menu;
            }
        }
    }
    return nullptr;
}

// Clicks through the window's menu bar: the menu's title, then each entry in turn (a submenu
// opens on its click); whether the last entry was reached and clicked.
inline bool chooseMenuEntry(QMainWindow* window, const QStringList& path)
{
    QMenuBar* bar = window->menuBar();
    QAction* top = nullptr;
    for (QAction* action : bar->actions()) {
        if (action->text().remove(u'&') == path.first()) {
            top = action;
        }
    }
    if (!top) {
        return false;
    }
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    for (const QString& title : path.mid(1)) {
        QAction* entry = nullptr;
        QMenu* menu = nullptr;
        if (!QTest::qWaitFor([&] { return (menu = shownMenuWith(title, &entry)) != nullptr; }, 5000)) {
            return false;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }
    return true;
}

} // namespace ItemWindowInput
