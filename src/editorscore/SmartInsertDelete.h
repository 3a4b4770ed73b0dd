#pragma once

#include <QString>

// Smart insert and delete ("NVLSmartInsertDeleteEnabled"): words cut, deleted, pasted or dropped
// keep the spaces around them right. Deleting a selected word takes one of the spaces beside it
// along, so that no double space (or a space before a comma) is left; text put in next to a word
// gets the space it needs so that the words do not run together. Both decide on the text of one
// paragraph alone; the editor applies them to its cut, delete, paste and drop.
namespace SmartInsertDelete {

// A range of a paragraph's text: [start, end).
struct Range {
    int start = 0;
    int end = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

// The range a deletion of the selection [start, end) of the paragraph takes: the selection with
// one space after it (a word between spaces, or at the paragraph's start before a space), with the
// space before it (before a closing punctuation mark or the paragraph's end), or the selection
// alone. Only a selection of whole words counts: it starts and ends with a letter, digit or
// punctuation mark and has no letter or digit right beside it.
Range deletionRange(const QString& paragraph, int start, int end);

// The spaces that text put in for the selection [start, end) of the paragraph takes on either
// side: before it when it follows a word (or a closing mark) and starts with a word (or an opening
// mark), after it alike. Nothing for text of several lines, and nothing on a side that cuts into a
// word (a point inside a word splits it as asked).
struct Padding {
    bool before = false;
    bool after = false;
    friend bool operator==(const Padding&, const Padding&) = default;
};
Padding insertionPadding(const QString& paragraph, int start, int end, const QString& inserted);

} // namespace SmartInsertDelete
