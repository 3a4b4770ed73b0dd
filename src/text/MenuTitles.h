#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// Menu titles and their letters (the mnemonic after a single "&"; "&&" is an ampersand of the text).
namespace MenuTitles {

// The title as a tooltip or a screen reader says it: "&Bold" reads "Bold", "Tom && Jerry" reads
// "Tom & Jerry". A shortcut after a tab is dropped with the tab.
QString withoutMnemonic(const QString& title);
// The title's letter, lower-cased; none without one.
QChar letter(const QString& title);
// One menu's titles with a letter each where a free one exists: a title keeps its own letter unless a
// title before it has it; the others take the first free letter at the start of a word, else anywhere
// in the title. Empty titles (separators) stay empty; a shortcut after a tab is left as it is.
QStringList withLetters(const QStringList& titles);

} // namespace MenuTitles
