#include "widgets/WindowExtensions.h"

#include <QApplication>
#include <QWidget>

namespace WindowExtensions {

QWidget* firstResponderView(const QWidget* window)
{
    QWidget* focus = window ? window->focusWidget() : nullptr;
    return focus && focus->hasFocus() ? focus : nullptr;
}

bool isFrontmostWindow(const QWidget* window)
{
    if (!window) {
        return false;
    }
    if (const QWidget* active = QApplication::activeWindow()) {
        // A sheet is a dialog whose parent is the window.
        return active == window || (active->parentWidget() && active->parentWidget()->window() == window);
    }
    for (const QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (topLevel->isVisible() && !topLevel->windowFlags().testFlag(Qt::FramelessWindowHint) &&
            topLevel->windowType() != Qt::Popup && topLevel->windowType() != Qt::ToolTip) {
            return topLevel == window;
        }
    }
    return false;
}

bool isFullScreen(const QWidget* window)
{
    return window && window->isFullScreen();
}

} // namespace WindowExtensions
