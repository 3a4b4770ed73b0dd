#pragma once

class QApplication;
class QWidget;

// Questions about windows that several windows ask.
namespace WindowExtensions {

// The control the user works in: the window's focused widget (Qt edits text in the control itself,
// so there is no field editor to look past); none when the focus is elsewhere.
QWidget* firstResponderView(const QWidget* window);
bool isFullScreen(const QWidget* window);
// A secondary window closes on Ctrl+W (the platform's Close key) and on Esc, as dialogs do.
void addCloseShortcuts(QWidget* window);
// When a sheet or other dialog over a window goes away, the window it belonged to becomes the active window
// again, so that the user's next key reaches it (a desktop without a window manager, or one that hands the
// focus to whatever lies under the pointer, would leave it nowhere). Installed once, on the application.
void returnFocusAfterDialogs(QApplication* application);
// Makes a window with a layout at least as tall as its contents need at its width: a window's
// minimum height ignores a wrapped label's height for its width, so that the label would be
// clipped or squeezed over its neighbours. Called when the window's width or contents change.
void fitHeightToWidth(QWidget* window);

} // namespace WindowExtensions
