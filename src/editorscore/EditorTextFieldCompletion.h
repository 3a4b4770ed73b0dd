#pragma once

#include <QStringList>

#include <chrono>

// What the editor text field offers while the caret is at the end of its text.
namespace EditorTextFieldCompletion {

// How long after the last keystroke the list opens.
constexpr std::chrono::milliseconds Delay{350};

// The entries of the list for the field's whole text and the partial word being completed: each
// candidate longer than the text that begins with it (letter case aside), from where the partial
// word starts, so that replacing the word completes the whole field; each entry once, in the
// candidates' order.
QStringList entries(const QString& text, qsizetype partialWordLength, const QStringList& candidates);

// Whether a keystroke (re)starts the delay: the field offers completions and the caret (the end of
// the selection) is at the end of the text.
bool keystrokeSchedulesCompletion(bool offersCompletions, qsizetype selectionEnd, qsizetype textLength);

} // namespace EditorTextFieldCompletion
