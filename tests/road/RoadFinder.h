#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

class QAbstractItemView;
class QMessageBox;
class QMenu;
class QWidget;

// Works the running application as a person does: finds what is visible by the words on the screen
// (a button's text, the label beside a field, a group's title, a tab, a menu entry, a row of a list,
// a window's title) or by an accessible name, and clicks, types and presses keys on it through
// QTest's events. Nothing here calls a slot or a setter in a person's stead.
//
// Every step waits (up to `timeout` milliseconds) for what it needs to show, and answers false or
// null when it never does; lastFailure() then says why and lists what was visible instead. Tests
// wrap each step in ROAD(...), which fails the test with that text.
//
// Where a click opens a prompt that runs its own modal loop (the host-key question, the file dialog,
// a menu that pops up from a button), the click only returns once the prompt is answered: arm
// whenShown() (or answerFileDialog()) before the click, and its handler answers the prompt from
// inside that loop.
class RoadFinder final {
public:
    static constexpr int DefaultTimeout = 10000;

    // Why the last step that answered false or null failed.
    static QString lastFailure();
    // Records why a step of a test's own failed, for ROAD(...); answers false.
    static bool fail(const QString& why);

    // The window a person is working in: the modal dialog or sheet on top, else the active window.
    static QWidget* frontWindow();
    // The visible window whose title (without the "[*]" mark) or accessible name is `title`.
    static QWidget* waitForWindow(const QString& title, int timeout = DefaultTimeout);
    // The visible window that shows a widget labelled `label` (a sheet without a title of its own).
    static QWidget* waitForWindowShowing(const QString& label, int timeout = DefaultTimeout);
    // Whether the window is hidden or gone within the time.
    static bool waitUntilClosed(QWidget* window, int timeout = DefaultTimeout);

    // The one visible widget of type T labelled `label` in `scope` (its whole window tree); without
    // a scope, in the modal window on top, or else in every visible window. A label that names a
    // field (its buddy, or the field beside it in a form) finds the field.
    template <class T = QWidget>
    static T* find(const QString& label, QWidget* scope = nullptr, int timeout = DefaultTimeout)
    {
        return static_cast<T*>(findWidget(label, scope, T::staticMetaObject, timeout));
    }
    static QWidget* findWidget(const QString& label, QWidget* scope, const QMetaObject& type,
                               int timeout = DefaultTimeout);

    // A left click in the middle of the widget once it is enabled (scrolled into view first).
    static bool click(QWidget* widget, int timeout = DefaultTimeout);
    // A click on the widget labelled `label`, else on the tab of that name.
    static bool click(const QString& label, QWidget* scope = nullptr, int timeout = DefaultTimeout);
    // Ticks or clears the check box (or checkable button) by clicking it when it is not so already.
    static bool setChecked(const QString& label, bool checked, QWidget* scope = nullptr);
    // Clicks into the field, selects what it holds with Ctrl+A and types the text; a one-line field
    // is then left with Tab, as a person moves on to the next.
    static bool type(QWidget* field, const QString& text);
    static bool type(const QString& label, const QString& text, QWidget* scope = nullptr);
    // Keys pressed in `window` (made the active one first) on its widget with the keyboard focus;
    // without a window, on the application's focus widget, else on the front window.
    static bool press(QKeySequence keys, QWidget* window = nullptr);
    // Opens the pop-up of the combo box labelled `label` and clicks the entry.
    static bool choose(const QString& label, const QString& entry, QWidget* scope = nullptr);

    // Opens the menu-bar menus of `window` (the front window when null) along the path and clicks
    // the last entry: {"File", "Import Feed File…"}.
    static bool chooseMenu(const QStringList& path, QWidget* window = nullptr);
    // Clicks the entry (along the path of submenus) of the menu that the click on `opener` pops up,
    // such as a button's menu or a row's context menu (right click at `position`, the middle when
    // null), also when that menu runs its own loop.
    static bool chooseFromPopup(QWidget* opener, const QStringList& path, bool rightClick = false,
                                QPoint position = {});

    // The visible list, tree or table in `scope` that shows a row or cell with this text.
    static QAbstractItemView* findItemView(const QString& text, QWidget* scope = nullptr, int timeout = DefaultTimeout);
    // Clicks (or double-clicks) the row or cell showing the text, in the first view that shows it.
    static bool clickItem(const QString& text, QWidget* scope = nullptr, int clicks = 1);
    // Types into a cell of a table: a double click on it opens its editor.
    static bool typeInCell(QAbstractItemView* view, int row, int column, const QString& text);

    // The visible message box (over `scope`'s window, else anywhere) whose text or informative text
    // contains `containing` (any when empty).
    static QMessageBox* waitForMessageBox(const QString& containing = {}, QWidget* scope = nullptr,
                                          int timeout = DefaultTimeout);
    // Clicks the button of that title in such a box.
    static bool answerMessageBox(const QString& buttonText, const QString& containing = {}, QWidget* scope = nullptr);

    // Runs the handler on each window of that title (or accessible name) once it is shown, whatever
    // loop is running then, for as long as the returned object lives.
    [[nodiscard]] static std::unique_ptr<QObject> whenShown(const QString& title,
                                                            std::function<void(QWidget* window)> handler);
    // Answers the next file dialog (one only) by typing the path into its file name field and pressing
    // Return.
    [[nodiscard]] static std::unique_ptr<QObject> answerFileDialog(const QString& path);

    // Whether the answerer (of whenShown or answerFileDialog) has answered a window, waiting for one.
    static bool waitForAnswer(const std::unique_ptr<QObject>& answerer, int timeout = DefaultTimeout);

    // The visible widgets' labels in `scope` (for the failure texts, and for looking around).
    static QStringList visibleLabels(QWidget* scope = nullptr);

private:
    static QList<QWidget*> windowsToSearch(QWidget* scope);
    static QList<QWidget*> matches(const QString& label, const QList<QWidget*>& windows, const QMetaObject& type);
    static QMenu* waitForPopup(const QMenu* besides, int timeout);
    static bool clickMenuEntry(QMenu* menu, const QString& entry);
};

// One step of a road test: fails the test with the finder's reason when the step does not succeed.
#define ROAD(step) QVERIFY2((step), qPrintable(RoadFinder::lastFailure()))
