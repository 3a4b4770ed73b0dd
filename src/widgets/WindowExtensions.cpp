#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace WindowExtensions {

QWidget* firstResponderView(const QWidget* window)
{
    QWidget* focus = window ? window->focusWidget() : nullptr;
    return focus && focus->hasFocus() ? focus : nullptr;
}

bool isFullScreen(const QWidget* window)
{
    return window && window->isFullScreen();
}

void addCloseShortcuts(QWidget* window)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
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
        QPointer<QDialog> closed = dialog;
        // After the hide has been handled: the dialog may hand the focus on itself, or open the next sheet.
        QMetaObject::invokeMethod(
            this,
            [owner, closed] {
                if (!owner || !owner->isVisible()) {
                    return;
                }
                QWidget* active = QApplication::activeWindow();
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

} // namespace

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
    layout->activate();
    const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                   : layout->totalMinimumSize().height();
    if (window->minimumHeight() != needed) {
        window->setMinimumHeight(needed);
    }
    if (window->height() < needed) {
        window->resize(window->width(), needed);
    }
}

} // namespace WindowExtensions
