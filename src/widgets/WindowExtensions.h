#pragma once

class QWidget;

// Questions about windows that several windows ask.
namespace WindowExtensions {

// The control the user works in: the window's focused widget (Qt edits text in the control itself,
// so there is no field editor to look past); none when the focus is elsewhere.
QWidget* firstResponderView(const QWidget* window);
// Whether the window, or a sheet on it, is the active window; with no active window, whether it is
// the first visible, decorated top-level window.
bool isFrontmostWindow(const QWidget* window);
bool isFullScreen(const QWidget* window);
// A secondary window closes on Ctrl+W (the platform's Close key) and on Esc, as dialogs do.
void addCloseShortcuts(QWidget* window);

} // namespace WindowExtensions
