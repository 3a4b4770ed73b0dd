#pragma once

#include <QtGlobal>

// What a click in a collection view does beyond the view's own handling: a plain single click on
// one of several selected items keeps only that item, on empty space clears the selection; every
// single click is reported as a click, every double click as a double click.
namespace CollectionViewClicks {

enum class SelectionChange { None, SelectOnlyClickedItem, DeselectAll };
enum class Report { None, Clicked, DoubleClicked };

struct Outcome {
    SelectionChange selection = SelectionChange::None;
    Report report = Report::None;
    bool operator==(const Outcome&) const = default;
};

// clickedItemIsTheSelection: the selection is exactly the item under the click.
Outcome outcome(int clickCount, bool hasModifiers, qsizetype selectedCount, bool clickedOnItem,
                bool clickedItemIsTheSelection);

// Whether an arrow key selects the first item: nothing selected and a first item exists.
bool arrowKeySelectsFirstItem(qsizetype selectedCount, qsizetype sectionCount, qsizetype itemsInFirstSection);

} // namespace CollectionViewClicks
