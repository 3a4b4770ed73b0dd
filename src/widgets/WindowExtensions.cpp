/*
 * Helpers that act on one window at once, and event filters on the application that do the like
 * for windows as they come and go. The filters return false, so the event still reaches its
 * widget. Those for focus, screen position and height queue their work until the event has been
 * handled, and hold the widget in a QPointer as it may be gone by then. keepOnScreen and
 * fitHeightToWidth do the geometry for these filters and for direct callers.
 */
#include "widgets/WindowExtensions.h"

#include "appcore/LibraryWindowRestoration.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QKeySequence>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace WindowExtensions {

QWidget* firstResponderView(const QWidget* window)
{
    QWidget* focus = window ? window->focusWidget() : nullptr;
    // focusWidget() still names the last focused child while the window is inactive; hasFocus()
    // rules that case out.
    return focus && focus->hasFocus() ? focus : nullptr;
}

bool isFullScreen(const QWidget* window)
{
    return window && window->isFullScreen();
}

void addCloseShortcuts(QWidget* window)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // Where the platform's Close keys already hold Ctrl+W it is not added again: two shortcuts on
    // one key are ambiguous, and Qt then emits activatedAmbiguously instead of activated, so
    // neither would close the window.
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W))) {
        keys.append(QKeySequence(Qt::CTRL | Qt::Key_W));
    }
    // A dialog rejects on Esc by itself (and keeps Esc for its open popups).
    if (!qobject_cast<QDialog*>(window)) {
        keys.append(QKeySequence(Qt::Key_Escape));
    }
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

namespace {

class DialogFocusReturn final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Hide) {
            return false;
        }
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow() || !dialog->parentWidget()) {
            return false;
        }
        QPointer<QWidget> owner = dialog->parentWidget()->window();
        // The dialog may be deleted before the queued call runs, as one opened with Sheet::open
        // can be; the pointer is then null, and it is only compared, never followed.
        QPointer<QDialog> closed = dialog;
        // After the hide has been handled: the dialog may hand the focus on itself, or open the next sheet.
        QMetaObject::invokeMethod(
            this,
            [owner, closed] {
                if (!owner || !owner->isVisible()) {
                    return;
                }
                QWidget* active = QApplication::activeWindow();
                // Another visible window that has already become active keeps the focus; the
                // closed dialog may still be reported as active, and that does not count.
                if (active && active != closed.data() && active->isVisible()) {
                    return;
                }
                for (QWidget* topLevel : QApplication::topLevelWidgets()) {
                    // Another modal dialog is up (a sheet that follows this one): it keeps the focus.
                    if (topLevel != closed.data() && topLevel->isVisible() && topLevel->isModal()) {
                        return;
                    }
                }
                owner->activateWindow();
            },
            Qt::QueuedConnection);
        return false;
    }
};

class DialogActions final : public QObject {
public:
    DialogActions(QWidget* window, QAction* action) : QObject(window), m_window(window), m_action(action) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !m_action) {
            return false;
        }
        auto* dialog = qobject_cast<QDialog*>(watched);
        // The dialog's parent may be any widget inside the window, so the parent's window() is
        // compared. A dialog shown a second time already has the action.
        if (dialog && dialog->isWindow() && dialog->parentWidget() && dialog->parentWidget()->window() == m_window &&
            !dialog->actions().contains(m_action)) {
            dialog->addAction(m_action);
        }
        return false;
    }

private:
    QWidget* m_window;
    // The action may be deleted before the window; m_window needs no such guard, as the window is
    // this filter's parent and takes the filter with it.
    QPointer<QAction> m_action;
};

// Runs `apply` on the widget once the event that asked for it has been handled, unless it is gone by then.
void afterThisEvent(QObject* context, QWidget* widget, void (*apply)(QWidget*))
{
    QMetaObject::invokeMethod(
        context,
        [widget = QPointer<QWidget>(widget), apply] {
            if (widget) {
                apply(widget);
            }
        },
        Qt::QueuedConnection);
}

template <class Filter>
void installOnce(QApplication* application)
{
    // Each Filter type has a flag of its own, as every instantiation gets its own static, so
    // installing ScreenKeeper does not keep DialogGrowth out.
    static bool installed = false;
    if (!installed) {
        installed = true;
        application->installEventFilter(new Filter(application));
    }
}

class ScreenKeeper final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Resize) {
            return false;
        }
        auto* window = qobject_cast<QWidget*>(watched);
        // Popups and tool tips are windows too, but of other window types, and are left where they
        // were put.
        if (!window || !window->isWindow() ||
            (window->windowType() != Qt::Window && window->windowType() != Qt::Dialog)) {
            return false;
        }
        if (event->type() == QEvent::Resize) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            // Growth in one direction is enough: 800x600 to 700x650 passes, 800x600 to 700x600
            // does not. The keepOnScreen call below only moves the window, so it does not ask for
            // a resize that would bring it back here.
            if (!window->isVisible() || (resize->size().width() <= resize->oldSize().width() &&
                                         resize->size().height() <= resize->oldSize().height())) {
                return false;
            }
        }
        // Once shown: the desktop's frame is known then.
        afterThisEvent(this, window, [](QWidget* shown) { keepOnScreen(shown, false); });
        return false;
    }
};

class DialogGrowth final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::LayoutRequest && event->type() != QEvent::Show) {
            return false;
        }
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isWindow() || qobject_cast<QMessageBox*>(dialog) ||
            qobject_cast<QFileDialog*>(dialog) || !dialog->layout() ||
            dialog->layout()->sizeConstraint() == QLayout::SetFixedSize) {
            return false;
        }
        // Once the layout has taken the request: it answers the new heights then.
        afterThisEvent(this, dialog, fitHeightToWidth);
        return false;
    }
};

} // namespace

void keepOnScreen(QWidget* window, bool shrink)
{
    if (!window || !window->isVisible() || window->isMaximized() || window->isFullScreen() || window->isMinimized()) {
        return;
    }
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect frame = window->frameGeometry();
    const QRect inside = LibraryWindowRestoration::frameInside(frame, screen->availableGeometry());
    if (shrink && inside.size() != frame.size()) {
        // The frame counts the title bar and borders, size() does not, so only the difference is
        // taken off. With a frame 640 high around a window 600 high and 500 allowed, 140 goes: the
        // window becomes 460 and its frame 500.
        window->resize(window->size() - (frame.size() - inside.size()));
    }
    if (inside.topLeft() != frame.topLeft()) {
        // A window's position is its frame's.
        window->move(inside.topLeft());
    }
}

void keepWindowsOnScreen(QApplication* application)
{
    installOnce<ScreenKeeper>(application);
}

void carryIntoDialogs(QWidget* window, QAction* action)
{
    qApp->installEventFilter(new DialogActions(window, action));
}

void growDialogsToTheirContents(QApplication* application)
{
    installOnce<DialogGrowth>(application);
}

void returnFocusAfterDialogs(QApplication* application)
{
    application->installEventFilter(new DialogFocusReturn(application));
}
void fitHeightToWidth(QWidget* window)
{
    QLayout* layout = window ? window->layout() : nullptr;
    if (!layout) {
        return;
    }
    // Takes in pending layout changes first, so that the height asked for below is that of the
    // present contents.
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                   : layout->totalMinimumSize().height();
    // The minimum follows the contents both ways, the height only upwards: when 220 is needed at a
    // height of 300, the minimum becomes 220 and the window stays 300 high.
    if (window->minimumHeight() != needed) {
        window->setMinimumHeight(needed);
    }
    if (window->height() < needed) {
        window->resize(window->width(), needed);
    }
}

} // namespace WindowExtensions
