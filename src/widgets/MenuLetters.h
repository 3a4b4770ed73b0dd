#pragma once

class QApplication;
class QMenu;

// Every menu shown, ours and Qt's own (the text fields' context menus), reaches each of its entries with
// a letter of its own: entries without one, or with one an entry above already has, get a free letter
// as the menu opens (MenuTitles::withLetters).
namespace MenuLetters {

// Installed once, on the application.
void install(QApplication* application);
// Gives the menu's entries their letters now.
void apply(QMenu* menu);

} // namespace MenuLetters
