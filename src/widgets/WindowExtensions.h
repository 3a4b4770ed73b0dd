#pragma once

class QAction;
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
// The window's action (Quit) also works from the sheets and dialogs over the window, whose keys go
// to them and not to the window's menus.
void carryIntoDialogs(QWidget* window, QAction* action);
// Moves a shown window so that its frame, title bar included, lies wholly inside the available area
// of the screen it is on; one larger than that area is shrunk to it with `shrink`, else put at its
// top left corner, title bar in reach.
void keepOnScreen(QWidget* window, bool shrink = true);
// Every window, restored, placed by the desktop or grown, is moved onto its screen (keepOnScreen
// without shrinking: its size is its own) once it is shown and whenever it grows. Installed once, on
// the application.
void keepWindowsOnScreen(QApplication* application);
// Makes a window with a layout at least as tall as its contents need at its width: a window's
// minimum height ignores a wrapped label's height for its width, so that the label would be
// clipped or squeezed over its neighbours. Called when the window's width or contents change.
void fitHeightToWidth(QWidget* window);
// Every dialog of ours grows to show what it shows: when a control in it appears or changes its size
// (a warning shown below a switch), the dialog becomes at least as tall as fitHeightToWidth asks. Qt's
// own message boxes and file dialogs size themselves. Installed once, on the application.
void growDialogsToTheirContents(QApplication* application);

} // namespace WindowExtensions
